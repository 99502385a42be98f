// Every key the client keeps in the web view's storage, and the only way to read and write them.
// Storage can throw (quota, disabled storage) and can hold anything; every access here is wrapped
// so a failure or a corrupt value falls back instead of breaking the page.

/** Keys in local storage (kept across runs). */
export const LOCAL_KEYS = {
  sessionToken: "orvantide_session_token",
  marketSnapshot: "market:snapshot:v1",
  marketStocks: "market:stocks:v1",
  tickerWatchlist: "ticker:watchlist:v1",
  userId: "user:id:v1",
  stockSearchCache: "stock:search:cache:v2",
  fxRates: "fx:rates:v1",
  baseCurrency: "baseCurrency",
  theme: "theme",
  sidebarCollapsed: "sidebar:collapsed",
  inductionStatus: "orvantide:induction_status",
  calls: "calls:v0",
  signals: "signals:v0",
  portfolios: "portfolios:v1",
} as const;

/** Keys in session storage (one run of the program; they survive reloads of the page). */
export const SESSION_KEYS = {
  sessionValid: "orvantide_session_valid",
  openPostSignal: "command:openPostSignal",
  openAddHolding: "command:openAddHolding",
  globalCallsCache: "globalCalls:cache:v1",
  lastRefreshTime: "last_refresh_time",
} as const;

export type LocalKey = (typeof LOCAL_KEYS)[keyof typeof LOCAL_KEYS];
export type SessionKey = (typeof SESSION_KEYS)[keyof typeof SESSION_KEYS];

type Area = "local" | "session";
/** Told the failure when storage refuses an access. */
export type OnStorageError = (failure: unknown) => void;

function area(which: Area): Storage {
  return which === "local" ? window.localStorage : window.sessionStorage;
}

/** Runs one storage access; a refusal (quota, disabled storage) gives `fallback` and is told to `onError`. */
function attempt<T>(access: () => T, fallback: T, onError?: OnStorageError): T {
  try {
    return access();
  } catch (failure) {
    onError?.(failure);
    return fallback;
  }
}

/** Runs one change of storage; false when storage refused it (told to `onError`). */
function change(access: () => void, onError?: OnStorageError): boolean {
  return attempt(
    () => {
      access();
      return true;
    },
    false,
    onError,
  );
}

/** A JSON entry: absent, readable, or present but not usable (storage failed or the text is not JSON). */
export type JsonEntry = { kind: "absent" } | { kind: "value"; value: unknown } | { kind: "unreadable"; failure: unknown };

function readJsonEntry(which: Area, key: string): JsonEntry {
  let text: string | null;
  try {
    text = area(which).getItem(key);
  } catch (failure) {
    return { kind: "unreadable", failure };
  }
  if (text === null) return { kind: "absent" };
  try {
    return { kind: "value", value: JSON.parse(text) as unknown };
  } catch (failure) {
    return { kind: "unreadable", failure };
  }
}

/** The wrapped accesses of one storage area, for the keys declared for it. */
function storeOf<Key extends string>(which: Area) {
  const store = {
    /** The text under `key`, or null when absent or unreadable (`onError` hears the failure). */
    read: (key: Key, onError?: OnStorageError) => attempt(() => area(which).getItem(key), null, onError),
    /** False when storage refused the write. */
    write: (key: Key, value: string, onError?: OnStorageError) => change(() => area(which).setItem(key, value), onError),
    remove: (key: Key, onError?: OnStorageError) => change(() => area(which).removeItem(key), onError),
    readJson: (key: Key) => readJsonEntry(which, key),
    writeJson: (key: Key, value: unknown, onError?: OnStorageError) => store.write(key, JSON.stringify(value), onError),
  };
  return store;
}

export const localStore = storeOf<LocalKey>("local");
export const sessionStore = storeOf<SessionKey>("session");
