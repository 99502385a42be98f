// The shared machinery of the two local-first stores of the user's calls (the calls store and the
// signals store): the whole list kept in local storage and in memory, plain events on an event
// target, and a background sync that runs at most once at a time and at most every 5 seconds
// counted from the end of the previous one.
import { isPlainObject } from "./cacheEntry";
import { localStore, type LocalKey } from "./storage";

/** The shortest time between the end of one background sync and the start of the next. */
export const SYNC_THROTTLE_MS = 5000;

/** The prefix of a record id made on this machine, until the backend's id replaces it. */
export const LOCAL_ID_PREFIX = "local-";

export function isLocalId(id: unknown): boolean {
  return typeof id === "string" && id.startsWith(LOCAL_ID_PREFIX);
}

/**
 * Raises `name` on `bus`; `detail` makes it a CustomEvent. A listener that throws must not break
 * the store's operation, so a failure while dispatching is swallowed.
 */
export function emit(bus: EventTarget, name: string, detail?: unknown): void {
  try {
    bus.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
  } catch {
    // a listener's fault is not the store's
  }
}

export interface StorageTexts {
  loadFailed: string;
  saveFailed: string;
  clearFailed: string;
}

/**
 * The list as stored under `key`. Loading follows the stores' rule: no value is an empty list, a
 * value that is not JSON is a corrupt store (warned about, removed, empty list), JSON that is not
 * a list is an empty list and the key stays. Elements that are not objects are dropped so that no
 * screen trips over them.
 */
export class StoredList<R extends object> {
  records: R[] = [];

  constructor(
    private readonly key: LocalKey,
    private readonly texts: StorageTexts,
  ) {}

  load(): void {
    let unreadable: unknown = null;
    const text = localStore.read(this.key, (failure) => {
      unreadable = failure;
    });
    if (unreadable !== null) {
      // Storage itself refused the read: nothing to reset, the run goes on with an empty list.
      console.warn(this.texts.loadFailed, unreadable);
      this.records = [];
      return;
    }
    if (text === null) {
      this.records = [];
      return;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (failure) {
      console.warn(this.texts.loadFailed, failure);
      localStore.remove(this.key);
      this.records = [];
      return;
    }
    this.records = Array.isArray(parsed) ? (parsed.filter(isPlainObject) as R[]) : [];
  }

  /** Writes the whole list; a refused write is logged and the memory list keeps the change. */
  save(): void {
    localStore.writeJson(this.key, this.records, (failure) => console.warn(this.texts.saveFailed, failure));
  }

  clear(): void {
    this.records = [];
    localStore.remove(this.key, (failure) => console.warn(this.texts.clearFailed, failure));
  }

  indexOf(id: unknown): number {
    return this.records.findIndex((record) => (record as { id?: unknown }).id === id);
  }
}

/**
 * At most one background sync at a time, and none sooner than `throttleMs` after the previous one
 * ended (the first one may start at once).
 */
export class SyncGate {
  private inFlight: Promise<void> | null = null;
  private lastEnd = 0;

  constructor(private readonly throttleMs: number = SYNC_THROTTLE_MS) {}

  /** Starts `run` in the background when due; true when it started. */
  startIfDue(run: () => Promise<void>): boolean {
    if (this.inFlight !== null || Date.now() - this.lastEnd < this.throttleMs) return false;
    this.inFlight = (async () => {
      try {
        await run();
      } catch {
        // a sync ends silently; `run` logs what it wants to
      } finally {
        this.lastEnd = Date.now();
        this.inFlight = null;
      }
    })();
    return true;
  }

  /** The sync under way, if any. */
  get running(): Promise<void> | null {
    return this.inFlight;
  }
}

/**
 * The list after a sync: the backend's records in its order, then the local records whose id the
 * backend did not send (calls made here and not acknowledged yet), in their order.
 */
export function mergeBackendFirst<R extends { id?: unknown }>(remote: R[], local: R[]): R[] {
  const sent = new Set(remote.map((record) => record.id));
  return [...remote, ...local.filter((record) => !sent.has(record.id))];
}

/**
 * Background work of a store (creations and syncs) kept track of, so that `whenIdle` can answer
 * once everything started so far has ended.
 */
export class BackgroundWork {
  private readonly pending = new Set<Promise<unknown>>();

  track(work: Promise<unknown>): void {
    const settled = work.then(
      () => undefined,
      () => undefined,
    );
    this.pending.add(settled);
    void settled.then(() => this.pending.delete(settled));
  }

  async idle(): Promise<void> {
    while (this.pending.size > 0) await Promise.all([...this.pending]);
  }
}

/**
 * A creation time for a new local id: now, or one millisecond after the previous one when two
 * records are made within the same millisecond, so that no two local records share an id.
 */
export function localIdClock(): () => number {
  let last = 0;
  return () => {
    last = Math.max(Date.now(), last + 1);
    return last;
  };
}
