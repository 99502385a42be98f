// The desktop session: the user signs in on the backend's web site in the system browser, the
// site hands a one-time token back through an "orvantide://auth" link, and this service trades it
// for a long-lived session token kept in local storage. The sign-in endpoints are called with the
// base URL directly: they carry no bearer token and no request id.
import { isInHost, openUrl } from "../desktop/host";
import { API_BASE } from "./config";
import { LOCAL_KEYS, localStore, SESSION_KEYS, sessionStore } from "./storage";

declare global {
  interface Window {
    /** Exchanges a one-time token pasted by hand (for support cases where the link cannot open the app). */
    __exchangeAuthToken?: (oneTimeToken: string) => Promise<boolean>;
  }
}

export type SessionListener = (signedIn: boolean) => void;

/** Window event raised 500 ms after a browser sign-in exchanged its token. */
export const AUTH_SUCCESS_EVENT = "orvantide:auth-success";
/** Window event raised by the session provider on AUTH_SUCCESS_EVENT; the sign-in screen stops waiting. */
export const AUTH_COMPLETE_EVENT = "orvantide:auth-complete";

/** How long a settled exchange is remembered, so the same link delivered twice posts once. */
export const EXCHANGE_RETENTION_MS = 10_000;
/** How long a successful validation vouches for the same token within one run. */
export const VALIDATION_CACHE_MS = 5 * 60_000;

export const AUTH_PATHS = {
  initiate: "/api/auth/desktop/initiate",
  exchange: "/api/auth/desktop/exchange",
  validate: "/api/auth/desktop/validate",
  signout: "/api/auth/desktop/signout",
} as const;

interface ValidationCacheEntry {
  token: string;
  timestamp: number;
  isValid: boolean;
}

/** Exchanges in flight or settled less than EXCHANGE_RETENTION_MS ago, by one-time token. */
const exchangingTokens = new Map<string, Promise<boolean>>();

function postJson(path: string, body: object): Promise<Response> {
  return fetch(`${API_BASE}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** The session token of an exchange answer: inside `data`, else at the top level. */
function sessionTokenOf(body: unknown): string | null {
  if (!isRecord(body)) return null;
  const nested = isRecord(body.data) ? nonEmptyText(body.data.sessionToken) : null;
  return nested ?? nonEmptyText(body.sessionToken);
}

/** A validation answer is valid when `data.valid`, else the top-level `valid`, is exactly true. */
function isValidAnswer(body: unknown): boolean {
  if (!isRecord(body)) return false;
  if (isRecord(body.data) && body.data.valid === true) return true;
  return body.valid === true;
}

export class DesktopAuthService {
  private sessionToken: string | null = null;
  private readonly listeners = new Set<SessionListener>();

  constructor() {
    this.loadSessionToken();
    window.__exchangeAuthToken = (oneTimeToken: string) => this.manualExchangeToken(oneTimeToken);
  }

  loadSessionToken(): void {
    const stored = localStore.read(LOCAL_KEYS.sessionToken, (failure) =>
      console.error("[DesktopAuth] Failed to load session token:", failure),
    );
    this.sessionToken = stored === null || stored === "" ? null : stored;
  }

  /** Stores the token and tells the listeners; false (and nothing changed) when storage refuses it. */
  saveSessionToken(token: string): boolean {
    const saved = localStore.write(LOCAL_KEYS.sessionToken, token, (failure) =>
      console.error("[DesktopAuth] Failed to save session token:", failure),
    );
    if (!saved) return false;
    this.sessionToken = token;
    this.notifyListeners(true);
    return true;
  }

  /** Forgets the token; even when storage refuses the removal this run is signed out. */
  clearSessionToken(): void {
    localStore.remove(LOCAL_KEYS.sessionToken, (failure) =>
      console.error("[DesktopAuth] Failed to clear session token:", failure),
    );
    this.sessionToken = null;
    this.notifyListeners(false);
  }

  isAuthenticated(): boolean {
    return this.sessionToken !== null;
  }

  getSessionToken(): string | null {
    return this.sessionToken;
  }

  async getToken(): Promise<string | null> {
    return this.sessionToken;
  }

  /**
   * Opens the backend's sign-in page in the default browser. Outside the host it opens in a new tab
   * with "show the token" chosen beforehand: no app can take the orvantide link there, and the page
   * hands the token to this tab instead (see useDeepLinkHandler).
   */
  async initiateAuth(): Promise<void> {
    try {
      await openUrl(`${API_BASE}${AUTH_PATHS.initiate}${isInHost() ? "" : "?manual=1"}`);
    } catch (failure) {
      console.error("[DesktopAuth] Failed to initiate auth:", failure);
      throw new Error("Failed to open authentication window");
    }
  }

  /**
   * Trades a one-time token for a session token. The same token asked for again while its
   * exchange runs, or within EXCHANGE_RETENTION_MS after it settled, shares that exchange's result.
   */
  exchangeToken(oneTimeToken: string): Promise<boolean> {
    const existing = exchangingTokens.get(oneTimeToken);
    if (existing) return existing;

    const exchange = this.postExchange(oneTimeToken);
    exchangingTokens.set(oneTimeToken, exchange);
    void exchange.finally(() => {
      setTimeout(() => {
        if (exchangingTokens.get(oneTimeToken) === exchange) exchangingTokens.delete(oneTimeToken);
      }, EXCHANGE_RETENTION_MS);
    });
    return exchange;
  }

  private async postExchange(oneTimeToken: string): Promise<boolean> {
    try {
      const response = await postJson(AUTH_PATHS.exchange, { token: oneTimeToken });
      if (!response.ok) {
        const text = await response.text();
        console.error("[DesktopAuth] Token exchange failed:", response.status, text);
        return false;
      }
      const body: unknown = await response.json();
      const sessionToken = sessionTokenOf(body);
      if (!sessionToken) {
        console.error("[DesktopAuth] No session token in response", body);
        return false;
      }
      return this.saveSessionToken(sessionToken);
    } catch (failure) {
      console.error("[DesktopAuth] Token exchange error:", failure);
      return false;
    }
  }

  async manualExchangeToken(oneTimeToken: string): Promise<boolean> {
    console.log("[DesktopAuth] Manual token exchange initiated");
    return this.exchangeToken(oneTimeToken);
  }

  /** Whether the stored session is usable; asks the backend unless this run vouched for it lately. */
  async validateSession(): Promise<boolean> {
    const token = this.sessionToken;
    if (token === null) return false;

    const cached = sessionStore.readJson(SESSION_KEYS.sessionValid);
    if (cached.kind === "unreadable") {
      console.error("[DesktopAuth] Session validation error:", cached.failure);
      return false;
    }
    if (cached.kind === "value" && isRecord(cached.value)) {
      const entry = cached.value as Partial<ValidationCacheEntry>;
      const fresh = typeof entry.timestamp === "number" && Date.now() - entry.timestamp < VALIDATION_CACHE_MS;
      if (entry.token === token && entry.isValid === true && fresh) return true;
    }

    try {
      const response = await postJson(AUTH_PATHS.validate, { sessionToken: token });
      if (!response.ok) {
        // A token that changed meanwhile (a sign-in finished during the request) is not this answer's to drop.
        if (this.sessionToken === token) this.clearSessionToken();
        sessionStore.remove(SESSION_KEYS.sessionValid);
        return false;
      }
      const valid = isValidAnswer(await response.json());
      if (valid) {
        const entry: ValidationCacheEntry = { token, timestamp: Date.now(), isValid: true };
        sessionStore.writeJson(SESSION_KEYS.sessionValid, entry);
      }
      return valid;
    } catch (failure) {
      console.error("[DesktopAuth] Session validation error:", failure);
      return false;
    }
  }

  /** Signs out locally at once, then tells the backend; the local sign-out never waits on it. */
  async signOut(): Promise<void> {
    const token = this.sessionToken;
    this.clearSessionToken();
    if (token === null) return;
    try {
      await postJson(AUTH_PATHS.signout, { sessionToken: token });
    } catch (failure) {
      console.error("[DesktopAuth] Signout error:", failure);
    }
  }

  subscribe(listener: SessionListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  notifyListeners(signedIn: boolean): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(signedIn);
      } catch (failure) {
        console.error("[DesktopAuth] Listener error:", failure);
      }
    }
  }
}

export const desktopAuthService = new DesktopAuthService();
