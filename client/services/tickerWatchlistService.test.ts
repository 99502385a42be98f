import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { WATCHLIST_SYMBOLS, normalizeStock, tickerWatchlistService } from "./tickerWatchlistService";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const KEY = "ticker:watchlist:v1";

beforeEach(() => {
  freezeDateQuietly(NOW);
});

describe("WATCHLIST_SYMBOLS", () => {
  it("holds the 25 symbols in the ticker's order", () => {
    expect(WATCHLIST_SYMBOLS).toHaveLength(25);
    expect(WATCHLIST_SYMBOLS.slice(0, 3)).toEqual(["AAPL", "MSFT", "NVDA"]);
    expect(WATCHLIST_SYMBOLS.at(-1)).toBe("AMD");
    expect(new Set(WATCHLIST_SYMBOLS).size).toBe(25);
  });
});

describe("normalizeStock", () => {
  it.each([
    ["a full quote", { symbol: "AAPL", name: "Apple", price: 180.5, percentChange: 1.2, change: 2.1, volume: 9 },
      { symbol: "AAPL", name: "Apple", price: 180.5, percentChange: 1.2, change: 2.1 }],
    ["numbers given as text", { symbol: "MSFT", price: "410.25", percentChange: "-0.4", change: "-1.6" },
      { symbol: "MSFT", name: undefined, price: 410.25, percentChange: -0.4, change: -1.6 }],
    ["a null percentage with a change", { symbol: "NVDA", price: 900, percentChange: null, change: 1.5 },
      { symbol: "NVDA", name: undefined, price: 900, percentChange: 1.5, change: 1.5 }],
    ["an absent percentage with a change", { symbol: "KO", price: 60, change: -0.2 },
      { symbol: "KO", name: undefined, price: 60, percentChange: -0.2, change: -0.2 }],
    ["a percentage that is not a number", { symbol: "KO", price: 60, percentChange: "n/a", change: 0.3 },
      { symbol: "KO", name: undefined, price: 60, change: 0.3 }],
    ["a price that is not a number", { symbol: "BRK.B", price: "n/a" }, { symbol: "BRK.B", name: undefined, price: 0 }],
    ["a missing price", { symbol: "GE" }, { symbol: "GE", name: undefined, price: 0 }],
  ])("keeps %s", (_label, element, expected) => {
    expect(normalizeStock(element)).toEqual(expected);
  });

  it.each([
    ["a symbol outside the 25", { symbol: "IBM", price: 190 }],
    ["a lower-case symbol", { symbol: "aapl", price: 180 }],
    ["no symbol", { price: 180 }],
    ["a symbol that is not text", { symbol: 7, price: 180 }],
    ["null", null],
    ["a bare symbol", "AAPL"],
  ])("drops %s", (_label, element) => {
    expect(normalizeStock(element)).toBeUndefined();
  });
});

describe("fetchWatchlist", () => {
  it("asks for the 25 symbols unencoded, in one query parameter", async () => {
    const backend = installFakeBackend({ "/api/market/stocks": { json: [] } });
    await tickerWatchlistService.fetchWatchlist();
    expect(backend.requests[0].url).toMatch(/\/api\/market\/stocks\?symbols=AAPL,MSFT,NVDA,.*,BRK\.B,XOM,CVX,JNJ,UNH,GE,AMD$/);
  });

  it.each([
    ["a bare list", [{ symbol: "MSFT", price: 1 }, { symbol: "AAPL", price: 2 }], ["MSFT", "AAPL"]],
    ["a successful envelope", { success: true, data: [{ symbol: "V", price: 3 }] }, ["V"]],
    ["a list mixing foreign and lower-case symbols", [{ symbol: "IBM" }, { symbol: "ma" }, { symbol: "MA", price: 4 }], ["MA"]],
    ["only foreign symbols", [{ symbol: "IBM" }, { symbol: "aapl" }], null],
    ["a failure envelope", { success: false, error: "down" }, null],
    ["an envelope without data", { success: true }, null],
    ["an envelope whose data is an object", { success: true, data: { stocks: [{ symbol: "V", price: 3 }] } }, null],
    ["a bare object with a stocks list", { stocks: [{ symbol: "V", price: 3 }] }, null],
  ])("reads %s", async (_label, body, symbols) => {
    installFakeBackend({ "/api/market/stocks": { json: body } });
    const entries = await tickerWatchlistService.fetchWatchlist();
    expect(entries === null ? null : entries.map((e) => e.symbol)).toEqual(symbols);
  });
});

describe("getWatchlist", () => {
  it("falls back to the stale cache when the answer holds only symbols outside the 25", async () => {
    const cached = [{ symbol: "AAPL", price: 180 }];
    localStorage.setItem(KEY, JSON.stringify({ stocks: cached, fetchedAt: NOW - 5 * 60_000 }));
    installFakeBackend({ "/api/market/stocks": { json: [{ symbol: "IBM", price: 1 }] } });
    expect(await tickerWatchlistService.getWatchlist()).toEqual(cached);
  });

  it.each([
    ["a move given as text", { symbol: "AAPL", price: 180, percentChange: "1.2" }],
    ["a change given as an object", { symbol: "AAPL", price: 180, change: { value: 1 } }],
    ["a price given as text", { symbol: "AAPL", price: "180" }],
  ])("counts a fresh cache holding %s as no cache, and overwrites it", async (_label, entry) => {
    localStorage.setItem(KEY, JSON.stringify({ stocks: [entry], fetchedAt: NOW - 1000 }));
    const backend = installFakeBackend({ "/api/market/stocks": { json: [{ symbol: "MSFT", price: 410, percentChange: 0.5 }] } });
    expect(tickerWatchlistService.getCachedWatchlist()).toBeNull();
    expect(await tickerWatchlistService.getWatchlist()).toEqual([{ symbol: "MSFT", price: 410, percentChange: 0.5 }]);
    expect(backend.requests).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(KEY) ?? "").stocks[0].symbol).toBe("MSFT");
  });
});
