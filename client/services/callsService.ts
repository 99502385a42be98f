// The calls store: a local copy of the user's calls (trade ideas on one stock) in local storage,
// refreshed from the backend's "/api/calls" in the background. Reads answer at once from memory;
// changes are saved whole and announced on `callsEventBus`. Calls made here keep a "local-" id
// until the backend acknowledges them; without the backend they stay local, unsent.
import { authFetch } from "./authFetch";
import { isPlainObject } from "./cacheEntry";
import { API_BASE } from "./config";
import {
  BackgroundWork,
  LOCAL_ID_PREFIX,
  StoredList,
  SyncGate,
  emit,
  localIdClock,
  mergeBackendFirst,
} from "./localFirstStore";
import { LOCAL_KEYS } from "./storage";
import { getCurrentUserId } from "./userId";

export { SYNC_THROTTLE_MS } from "./localFirstStore";

export type CallType = "BUY" | "SELL" | "HOLD";
export type TimeHorizon = "SHORT" | "MEDIUM" | "LONG";
/** "ACTIVE", "MANUAL_CLOSE", and the resolved "CLOSED" and "EXPIRED"; others pass as the backend sends them. */
export type CallStatus = "ACTIVE" | "MANUAL_CLOSE" | "CLOSED" | "EXPIRED" | (string & {});

export const DEFAULT_PORTFOLIO_ID = "default-portfolio";
export const CALLS_PATH = "/api/calls";

/** What a new call is made from; sent to the backend unchanged. Prices in US dollars. */
export interface CallInput {
  symbol: string;
  callType: CallType;
  entryPrice: number;
  targetPrice: number;
  stopLoss: number;
  timeHorizon: TimeHorizon;
  reasoning: string;
  quantity: number;
  portfolioId: string;
}

/** A call as the backend sends it; the direction may come as `type`. */
export interface RemoteCall extends Partial<Omit<CallInput, "callType">> {
  id?: string;
  callType?: string | null;
  type?: string | null;
  status?: string;
  createdAt?: number | string | null;
  closedAt?: number | string | null;
  authorId?: string | null;
  visibility?: string | null;
  [field: string]: unknown;
}

/** One call in the calls store. */
export interface CallRecord {
  id: string;
  symbol: string;
  callType: CallType | (string & {});
  entryPrice: number;
  targetPrice: number;
  stopLoss: number;
  timeHorizon: TimeHorizon | (string & {});
  reasoning: string;
  status: CallStatus;
  createdAt: number;
  closedAt?: number | null;
  authorId?: string;
  visibility: string;
  quantity: number;
  portfolioId: string;
}

/** What the backend answers when it closed a call. */
export interface CloseReply {
  id: string;
  status: CallStatus;
  closedAt?: number | null;
  [field: string]: unknown;
}

export const CALLS_UPDATED = "calls:updated";
export const DATA_HYDRATED = "data:hydrated";
/** Raised (detail: the local id) when the backend did not take a call made here; it stays local. */
export const CALLS_CREATE_FAILED = "calls:create-failed";

const STORAGE_TEXTS = {
  loadFailed: "callsStorage: failed to load, resetting",
  saveFailed: "callsStorage: failed to save",
  clearFailed: "callsStorage: failed to clear",
};

/**
 * A reply of "/api/calls": a status other than 2xx fails with "API error <status>: <text>";
 * anything else is parsed as JSON.
 */
export async function handleResponse(response: Response): Promise<unknown> {
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw new Error(`API error ${response.status}: ${text}`);
  }
  return (await response.json()) as unknown;
}

/**
 * The payload of a reply: the bare payload, or the `data` of an envelope. An envelope that reports
 * a failure, or has no `data`, gives null.
 */
function payloadOf(body: unknown): unknown {
  if (isPlainObject(body) && "success" in body) {
    return body.success === true && body.data !== undefined && body.data !== null ? body.data : null;
  }
  return body;
}

/**
 * The object a create or close reply describes: its own fields (the bare form, which this
 * backend also puts at the top of its envelope), else the envelope's `data`.
 */
function replyObject(body: unknown): Record<string, unknown> | null {
  if (isPlainObject(body) && "success" in body && body.success !== true) return null;
  if (isPlainObject(body) && body.id !== undefined) return body;
  const payload = payloadOf(body);
  return isPlainObject(payload) ? payload : null;
}

/** A time as milliseconds: a number as sent, a date text read as such; else null. */
function timeOf(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value.trim() !== "") {
    const ms = Date.parse(value);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

/**
 * A backend record as a CallRecord. A default replaces a value that is missing, null, empty, zero
 * or false: a quantity of 0 becomes 1.
 */
export function remoteCallToRecord(remote: RemoteCall): CallRecord {
  return {
    id: remote.id as string,
    symbol: remote.symbol as string,
    callType: (remote.callType || remote.type || "BUY") as CallType,
    entryPrice: remote.entryPrice as number,
    targetPrice: remote.targetPrice as number,
    stopLoss: remote.stopLoss as number,
    timeHorizon: remote.timeHorizon as TimeHorizon,
    reasoning: remote.reasoning || "",
    status: remote.status as CallStatus,
    createdAt: timeOf(remote.createdAt) || Date.now(),
    closedAt: timeOf(remote.closedAt) || null,
    ...(remote.authorId ? { authorId: remote.authorId } : {}),
    visibility: remote.visibility || "public",
    quantity: remote.quantity || 1,
    portfolioId: remote.portfolioId || DEFAULT_PORTFOLIO_ID,
  };
}

/** A copy for callers, with a quantity and a portfolio filled in where empty. */
function handedOut(record: CallRecord): CallRecord {
  return { ...record, quantity: record.quantity || 1, portfolioId: record.portfolioId || DEFAULT_PORTFOLIO_ID };
}

export type CallsStore = ReturnType<typeof createCallsStore>;

/** A calls store over local storage and the backend; the application uses the one `callsService`. */
export function createCallsStore() {
  const events = new EventTarget();
  const list = new StoredList<CallRecord>(LOCAL_KEYS.calls, STORAGE_TEXTS);
  const gate = new SyncGate();
  const background = new BackgroundWork();
  const nextLocalTime = localIdClock();
  let hydrated = false;

  const changed = () => {
    list.save();
    emit(events, CALLS_UPDATED);
  };

  const ensureHydrated = () => {
    if (!hydrated) store.hydrateFromStorage();
  };

  async function sendCreation(localId: string, input: CallInput): Promise<void> {
    try {
      const response = await authFetch(`${API_BASE}${CALLS_PATH}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(input),
      });
      const created = replyObject(await handleResponse(response));
      if (created === null) throw new Error("the reply describes no created call");
      const index = list.indexOf(localId);
      if (index < 0) return;
      const record = { ...list.records[index] };
      if (typeof created.id === "string" && created.id !== "") record.id = created.id;
      const createdAt = timeOf(created.createdAt);
      if (createdAt !== null) record.createdAt = createdAt;
      list.records[index] = record;
      changed();
    } catch (failure) {
      console.warn("callsService.createCall: backend create failed, keeping local call", failure);
      emit(events, CALLS_CREATE_FAILED, { id: localId });
    }
  }

  async function sync(): Promise<void> {
    const response = await authFetch(`${API_BASE}${CALLS_PATH}`);
    if (!response.ok) return;
    const remote = payloadOf(await response.json());
    if (!Array.isArray(remote)) return;
    const records = remote.filter(isPlainObject).map((entry) => remoteCallToRecord(entry as RemoteCall));
    list.records = mergeBackendFirst(records, list.records);
    changed();
  }

  const store = {
    /** The target on which "calls:updated" and "data:hydrated" are raised. */
    events,

    /** Loads the stored list (once at start; later calls load it again) and raises "data:hydrated". */
    hydrateFromStorage(): void {
      hydrated = true;
      list.load();
      emit(events, DATA_HYDRATED);
    },

    /** Stores a new call at the head of the list and sends it to the backend in the background. */
    async createCall(input: CallInput): Promise<CallRecord> {
      ensureHydrated();
      const now = Date.now();
      const record: CallRecord = {
        id: `${LOCAL_ID_PREFIX}${nextLocalTime()}`,
        symbol: input.symbol,
        callType: input.callType,
        entryPrice: input.entryPrice,
        targetPrice: input.targetPrice,
        stopLoss: input.stopLoss,
        timeHorizon: input.timeHorizon,
        reasoning: input.reasoning || "",
        status: "ACTIVE",
        createdAt: now,
        authorId: getCurrentUserId(),
        visibility: "public",
        quantity: input.quantity || 1,
        portfolioId: input.portfolioId || DEFAULT_PORTFOLIO_ID,
      };
      list.records = [record, ...list.records];
      changed();
      background.track(sendCreation(record.id, input));
      return { ...record };
    },

    /** Copies of every call in store order, at once; starts a background sync when one is due. */
    async getCalls(): Promise<CallRecord[]> {
      ensureHydrated();
      const result = list.records.map(handedOut);
      const started = gate.startIfDue(sync);
      if (started && gate.running) background.track(gate.running);
      return result;
    },

    /**
     * Closes the call here at once ("MANUAL_CLOSE"), then asks the backend and answers its reply.
     * The one operation that reports a failure; the local close stays either way.
     */
    async closeCall(id: string): Promise<CloseReply> {
      ensureHydrated();
      const index = list.indexOf(id);
      if (index >= 0) {
        list.records[index] = { ...list.records[index], status: "MANUAL_CLOSE", closedAt: Date.now() };
        changed();
      }
      try {
        const response = await authFetch(`${API_BASE}${CALLS_PATH}/${encodeURIComponent(id)}/close`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
        });
        const reply = replyObject(await handleResponse(response));
        if (reply === null) throw new Error("the reply describes no closed call");
        const closed = list.indexOf(reply.id);
        if (closed >= 0) {
          const record = { ...list.records[closed] };
          if (typeof reply.status === "string" && reply.status !== "") record.status = reply.status;
          const closedAt = timeOf(reply.closedAt);
          if (closedAt !== null) record.closedAt = closedAt;
          list.records[closed] = record;
          changed();
        }
        return reply as CloseReply;
      } catch (failure) {
        console.error("[callsService.closeCall]", failure);
        throw failure;
      }
    },

    /** Merges `changes` into the call with this id; only the local list changes. */
    async updateCall(id: string, changes: Partial<CallRecord>): Promise<void> {
      ensureHydrated();
      const index = list.indexOf(id);
      if (index < 0) return;
      list.records[index] = { ...list.records[index], ...changes };
      changed();
    },

    /** Removes the call with this id from the local list. */
    async deleteCall(id: string): Promise<void> {
      ensureHydrated();
      list.records = list.records.filter((record) => record.id !== id);
      changed();
    },

    /** Empties the list and removes the stored copy (the title bar's cache clearing). */
    clearLocalData(): void {
      try {
        hydrated = true;
        list.clear();
        emit(events, CALLS_UPDATED);
        emit(events, DATA_HYDRATED);
      } catch (failure) {
        console.warn("callsService.clearLocalData failed", failure);
      }
    },

    /** Resolves once every background creation and sync started so far has ended. */
    whenIdle(): Promise<void> {
      return background.idle();
    },
  };
  return store;
}

export const callsService = createCallsStore();
/** The target of the calls store's events. */
export const callsEventBus = callsService.events;
