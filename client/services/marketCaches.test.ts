// The three market caches share one rule set: fresh up to and including their lifetime, a stale
// entry preferred to nothing, unusable entries ignored and overwritten, full storage harmless.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { UNUSABLE_CACHE_TEXTS, disableLocalStorage, fillLocalStorage } from "../test/storageFaults";
import { marketSnapshotService } from "./marketSnapshotService";
import { marketStocksService } from "./marketStocksService";
import { tickerWatchlistService } from "./tickerWatchlistService";
import { clearMarketCache } from "./marketCache";
import { getCurrentUserId } from "./userId";

const MINUTE = 60_000;
const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);

const cachedQuote = { symbol: "AAPL", name: "Apple", price: 180 };
const freshQuote = { symbol: "MSFT", name: "Microsoft", price: 410 };

interface CacheCase {
  name: string;
  key: string;
  field: string;
  lifetimeMs: number;
  /** What the cache holds before, as stored and as answered. */
  cached: unknown;
  /** What the backend answers, and the service's answer made of it. */
  body: unknown;
  fetched: unknown;
  /** The service's answer when there is nothing at all. */
  nothing: unknown;
  get: () => Promise<unknown>;
}

const CASES: CacheCase[] = [
  {
    name: "snapshot",
    key: "market:snapshot:v1",
    field: "snapshot",
    lifetimeMs: 24 * 60 * MINUTE,
    cached: { stocks: [cachedQuote] },
    body: { stocks: [freshQuote], fx: { base: "USD", rates: { INR: 83 } } },
    fetched: { stocks: [freshQuote], fx: { base: "USD", rates: { INR: 83 } } },
    nothing: null,
    get: () => marketSnapshotService.getSnapshot(),
  },
  {
    name: "stock list",
    key: "market:stocks:v1",
    field: "stocks",
    lifetimeMs: 60 * MINUTE,
    cached: [cachedQuote],
    body: { success: true, data: [freshQuote] },
    fetched: [freshQuote],
    nothing: null,
    get: () => marketStocksService.getStocks(),
  },
  {
    name: "watchlist",
    key: "ticker:watchlist:v1",
    field: "stocks",
    lifetimeMs: MINUTE,
    cached: [{ symbol: "AAPL", name: "Apple", price: 180 }],
    body: [freshQuote],
    fetched: [{ symbol: "MSFT", name: "Microsoft", price: 410 }],
    nothing: [],
    get: () => tickerWatchlistService.getWatchlist(),
  },
];

const PATHS: Record<string, string> = {
  snapshot: "/api/market/snapshot",
  "stock list": "/api/market/stocks",
  watchlist: "/api/market/stocks",
};

function store(c: CacheCase, ageMs: number) {
  localStorage.setItem(c.key, JSON.stringify({ [c.field]: c.cached, fetchedAt: NOW - ageMs }));
}

function storedEntry(c: CacheCase) {
  return JSON.parse(localStorage.getItem(c.key) ?? "null") as Record<string, unknown> | null;
}

beforeEach(() => {
  freezeDateQuietly(NOW);
});

describe.each(CASES)("$name cache", (c) => {
  it.each([
    { age: "just written", ageMs: 0, refetched: false },
    { age: "one minute short of its lifetime", ageMs: c.lifetimeMs - MINUTE, refetched: false },
    { age: "exactly at its lifetime", ageMs: c.lifetimeMs, refetched: false },
    { age: "one millisecond past its lifetime", ageMs: c.lifetimeMs + 1, refetched: true },
    { age: "a day past its lifetime", ageMs: c.lifetimeMs + 24 * 60 * MINUTE, refetched: true },
  ])("an entry $age is refetched: $refetched", async ({ ageMs, refetched }) => {
    const backend = installFakeBackend({ [PATHS[c.name]]: { json: c.body } });
    store(c, ageMs);
    const answer = await c.get();
    expect(backend.requests).toHaveLength(refetched ? 1 : 0);
    expect(answer).toEqual(refetched ? c.fetched : c.cached);
    if (refetched) expect(storedEntry(c)).toEqual({ [c.field]: c.fetched, fetchedAt: NOW });
  });

  it.each([
    ["a server error", { status: 500, json: { error: "boom" } }],
    ["a network failure", { networkError: true as const }],
    ["a body that is not JSON", { text: "<html>" }],
  ])("with a stale entry and %s, answers the stale data and keeps the entry", async (_label, answer) => {
    installFakeBackend({ [PATHS[c.name]]: answer });
    store(c, c.lifetimeMs + MINUTE);
    expect(await c.get()).toEqual(c.cached);
    expect(storedEntry(c)?.fetchedAt).toBe(NOW - c.lifetimeMs - MINUTE);
  });

  it("with no entry and the backend down, answers its empty value without throwing", async () => {
    installFakeBackend({ [PATHS[c.name]]: { networkError: true } });
    expect(await c.get()).toEqual(c.nothing);
  });

  it.each(UNUSABLE_CACHE_TEXTS)("treats %s as no cache and overwrites it with the next good answer", async (_label, text) => {
    const backend = installFakeBackend({ [PATHS[c.name]]: { json: c.body } });
    localStorage.setItem(c.key, text);
    expect(await c.get()).toEqual(c.fetched);
    expect(backend.requests).toHaveLength(1);
    expect(storedEntry(c)).toEqual({ [c.field]: c.fetched, fetchedAt: NOW });
  });

  it("still answers when local storage is full", async () => {
    installFakeBackend({ [PATHS[c.name]]: { json: c.body } });
    fillLocalStorage();
    expect(await c.get()).toEqual(c.fetched);
  });

  it("still answers when local storage refuses every access", async () => {
    installFakeBackend({ [PATHS[c.name]]: { json: c.body } });
    disableLocalStorage();
    expect(await c.get()).toEqual(c.fetched);
  });
});

describe("stock list freshness", () => {
  it("serves a list cached 59 minutes ago without a request; at 61 minutes refetches, and keeps it when that fails", async () => {
    const backend = installFakeBackend({ "/api/market/stocks": { status: 503 } });
    localStorage.setItem("market:stocks:v1", JSON.stringify({ stocks: [cachedQuote], fetchedAt: NOW - 59 * MINUTE }));
    expect(await marketStocksService.getStocks()).toEqual([cachedQuote]);
    expect(backend.requests).toHaveLength(0);

    vi.setSystemTime(NOW + 2 * MINUTE);
    expect(await marketStocksService.getStocks()).toEqual([cachedQuote]);
    expect(backend.requests).toHaveLength(1);
  });

  it("asks the backend once for callers that ask while its request runs, and again after it settled", async () => {
    const backend = installFakeBackend({ "/api/market/stocks": { json: [freshQuote] } });
    const together = await Promise.all([marketStocksService.getStocks(), marketStocksService.getStocks(), marketStocksService.fetchStocks()]);
    expect(together).toEqual([[freshQuote], [freshQuote], [freshQuote]]);
    expect(backend.requests).toHaveLength(1);

    expect(await marketStocksService.fetchStocks()).toEqual([freshQuote]);
    expect(backend.requests).toHaveLength(2);
  });

  it("takes an empty list from the backend as a result and caches it", async () => {
    installFakeBackend({ "/api/market/stocks": { json: [] } });
    localStorage.setItem("market:stocks:v1", JSON.stringify({ stocks: [cachedQuote], fetchedAt: NOW - 2 * 60 * MINUTE }));
    expect(await marketStocksService.getStocks()).toEqual([]);
    expect(JSON.parse(localStorage.getItem("market:stocks:v1") ?? "")).toEqual({ stocks: [], fetchedAt: NOW });
  });
});

describe("snapshot", () => {
  it.each([
    ["a failure envelope", { success: false, error: "maintenance" }],
    ["a bare list", [{ symbol: "AAPL" }]],
    ["a bare number", 7],
  ])("fetchSnapshot refuses %s", async (_label, body) => {
    installFakeBackend({ "/api/market/snapshot": { json: body } });
    expect(await marketSnapshotService.fetchSnapshot()).toBeNull();
  });
});

describe("getCurrentUserId", () => {
  it("creates user_<ms> once and answers the same id afterwards", () => {
    expect(getCurrentUserId()).toBe(`user_${NOW}`);
    vi.setSystemTime(NOW + 5000);
    expect(getCurrentUserId()).toBe(`user_${NOW}`);
    expect(localStorage.getItem("user:id:v1")).toBe(`user_${NOW}`);
  });

  it.each([
    ["refuses every access", disableLocalStorage],
    ["is full", fillLocalStorage],
  ])('answers "anonymous" on every call when local storage %s', (_label, fault) => {
    fault();
    expect(getCurrentUserId()).toBe("anonymous");
    vi.setSystemTime(NOW + 1);
    expect(getCurrentUserId()).toBe("anonymous");
  });
});

describe("clearMarketCache", () => {
  it("drops the snapshot, stock list, watchlist and FX entries and nothing else", () => {
    const keys = ["market:snapshot:v1", "market:stocks:v1", "ticker:watchlist:v1", "fx:rates:v1"];
    const kept = ["orvantide_session_token", "theme", "baseCurrency", "user:id:v1", "calls:v0"];
    for (const key of [...keys, ...kept]) localStorage.setItem(key, "x");
    clearMarketCache();
    expect(keys.filter((key) => localStorage.getItem(key) !== null)).toEqual([]);
    expect(kept.filter((key) => localStorage.getItem(key) === null)).toEqual([]);
  });

  it("does not throw when local storage refuses access", () => {
    disableLocalStorage();
    expect(() => clearMarketCache()).not.toThrow();
  });
});
