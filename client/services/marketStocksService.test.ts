import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { dayMove, marketStocksService, unwrapStocksResponse } from "./marketStocksService";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const DAY = 24 * 60 * 60 * 1000;
const KEY = "market:stocks:v1";

const apple = { symbol: "AAPL", name: "Apple", price: 180, extra: "kept" };
const msft = { symbol: "MSFT", name: "Microsoft", price: 410 };
const brk = { symbol: "BRK.B", name: "Berkshire Hathaway", price: 460 };

function cacheList(stocks: unknown[], fetchedAt: number) {
  localStorage.setItem(KEY, JSON.stringify({ stocks, fetchedAt }));
}
const cachedEntry = () => JSON.parse(localStorage.getItem(KEY) ?? "null") as { stocks: unknown[]; fetchedAt: number } | null;

let errors: ReturnType<typeof freezeDateQuietly>;
beforeEach(() => {
  errors = freezeDateQuietly(NOW);
});

describe("unwrapStocksResponse", () => {
  it.each([
    ["a successful envelope with a list", { success: true, data: [apple] }, [apple]],
    ["a successful envelope with an empty list", { success: true, data: [] }, []],
    ["a failure envelope", { success: false, error: "down", data: [apple] }, null],
    ["a successful envelope whose data is an object", { success: true, data: { stocks: [apple] } }, null],
    ["a bare list", [apple, msft], [apple, msft]],
    ["a bare object with a stocks list", { stocks: [msft] }, [msft]],
    ["a bare object without a list", { stocks: "AAPL" }, null],
    ["a list with elements that are no records", [apple, null, 3, "MSFT", msft], [apple, msft]],
    ["null", null, null],
    ["text", "AAPL", null],
    ["a number", 12, null],
  ])("%s", (_label, body, expected) => {
    expect(unwrapStocksResponse(body)).toEqual(expected);
  });
});

describe("dayMove", () => {
  it.each([
    [{ percentChange: 1.2, change: 3 }, 1.2],
    [{ change: -0.5 }, -0.5],
    [{ percentChange: Number.NaN, change: 2 }, 2],
    [{}, 0],
  ])("%o moves %d", (stock, expected) => {
    expect(dayMove(stock)).toBe(expected);
  });
});

describe("getStock", () => {
  it('finds "aapl" in a cached list a day old without any request, extra fields and all', async () => {
    const backend = installFakeBackend();
    cacheList([msft, apple], NOW - DAY);
    expect(await marketStocksService.getStock("aapl")).toEqual(apple);
    expect(backend.requests).toHaveLength(0);
  });

  it("fetches the whole list when the cache lacks the symbol, caches it, and finds the stock there", async () => {
    const backend = installFakeBackend({ "/api/market/stocks": { json: { success: true, data: [apple, brk] } } });
    cacheList([msft], NOW - 10_000);
    expect(await marketStocksService.getStock("brk.b")).toEqual(brk);
    expect(backend.requests.map((r) => r.path)).toEqual(["/api/market/stocks"]);
    expect(cachedEntry()).toEqual({ stocks: [apple, brk], fetchedAt: NOW });
  });

  it("asks the single-symbol path last, and appends its answer to the cached list with a new fetchedAt", async () => {
    const staleApple = { ...apple, price: 1 };
    const backend = installFakeBackend({
      "/api/market/stocks": { status: 500 },
      "/api/market/stocks/NVDA": { json: { success: true, data: [{ symbol: "NVDA", price: 900 }] } },
    });
    cacheList([staleApple, msft], NOW - DAY);
    expect(await marketStocksService.getStock("nvda")).toEqual({ symbol: "NVDA", price: 900 });
    expect(backend.requests.map((r) => r.path)).toEqual(["/api/market/stocks", "/api/market/stocks/NVDA"]);
    expect(cachedEntry()).toEqual({ stocks: [staleApple, msft, { symbol: "NVDA", price: 900 }], fetchedAt: NOW });
  });

  it("replaces an older record of the same symbol when the single-symbol answer arrives", async () => {
    installFakeBackend({
      "/api/market/stocks": { json: [msft] },
      "/api/market/stocks/TSLA": { json: [{ symbol: "TSLA", price: 250 }] },
    });
    expect(await marketStocksService.getStock("TSLA")).toEqual({ symbol: "TSLA", price: 250 });
    // The list fetch replaced the cache with [msft]; the single answer joins it.
    expect(cachedEntry()?.stocks).toEqual([msft, { symbol: "TSLA", price: 250 }]);
  });

  it("caches the single answer alone when there is no list at all", async () => {
    installFakeBackend({
      "/api/market/stocks": { networkError: true },
      "/api/market/stocks/KO": { json: { stocks: [{ symbol: "KO", price: 60 }] } },
    });
    expect(await marketStocksService.getStock("ko")).toEqual({ symbol: "KO", price: 60 });
    expect(cachedEntry()).toEqual({ stocks: [{ symbol: "KO", price: 60 }], fetchedAt: NOW });
  });

  it.each([
    ["not found", { status: 404, json: { error: "unknown symbol" } }, null],
    ["an empty list", { json: [] }, null],
    ["a failure envelope", { json: { success: false, error: "unknown" } }, null],
    ["a network failure", { networkError: true as const }, "[marketStocksService] single-symbol fetch failed:"],
    ["a body that is not JSON", { text: "oops" }, "[marketStocksService] single-symbol fetch failed:"],
  ])("answers null when the single-symbol path gives %s", async (_label, answer, logged) => {
    installFakeBackend({ "/api/market/stocks": { json: [msft] }, "/api/market/stocks/ZZZZ": answer });
    expect(await marketStocksService.getStock("zzzz")).toBeNull();
    if (logged) expect(errors).toHaveBeenCalledWith(logged, expect.anything());
    expect(cachedEntry()?.stocks).toEqual([msft]);
  });

  it("sends a symbol with path characters as one encoded segment", async () => {
    const backend = installFakeBackend({ "/api/market/stocks": { json: [] } });
    await marketStocksService.getStock("../auth/desktop/exchange");
    expect(backend.requests.map((r) => r.url).at(-1)).toMatch(/\/api\/market\/stocks\/..%2FAUTH%2FDESKTOP%2FEXCHANGE$/);
  });
});
