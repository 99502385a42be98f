import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { installFakeHost } from "../test/host";
import { API_BASE } from "./config";
import { AUTH_PATHS, DesktopAuthService, EXCHANGE_RETENTION_MS, VALIDATION_CACHE_MS } from "./desktopAuthService";

const TOKEN_KEY = "orvantide_session_token";
const VALID_KEY = "orvantide_session_valid";

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

// Exchanges are remembered module-wide by one-time token, so every test uses tokens of its own.
let tokenCounter = 0;
const freshToken = () => `ott-${++tokenCounter}-${Math.random().toString(36).slice(2)}`;

function serviceWithToken(token: string | null) {
  if (token !== null) localStorage.setItem(TOKEN_KEY, token);
  return new DesktopAuthService();
}

/** Replaces local storage for this test with one whose `method` always throws `failure`. */
function breakLocalStorage(method: "getItem" | "setItem", failure: Error) {
  const items = new Map<string, string>();
  const storage = {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
    clear: () => items.clear(),
    [method]: () => {
      throw failure;
    },
  };
  vi.stubGlobal("localStorage", storage);
}

function loggedWith(prefix: string) {
  return errors.mock.calls.some((call: unknown[]) => call[0] === prefix);
}

describe("exchangeToken", () => {
  it("posts the same one-time token once while it is remembered, and again after 10 seconds", async () => {
    vi.useFakeTimers();
    let answer = 0;
    const backend = installFakeBackend({
      [AUTH_PATHS.exchange]: () => ({ json: { data: { sessionToken: `session-${++answer}` } } }),
    });
    const service = serviceWithToken(null);
    const token = freshToken();

    const [first, second] = await Promise.all([service.exchangeToken(token), service.exchangeToken(token)]);
    expect([first, second]).toEqual([true, true]);
    expect(backend.requestsTo(AUTH_PATHS.exchange)).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(EXCHANGE_RETENTION_MS - 1);
    await expect(service.exchangeToken(token)).resolves.toBe(true);
    expect(backend.requestsTo(AUTH_PATHS.exchange)).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(1);
    await expect(service.exchangeToken(token)).resolves.toBe(true);
    expect(backend.requestsTo(AUTH_PATHS.exchange)).toHaveLength(2);
    expect(service.getSessionToken()).toBe("session-2");
  });

  it("shares a failed result too, and exchanges different tokens independently", async () => {
    const backend = installFakeBackend({ [AUTH_PATHS.exchange]: { status: 400, text: "expired" } });
    const service = serviceWithToken(null);
    const a = freshToken();
    const b = freshToken();
    expect(await service.exchangeToken(a)).toBe(false);
    expect(await service.exchangeToken(a)).toBe(false);
    expect(await service.exchangeToken(b)).toBe(false);
    expect(backend.requestsTo(AUTH_PATHS.exchange).map((r) => r.body)).toEqual([{ token: a }, { token: b }]);
  });

  it("posts JSON to the base URL without bearer token or request id", async () => {
    const backend = installFakeBackend({ [AUTH_PATHS.exchange]: { json: { sessionToken: "s" } } });
    await serviceWithToken(null).exchangeToken(freshToken());
    const [request] = backend.requests;
    expect(request.url).toBe(`${API_BASE}${AUTH_PATHS.exchange}`);
    expect(request.method).toBe("POST");
    expect(request.headers.get("Content-Type")).toBe("application/json");
    expect(request.headers.has("Authorization")).toBe(false);
    expect(request.headers.has("X-Request-Id")).toBe(false);
  });

  it.each([
    ["token inside data", { json: { success: true, data: { sessionToken: "new-session" } } }, true, null],
    ["token only at the top level", { json: { sessionToken: "new-session" } }, true, null],
    ["empty token", { json: { data: { sessionToken: "" } } }, false, "[DesktopAuth] No session token in response"],
    ["no token", { json: { success: true, data: {} } }, false, "[DesktopAuth] No session token in response"],
    ["error status", { status: 401, text: "invalid token" }, false, "[DesktopAuth] Token exchange failed:"],
    ["unparsable body", { text: "<html>" }, false, "[DesktopAuth] Token exchange error:"],
    ["network failure", { networkError: true as const }, false, "[DesktopAuth] Token exchange error:"],
  ])("%s", async (_name, answer, expected, logged) => {
    installFakeBackend({ [AUTH_PATHS.exchange]: answer });
    const service = serviceWithToken("earlier-session");
    const heard: boolean[] = [];
    service.subscribe((signedIn) => heard.push(signedIn));

    expect(await service.exchangeToken(freshToken())).toBe(expected);
    if (expected) {
      expect(localStorage.getItem(TOKEN_KEY)).toBe("new-session");
      expect(heard).toEqual([true]);
    } else {
      // A failed exchange leaves an earlier session untouched.
      expect(localStorage.getItem(TOKEN_KEY)).toBe("earlier-session");
      expect(service.getSessionToken()).toBe("earlier-session");
      expect(heard).toEqual([]);
      expect(loggedWith(logged!)).toBe(true);
    }
  });

  it("logs the status and body text of a refused exchange", async () => {
    installFakeBackend({ [AUTH_PATHS.exchange]: { status: 410, text: "token already used" } });
    await serviceWithToken(null).exchangeToken(freshToken());
    expect(errors).toHaveBeenCalledWith("[DesktopAuth] Token exchange failed:", 410, "token already used");
  });

  it("reports failure when the session token cannot be stored", async () => {
    installFakeBackend({ [AUTH_PATHS.exchange]: { json: { sessionToken: "s" } } });
    const service = serviceWithToken(null);
    breakLocalStorage("setItem", new DOMException("quota", "QuotaExceededError"));
    expect(await service.exchangeToken(freshToken())).toBe(false);
    expect(service.isAuthenticated()).toBe(false);
    expect(loggedWith("[DesktopAuth] Failed to save session token:")).toBe(true);
  });

  it("is reachable by hand through window.__exchangeAuthToken", async () => {
    const backend = installFakeBackend({ [AUTH_PATHS.exchange]: { json: { sessionToken: "pasted" } } });
    const service = serviceWithToken(null);
    const token = freshToken();
    await expect(window.__exchangeAuthToken!(token)).resolves.toBe(true);
    expect(console.log).toHaveBeenCalledWith("[DesktopAuth] Manual token exchange initiated");
    expect(backend.requests[0].body).toEqual({ token });
    expect(service.getSessionToken()).toBe("pasted");
  });
});

describe("validateSession", () => {
  it.each([
    ["200 with data.valid true", { json: { success: true, data: { valid: true } } }, true, "kept", true],
    ["200 with top-level valid true", { json: { valid: true } }, true, "kept", true],
    ["200 with valid false", { json: { data: { valid: false } } }, false, "kept", false],
    ["200 with valid as text", { json: { valid: "true" } }, false, "kept", false],
    ["401", { status: 401, json: { error: "expired" } }, false, "removed", false],
    ["500", { status: 500, text: "boom" }, false, "removed", false],
    ["network failure", { networkError: true as const }, false, "kept", false],
  ])("%s", async (_name, answer, expected, tokenAfter, cached) => {
    const backend = installFakeBackend({ [AUTH_PATHS.validate]: answer });
    const service = serviceWithToken("stored-session");
    const heard: boolean[] = [];
    service.subscribe((signedIn) => heard.push(signedIn));

    expect(await service.validateSession()).toBe(expected);
    expect(backend.requestsTo(AUTH_PATHS.validate).map((r) => r.body)).toEqual([{ sessionToken: "stored-session" }]);
    if (tokenAfter === "kept") {
      expect(localStorage.getItem(TOKEN_KEY)).toBe("stored-session");
      expect(heard).toEqual([]);
    } else {
      expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
      expect(service.isAuthenticated()).toBe(false);
      expect(heard).toEqual([false]);
    }
    const entry = sessionStorage.getItem(VALID_KEY);
    expect(entry === null ? null : JSON.parse(entry)).toEqual(
      cached ? { token: "stored-session", timestamp: expect.any(Number), isValid: true } : null,
    );
    if (_name === "network failure") expect(loggedWith("[DesktopAuth] Session validation error:")).toBe(true);
  });

  it("makes no request without a stored token", async () => {
    const backend = installFakeBackend();
    expect(await serviceWithToken(null).validateSession()).toBe(false);
    expect(backend.requests).toHaveLength(0);
  });

  it("treats an unreadable cache entry as a failed check: no request, token kept", async () => {
    const backend = installFakeBackend({ [AUTH_PATHS.validate]: { json: { valid: true } } });
    sessionStorage.setItem(VALID_KEY, "{not json");
    const service = serviceWithToken("stored-session");
    expect(await service.validateSession()).toBe(false);
    expect(backend.requests).toHaveLength(0);
    expect(localStorage.getItem(TOKEN_KEY)).toBe("stored-session");
    expect(loggedWith("[DesktopAuth] Session validation error:")).toBe(true);
  });

  it("trusts this run's validation for 5 minutes, for the same token only", async () => {
    vi.useFakeTimers();
    const backend = installFakeBackend({ [AUTH_PATHS.validate]: { json: { valid: true } } });
    const service = serviceWithToken("stored-session");

    expect(await service.validateSession()).toBe(true);
    vi.advanceTimersByTime(VALIDATION_CACHE_MS - 1);
    // A reload within the run: a new service instance, same session storage.
    expect(await new DesktopAuthService().validateSession()).toBe(true);
    expect(backend.requests).toHaveLength(1);

    vi.advanceTimersByTime(1);
    expect(await service.validateSession()).toBe(true);
    expect(backend.requests).toHaveLength(2);

    localStorage.setItem(TOKEN_KEY, "other-session");
    expect(await new DesktopAuthService().validateSession()).toBe(true);
    expect(backend.requests).toHaveLength(3);
  });

  it("does not drop a session that a sign-in stored while the old one was being rejected", async () => {
    let rejectOld: (answer: Response) => void = () => undefined;
    installFakeBackend({
      [AUTH_PATHS.validate]: () => new Promise<Response>((resolve) => (rejectOld = resolve)),
      [AUTH_PATHS.exchange]: { json: { sessionToken: "fresh-session" } },
    });
    const service = serviceWithToken("expired-session");
    const validation = service.validateSession();
    expect(await service.exchangeToken(freshToken())).toBe(true);
    rejectOld(new Response("expired", { status: 401 }));
    expect(await validation).toBe(false);
    expect(service.getSessionToken()).toBe("fresh-session");
    expect(localStorage.getItem(TOKEN_KEY)).toBe("fresh-session");
  });
});

describe("signOut", () => {
  it("signs out at once with the backend down and logs the failed notice", async () => {
    const backend = installFakeBackend({ [AUTH_PATHS.signout]: { networkError: true } });
    const service = serviceWithToken("stored-session");
    const heard: boolean[] = [];
    service.subscribe((signedIn) => heard.push(signedIn));

    const done = service.signOut();
    expect(service.isAuthenticated()).toBe(false);
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
    expect(heard).toEqual([false]);
    await done;
    expect(backend.requestsTo(AUTH_PATHS.signout).map((r) => r.body)).toEqual([{ sessionToken: "stored-session" }]);
    expect(loggedWith("[DesktopAuth] Signout error:")).toBe(true);
  });

  it("tells the backend nothing when there was no session", async () => {
    const backend = installFakeBackend();
    await serviceWithToken(null).signOut();
    expect(backend.requests).toHaveLength(0);
  });
});

describe("session token storage and listeners", () => {
  it("starts signed out when the stored token cannot be read", () => {
    breakLocalStorage("getItem", new DOMException("denied", "SecurityError"));
    const service = new DesktopAuthService();
    expect(service.isAuthenticated()).toBe(false);
    expect(loggedWith("[DesktopAuth] Failed to load session token:")).toBe(true);
  });

  it("keeps notifying the other listeners when one fails, in subscription order", () => {
    const service = serviceWithToken(null);
    const heard: string[] = [];
    service.subscribe(() => heard.push("first"));
    service.subscribe(() => {
      throw new Error("listener broke");
    });
    const unsubscribe = service.subscribe(() => heard.push("third"));
    service.notifyListeners(true);
    unsubscribe();
    service.notifyListeners(false);
    expect(heard).toEqual(["first", "third", "first"]);
    expect(loggedWith("[DesktopAuth] Listener error:")).toBe(true);
  });
});

describe("initiateAuth", () => {
  it('opens the sign-in page in a new tab outside the host, with "show the token" chosen', async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await serviceWithToken(null).initiateAuth();
    expect(open).toHaveBeenCalledWith(`${API_BASE}/api/auth/desktop/initiate?manual=1`, "_blank", "noopener");
  });

  it("opens it in the default browser through the host, and reports a refusal", async () => {
    const openUrl = vi.fn(() => Promise.reject("url not allowed"));
    installFakeHost({ openUrl });
    await expect(serviceWithToken(null).initiateAuth()).rejects.toThrow("Failed to open authentication window");
    expect(openUrl).toHaveBeenCalledWith(`${API_BASE}/api/auth/desktop/initiate`);
    expect(loggedWith("[DesktopAuth] Failed to initiate auth:")).toBe(true);
  });
});
