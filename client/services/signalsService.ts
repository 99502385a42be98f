// The signals store: a second local copy of the user's calls on "/api/calls", kept under its own
// key and record shape (the direction held in `signalType`) and announced on `signalsEventBus`.
// The Market Hub posts new signals through it; the stock page lists a stock's signals from it.
// Local-first like the calls store: reads answer from memory, creations are stored at once and
// sent in the background, and a throttled sync brings the backend's list.
import { appLogger } from "./appLogger";
import { authFetch } from "./authFetch";
import { isPlainObject } from "./cacheEntry";
import {
  CALLS_PATH,
  DATA_HYDRATED,
  DEFAULT_PORTFOLIO_ID,
  type CallInput,
  type CallStatus,
  type CallType,
  type RemoteCall,
  type TimeHorizon,
} from "./callsService";
import { BackgroundWork, LOCAL_ID_PREFIX, StoredList, SyncGate, emit, localIdClock, mergeBackendFirst } from "./localFirstStore";
import { LOCAL_KEYS } from "./storage";
import { getCurrentUserId } from "./userId";

export { DATA_HYDRATED } from "./callsService";

/** One call in the signals store: a call record with the direction in `signalType`. */
export interface StoredSignal {
  id: string;
  symbol: string;
  signalType: CallType | (string & {});
  entryPrice: number;
  targetPrice: number;
  stopLoss: number;
  timeHorizon: TimeHorizon | (string & {});
  reasoning: string;
  status: CallStatus;
  createdAt: number;
  closedAt?: number | null;
  authorId?: string | null;
  visibility: string;
  quantity: number;
  portfolioId: string;
}

/** What the signals store hands out: no author, no visibility. */
export interface Signal {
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
  quantity: number;
  portfolioId: string;
}

export const SIGNALS_UPDATED = "signals:updated";
/** Raised (detail: the local id) when the backend did not take a signal posted here; it stays local. */
export const SIGNALS_CREATE_FAILED = "signals:create-failed";

const SCOPE = "signalsService";

const STORAGE_TEXTS = {
  loadFailed: "signalsStorage: failed to load, resetting",
  saveFailed: "signalsStorage: failed to save",
  clearFailed: "signalsStorage: failed to clear",
};

const orDefault = <T>(value: T | null | undefined, fallback: T): T => (value === undefined || value === null ? fallback : value);

/**
 * A backend record as a StoredSignal. A default replaces only a value that is missing or null: a
 * quantity of 0 or an empty reasoning stays as sent.
 */
export function remoteCallToStored(remote: RemoteCall): StoredSignal {
  return {
    id: remote.id as string,
    symbol: remote.symbol as string,
    signalType: remote.callType ?? remote.type ?? "BUY",
    entryPrice: remote.entryPrice as number,
    targetPrice: remote.targetPrice as number,
    stopLoss: remote.stopLoss as number,
    timeHorizon: remote.timeHorizon as TimeHorizon,
    reasoning: orDefault(remote.reasoning, ""),
    status: remote.status as CallStatus,
    createdAt: orDefault(remote.createdAt as number | null | undefined, Date.now()),
    closedAt: orDefault(remote.closedAt as number | null | undefined, null),
    authorId: remote.authorId as string | undefined,
    visibility: orDefault(remote.visibility, "public"),
    quantity: orDefault(remote.quantity, 1),
    portfolioId: orDefault(remote.portfolioId, DEFAULT_PORTFOLIO_ID),
  };
}

/** The form handed out: the direction as `callType`, quantity and portfolio filled in when absent. */
export function storedToSignal(stored: StoredSignal): Signal {
  return {
    id: stored.id,
    symbol: stored.symbol,
    callType: stored.signalType,
    entryPrice: stored.entryPrice,
    targetPrice: stored.targetPrice,
    stopLoss: stored.stopLoss,
    timeHorizon: stored.timeHorizon,
    reasoning: stored.reasoning,
    status: stored.status,
    createdAt: stored.createdAt,
    closedAt: stored.closedAt,
    quantity: orDefault(stored.quantity, 1),
    portfolioId: orDefault(stored.portfolioId, DEFAULT_PORTFOLIO_ID),
  };
}

export type SignalsStore = ReturnType<typeof createSignalsStore>;

/** A signals store over local storage and the backend; the application uses the one `signalsService`. */
export function createSignalsStore() {
  const events = new EventTarget();
  const list = new StoredList<StoredSignal>(LOCAL_KEYS.signals, STORAGE_TEXTS);
  const gate = new SyncGate();
  const background = new BackgroundWork();
  const nextLocalTime = localIdClock();
  let hydrated = false;

  const changed = () => {
    list.save();
    emit(events, SIGNALS_UPDATED);
  };

  const ensureHydrated = () => {
    if (!hydrated) store.hydrateFromStorage();
  };

  const failed = (localId: string) => emit(events, SIGNALS_CREATE_FAILED, { id: localId });

  async function sendCreation(localId: string, input: CallInput): Promise<void> {
    let status = 0;
    let body: unknown;
    try {
      const response = await authFetch(CALLS_PATH, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(input),
      });
      status = response.status;
      // Read whatever the status: the envelope says whether the backend took the signal.
      body = await response.json();
    } catch (failure) {
      appLogger.warn(SCOPE, "createSignal.sync_failed", { reason: String(failure) });
      failed(localId);
      return;
    }
    if (!isPlainObject(body) || body.success !== true || !isPlainObject(body.data)) {
      appLogger.warn(SCOPE, "createSignal.backend_fail", { status });
      failed(localId);
      return;
    }
    const index = list.indexOf(localId);
    if (index < 0) return;
    const record = { ...list.records[index] };
    const { id, createdAt } = body.data;
    if (typeof id === "string" && id !== "") record.id = id;
    if (createdAt !== undefined && createdAt !== null) record.createdAt = createdAt as number;
    list.records[index] = record;
    changed();
  }

  async function sync(): Promise<void> {
    try {
      const response = await authFetch(CALLS_PATH);
      if (!response.ok) {
        appLogger.warn(SCOPE, "getSignals.fetch_failed", { status: response.status });
        return;
      }
      const body = (await response.json()) as unknown;
      if (!isPlainObject(body) || body.success !== true || !Array.isArray(body.data)) {
        appLogger.warn(SCOPE, "getSignals.bad_envelope", { body });
        return;
      }
      const records = body.data.filter(isPlainObject).map((entry) => remoteCallToStored(entry as RemoteCall));
      list.records = mergeBackendFirst(records, list.records);
      changed();
    } catch (failure) {
      appLogger.warn(SCOPE, "getSignals.sync_error", { reason: String(failure) });
    }
  }

  const store = {
    /** The target on which "signals:updated" and "data:hydrated" are raised. */
    events,

    /** Loads the stored list (once at start; later calls load it again) and raises "data:hydrated". */
    hydrateFromStorage(): void {
      hydrated = true;
      list.load();
      emit(events, DATA_HYDRATED);
    },

    /** Stores a new signal at the head of the list and sends it to the backend in the background. */
    async createSignal(input: CallInput): Promise<Signal> {
      ensureHydrated();
      const stored: StoredSignal = {
        id: `${LOCAL_ID_PREFIX}${nextLocalTime()}`,
        symbol: input.symbol,
        signalType: input.callType,
        entryPrice: input.entryPrice,
        targetPrice: input.targetPrice,
        stopLoss: input.stopLoss,
        timeHorizon: input.timeHorizon,
        reasoning: orDefault(input.reasoning, ""),
        status: "ACTIVE",
        createdAt: Date.now(),
        authorId: getCurrentUserId(),
        visibility: "public",
        quantity: orDefault(input.quantity, 1),
        portfolioId: orDefault(input.portfolioId, DEFAULT_PORTFOLIO_ID),
      };
      list.records = [stored, ...list.records];
      changed();
      background.track(sendCreation(stored.id, input));
      return storedToSignal(stored);
    },

    /** Every signal in store order, at once; starts a background sync when one is due. */
    async getSignals(): Promise<Signal[]> {
      ensureHydrated();
      const result = list.records.map(storedToSignal);
      if (gate.startIfDue(sync) && gate.running) background.track(gate.running);
      return result;
    },

    /** Empties the list and removes the stored copy. */
    clearLocalData(): void {
      try {
        hydrated = true;
        list.clear();
        emit(events, SIGNALS_UPDATED);
        emit(events, DATA_HYDRATED);
      } catch (failure) {
        console.warn("signalsService.clearLocalData failed", failure);
      }
    },

    /** Resolves once every background creation and sync started so far has ended. */
    whenIdle(): Promise<void> {
      return background.idle();
    },
  };
  return store;
}

export const signalsService = createSignalsStore();
/** The target of the signals store's events. */
export const signalsEventBus = signalsService.events;
