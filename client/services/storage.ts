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
type OnError = (failure: unknown) => void;

function area(which: Area): Storage {
  return which === "local" ? window.localStorage : window.sessionStorage;
}

function itemOf(which: Area, key: string, onError?: OnError): string | null {
  try {
    return area(which).getItem(key);
  } catch (failure) {
    onError?.(failure);
    return null;
  }
}

function write(which: Area, key: string, value: string, onError?: OnError): boolean {
  try {
    area(which).setItem(key, value);
    return true;
  } catch (failure) {
    onError?.(failure);
    return false;
  }
}

function remove(which: Area, key: string, onError?: OnError): boolean {
  try {
    area(which).removeItem(key);
    return true;
  } catch (failure) {
    onError?.(failure);
    return false;
  }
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

export const localStore = {
  /** The text under `key`, or null when absent or unreadable (`onError` hears the failure). */
  read: (key: LocalKey, onError?: OnError) => itemOf("local", key, onError),
  write: (key: LocalKey, value: string, onError?: OnError) => write("local", key, value, onError),
  remove: (key: LocalKey, onError?: OnError) => remove("local", key, onError),
  readJson: (key: LocalKey) => readJsonEntry("local", key),
  writeJson: (key: LocalKey, value: unknown, onError?: OnError) => write("local", key, JSON.stringify(value), onError),
};

export const sessionStore = {
  read: (key: SessionKey, onError?: OnError) => itemOf("session", key, onError),
  write: (key: SessionKey, value: string, onError?: OnError) => write("session", key, value, onError),
  remove: (key: SessionKey, onError?: OnError) => remove("session", key, onError),
  readJson: (key: SessionKey) => readJsonEntry("session", key),
  writeJson: (key: SessionKey, value: unknown, onError?: OnError) => write("session", key, JSON.stringify(value), onError),
};
