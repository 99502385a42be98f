import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { authFetch } from "./authFetch";
import { API_BASE } from "./config";
import type { LogRecord } from "./appLogger";

let fetchMock: Mock<(input: RequestInfo | URL, init?: RequestInit) => Promise<Response>>;
let info: Mock;
let warn: Mock;
let error: Mock;

beforeEach(() => {
  fetchMock = vi.fn(async () => new Response("{}", { status: 200 }));
  vi.stubGlobal("fetch", fetchMock);
  info = vi.spyOn(console, "info").mockImplementation(() => undefined) as unknown as Mock;
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined) as unknown as Mock;
  error = vi.spyOn(console, "error").mockImplementation(() => undefined) as unknown as Mock;
});
afterEach(() => {
  delete window.__orvantide_getToken;
});

function sent(call = 0): { target: RequestInfo | URL; init: RequestInit; headers: Headers } {
  const [target, init = {}] = fetchMock.mock.calls[call];
  return { target, init, headers: new Headers(init.headers) };
}

const records = (spy: Mock): LogRecord[] => spy.mock.calls.map((c) => c[0] as LogRecord);

describe("authFetch headers", () => {
  type Case = [string, RequestInit | undefined, Window["__orvantide_getToken"], Record<string, string | null>];
  it.each<Case>([
    ["no token source: no Authorization, default Accept", undefined, undefined, { Accept: "application/json", Authorization: null }],
    ["token source returns null", undefined, async () => null, { Authorization: null }],
    ["token source returns an empty token", undefined, async () => "", { Authorization: null }],
    ["token source returns a token", undefined, async () => "tok-123", { Authorization: "Bearer tok-123" }],
    ["synchronous token source", undefined, () => "sync-tok", { Authorization: "Bearer sync-tok" }],
    ["caller's Accept is kept", { headers: { accept: "text/csv" } }, undefined, { Accept: "text/csv" }],
    ["caller's other headers are kept", { headers: [["Content-Type", "application/json"]] }, undefined, { "Content-Type": "application/json" }],
  ])("%s", async (_name, init, source, expected) => {
    if (source) window.__orvantide_getToken = source;
    await authFetch("/api/x", init);
    const { headers } = sent();
    for (const [name, value] of Object.entries(expected)) expect(headers.get(name)).toBe(value);
    expect(headers.get("X-Request-Id")).toMatch(/^api-\d+-\d+$/);
  });

  it("replaces a caller's X-Request-Id whatever its case", async () => {
    await authFetch("/api/x", { headers: { "x-request-id": "mine" } });
    const id = sent().headers.get("X-Request-Id");
    expect(id).not.toBe("mine");
    expect(id).toMatch(/^api-/);
  });

  it("leaves the caller's init object untouched", async () => {
    const init = { headers: { Accept: "text/plain" }, method: "post", body: "x" };
    const copy = structuredClone(init);
    await authFetch("/api/x", init);
    expect(init).toEqual(copy);
    expect(sent().init.body).toBe("x");
  });

  it("warns once when the token source fails and still sends the request", async () => {
    window.__orvantide_getToken = async () => {
      throw new Error("storage locked");
    };
    const response = await authFetch("/api/x");
    expect(response.status).toBe(200);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(sent().headers.has("Authorization")).toBe(false);
    const warnings = records(warn);
    expect(warnings).toHaveLength(1);
    expect(warnings[0]).toMatchObject({
      level: "warn",
      scope: "apiClient",
      message: "getToken failed",
      meta: { requestId: sent().headers.get("X-Request-Id"), reason: "Error: storage locked" },
    });
  });
});

describe("authFetch target and method", () => {
  it.each([
    ["backend path is prefixed", "/api/market/stocks", `${API_BASE}/api/market/stocks`],
    ["full backend URL is not prefixed twice", `${API_BASE}/api/market/stocks`, `${API_BASE}/api/market/stocks`],
    ["other absolute URL is used unchanged", "https://example.org/api/x", "https://example.org/api/x"],
    ["path outside /api is used unchanged", "/update/latest.json", "/update/latest.json"],
  ])("%s", async (_name, input, expected) => {
    await authFetch(input);
    expect(sent().target).toBe(expected);
    expect(records(info)[0].meta).toMatchObject({ endpoint: expected });
  });

  it.each([
    [undefined, "GET"],
    ["post", "POST"],
    ["Patch", "PATCH"],
    ["DELETE", "DELETE"],
  ])("method %s is sent and logged as %s", async (method, expected) => {
    await authFetch("/api/x", method ? { method } : undefined);
    expect(sent().init.method).toBe(expected);
    expect(records(info).map((r) => r.meta?.method)).toEqual([expected, expected]);
  });

  it('logs a request object as "RequestObject" and keeps its own method and headers', async () => {
    const request = new Request(`${API_BASE}/api/calls`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: "{}",
    });
    await authFetch(request);
    const { target, init, headers } = sent();
    expect(target).toBe(request);
    expect(init.method).toBe("POST");
    expect(headers.get("Content-Type")).toBe("application/json");
    expect(headers.get("X-Request-Id")).toMatch(/^api-/);
    expect(records(info)[0].meta).toMatchObject({ endpoint: "RequestObject", method: "POST" });
  });
});

describe("authFetch log records", () => {
  it("logs start and end with the status for an error status, and returns the response", async () => {
    fetchMock.mockResolvedValueOnce(new Response("boom", { status: 500 }));
    const response = await authFetch("/api/x", { method: "get" });
    expect(response.status).toBe(500);
    const id = sent().headers.get("X-Request-Id");
    const base = { requestId: id, method: "GET", endpoint: `${API_BASE}/api/x` };
    expect(records(info)).toEqual([
      { ts: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/), level: "info", scope: "apiClient", message: "request.start", meta: base },
      { ts: expect.any(String), level: "info", scope: "apiClient", message: "request.end", meta: { ...base, statusCode: 500 } },
    ]);
    expect(error).not.toHaveBeenCalled();
  });

  it("logs request.failed and passes the very same failure on", async () => {
    const failure = new TypeError("Failed to fetch");
    fetchMock.mockRejectedValueOnce(failure);
    await expect(authFetch("/api/x")).rejects.toBe(failure);
    expect(records(info).map((r) => r.message)).toEqual(["request.start"]);
    expect(records(error)).toEqual([
      expect.objectContaining({
        level: "error",
        message: "request.failed",
        meta: expect.objectContaining({ endpoint: `${API_BASE}/api/x`, reason: "TypeError: Failed to fetch" }),
      }),
    ]);
  });

  it("gives two requests of the same millisecond different ids", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    await Promise.all([authFetch("/api/a"), authFetch("/api/b")]);
    const ids = [sent(0), sent(1)].map((s) => s.headers.get("X-Request-Id")!);
    expect(new Set(ids).size).toBe(2);
    const sequences = ids.map((id) => {
      expect(id).toMatch(/^api-1700000000000-\d+$/);
      return Number(id.split("-")[2]);
    });
    expect(Math.abs(sequences[0] - sequences[1])).toBe(1);
  });
});
