import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type Answer } from "../test/fakeBackend";
import { candlesService, parseCandles } from "./candlesService";

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  candlesService.clearCache();
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

const range = (n: number, from = 0) => Array.from({ length: n }, (_, i) => from + i);

function block(n: number, overrides: Record<string, unknown> = {}) {
  return {
    s: "ok",
    t: range(n, 1_700_000_000),
    o: range(n, 100),
    h: range(n, 110),
    l: range(n, 90),
    c: range(n, 105),
    v: range(n, 1000),
    ...overrides,
  };
}

const loggedFirst = () => errors.mock.calls.map((call: unknown[]) => call[0]);

describe("getCandles answers", () => {
  it.each<[string, Answer, number, string | null]>([
    ["a bare column block", { json: block(3) }, 3, null],
    ["an envelope around the block", { json: { success: true, data: block(2, { s: undefined }) } }, 2, null],
    ["a failure envelope", { json: { success: false, error: "no such symbol" } }, 0, "[candlesService] API returned failure:"],
    ["an envelope without data", { json: { success: true } }, 0, "[candlesService] API returned failure:"],
    ["a block whose status is not ok", { json: block(3, { s: "no_data" }) }, 0, "[candlesService] No candle data in response"],
    ["a bare list", { json: [1, 2, 3] }, 0, "[candlesService] No candle data in response"],
    ["a block without closes", { json: block(3, { c: undefined }) }, 0, "[candlesService] Invalid candle structure — missing arrays"],
    ["a block whose t is text", { json: block(3, { t: "1,2,3" }) }, 0, "[candlesService] Invalid candle structure — missing arrays"],
    ["empty arrays", { json: block(0) }, 0, "[candlesService] Candle arrays are empty"],
    ["an empty body", { text: "" }, 0, "[candlesService] Empty response body"],
    ["a body that is not JSON", { text: "{\"s\":\"ok\",\"t\":[" }, 0, "[candlesService] Parse error:"],
    ["a server error", { status: 502, text: "bad gateway" }, 0, "[candlesService] Failed HTTP response:"],
    ["a network failure", { networkError: true }, 0, "[candlesService] Unexpected error:"],
  ])("%s gives %i candles", async (_label, answer, count, logged) => {
    installFakeBackend({ "/api/market/candles/AAPL": answer });
    const candles = await candlesService.getCandles("AAPL", "1M");
    expect(candles).toHaveLength(count);
    if (logged) expect(loggedFirst()).toContain(logged);
    else expect(errors).not.toHaveBeenCalled();
  });

  it("names which arrays are missing", () => {
    parseCandles(block(3, { o: undefined, l: null }));
    expect(errors).toHaveBeenCalledWith("[candlesService] Invalid candle structure — missing arrays", {
      has_t: true,
      has_o: false,
      has_h: true,
      has_l: false,
      has_c: true,
    });
  });
});

describe("parseCandles", () => {
  it("turns seconds into milliseconds and lines the columns up by index", () => {
    expect(parseCandles({ s: "ok", t: [10, 20], o: [1, 2], h: [3, 4], l: [0.5, 1.5], c: [2, 3], v: [100, 200] })).toEqual([
      { time: 10_000, open: 1, high: 3, low: 0.5, close: 2, volume: 100 },
      { time: 20_000, open: 2, high: 4, low: 1.5, close: 3, volume: 200 },
    ]);
  });

  it("lets t rule the count: a close list one short leaves the last candle without a close", () => {
    const candles = parseCandles(block(30, { c: range(29, 105) }));
    expect(candles).toHaveLength(30);
    expect(candles[28].close).toBe(133);
    expect(candles[29].close).toBeUndefined();
    expect(candles[29].open).toBe(129);
  });

  it("gives candles without volume when v is missing", () => {
    const candles = parseCandles(block(4, { v: undefined }));
    expect(candles).toHaveLength(4);
    expect(candles.every((candle) => !("volume" in candle))).toBe(true);
  });
});

describe("candle cache", () => {
  it('shares one entry and one request between "aapl" and "AAPL" of the same timeframe', async () => {
    const backend = installFakeBackend({ "/api/market/candles/AAPL": { json: block(3) } });
    const first = await candlesService.getCandles("aapl", "3M");
    const second = await candlesService.getCandles("AAPL", "3M");
    expect(second).toBe(first);
    expect(backend.requests).toHaveLength(1);
    expect(backend.requests[0].url).toMatch(/\/api\/market\/candles\/AAPL\?timeframe=3M$/);
  });

  it("keeps timeframes apart and defaults to 1M", async () => {
    const backend = installFakeBackend({ "/api/market/candles/MSFT": { json: block(2) } });
    await candlesService.getCandles("MSFT");
    await candlesService.getCandles("MSFT", "1M");
    await candlesService.getCandles("MSFT", "1Y");
    expect(backend.requests.map((r) => new URL(r.url).search)).toEqual(["?timeframe=1M", "?timeframe=1Y"]);
  });

  it("asks again after an empty answer, and not after a good one", async () => {
    let calls = 0;
    const backend = installFakeBackend({
      "/api/market/candles/NVDA": () => (++calls === 1 ? { text: "" } : { json: block(5) }),
    });
    expect(await candlesService.getCandles("NVDA", "1D")).toEqual([]);
    expect(await candlesService.getCandles("NVDA", "1D")).toHaveLength(5);
    expect(await candlesService.getCandles("NVDA", "1D")).toHaveLength(5);
    expect(backend.requests).toHaveLength(2);
  });

  it("lets callers asking at the same moment share one request", async () => {
    const backend = installFakeBackend({ "/api/market/candles/AMD": { json: block(3) } });
    const answers = await Promise.all([candlesService.getCandles("AMD", "5D"), candlesService.getCandles("amd", "5D")]);
    expect(answers[0]).toHaveLength(3);
    expect(answers[1]).toBe(answers[0]);
    expect(backend.requests).toHaveLength(1);
  });
});
