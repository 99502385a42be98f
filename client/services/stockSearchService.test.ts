import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type Answer, type RecordedRequest } from "../test/fakeBackend";
import {
  SEARCH_CACHE_LIFETIME_MS,
  createDebouncedSearch,
  stockSearchService,
  type SearchCacheEntry,
} from "./stockSearchService";
import { LOCAL_KEYS } from "./storage";

const T0 = Date.UTC(2025, 5, 2, 15, 0, 0);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(T0);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

interface Answers {
  symbol?: (symbol: string) => Answer;
  search?: (text: string) => Answer;
}

/** The two search paths: "/api/market/stocks/{SYMBOL}" and "/api/market/stocks?search=…". */
function backend({ symbol = () => ({ status: 404, json: { error: "not found" } }), search = () => ({ json: [] }) }: Answers = {}) {
  const fake = installFakeBackend();
  fake.fetchMock.mockImplementation(async (input: RequestInfo | URL) => {
    const url = new URL(String(input));
    fake.requests.push({ url: url.href, path: url.pathname, method: "GET", headers: new Headers(), body: undefined });
    const single = /^\/api\/market\/stocks\/(.+)$/.exec(url.pathname);
    let answer: Answer;
    if (single) answer = symbol(decodeURIComponent(single[1]));
    else if (url.pathname === "/api/market/stocks" && url.searchParams.has("search")) answer = search(url.searchParams.get("search")!);
    else answer = { status: 404, json: {} };
    if (answer instanceof Response) return answer;
    if ("networkError" in answer) throw new TypeError("Failed to fetch");
    return new Response(answer.text ?? JSON.stringify(answer.json), { status: answer.status ?? 200 });
  });
  return fake;
}

const searchesOf = (requests: RecordedRequest[]) => requests.map((r) => decodeURIComponent(r.url.replace(/^https?:\/\/[^/]+/, "")));

describe("searchStocks requests and merge", () => {
  it("asks for the symbol and the search together and merges symbol answer first", async () => {
    const fake = backend({
      symbol: (s) => (s === "APP" ? { json: [{ symbol: "APP", name: "", price: 300 }] } : { status: 404 }),
      search: () => ({
        json: [
          { symbol: "AAPL", name: "Apple Inc.", price: 190 },
          { symbol: "app", name: "AppLovin", price: 301 },
          { symbol: "APPN", price: 40 },
        ],
      }),
    });
    const results = await stockSearchService.searchStocks("  app ");
    expect(searchesOf(fake.requests).sort()).toEqual(["/api/market/stocks/APP", "/api/market/stocks?search=app"]);
    // APP keeps its first place but takes the named record; the rest follow in answer order.
    expect(results.map((r) => [r.symbol, r.name ?? null])).toEqual([
      ["app", "AppLovin"],
      ["AAPL", "Apple Inc."],
      ["APPN", null],
    ]);
  });

  it("finds by name, drops unpriced and unmatched records and records without a symbol", async () => {
    backend({
      search: () => ({
        json: [
          { symbol: "AAPL", name: "Apple Inc.", price: 190 },
          { symbol: "APLE", name: "Apple Hospitality REIT", price: 0 },
          { symbol: "PINE", name: "Pineapple Corp", price: "12" },
          { symbol: "MSFT", name: "Microsoft", price: 410 },
          { name: "Apple without symbol", price: 5 },
          "junk",
          null,
        ],
      }),
    });
    const results = await stockSearchService.searchStocks("Apple");
    expect(results.map((r) => r.symbol)).toEqual(["AAPL"]);
  });

  it("reads a single-object answer as one record and survives failures of either request", async () => {
    backend({ symbol: () => ({ json: { symbol: "IBM", name: "International Business Machines", price: 250 } }), search: () => ({ networkError: true }) });
    expect((await stockSearchService.searchStocks("ibm")).map((r) => r.symbol)).toEqual(["IBM"]);

    backend({ symbol: () => ({ networkError: true }), search: () => ({ text: "<html>oops" }) });
    expect(await stockSearchService.searchStocks("zzz")).toEqual([]);
  });

  it("does not unwrap an envelope: its records are not found", async () => {
    backend({ search: () => ({ json: { success: true, data: [{ symbol: "AAPL", name: "Apple", price: 1 }] } }) });
    expect(await stockSearchService.searchStocks("aapl")).toEqual([]);
  });

  it("percent-encodes the text and never lets it change the path", async () => {
    const fake = backend();
    await stockSearchService.searchStocks("a&b/c");
    await stockSearchService.searchStocks("..");
    const urls = fake.requests.map((r) => r.url.replace(/^https?:\/\/[^/]+/, ""));
    expect(urls).toEqual([
      "/api/market/stocks/A%26B%2FC",
      "/api/market/stocks?search=a%26b%2Fc",
      "/api/market/stocks?search=..",
    ]);
  });

  it("answers an empty text with no request", async () => {
    const fake = backend();
    expect(await stockSearchService.searchStocks("   ")).toEqual([]);
    expect(fake.requests).toEqual([]);
  });
});

describe("search cache", () => {
  const stored = (): SearchCacheEntry[] => JSON.parse(localStorage.getItem(LOCAL_KEYS.stockSearchCache)!).entries;

  it("answers the same text from the cache for 10 minutes, then asks again and replaces the entry", async () => {
    let price = 100;
    const fake = backend({ search: () => ({ json: [{ symbol: "NVDA", name: "NVIDIA", price }] }) });
    expect((await stockSearchService.searchStocks("nvda"))[0].price).toBe(100);
    expect(fake.requests).toHaveLength(2);

    price = 200;
    vi.setSystemTime(T0 + SEARCH_CACHE_LIFETIME_MS);
    expect((await stockSearchService.searchStocks(" NVDA "))[0].price).toBe(100);
    expect(fake.requests).toHaveLength(2);

    vi.setSystemTime(T0 + SEARCH_CACHE_LIFETIME_MS + 1);
    expect((await stockSearchService.searchStocks("nvda"))[0].price).toBe(200);
    expect(fake.requests).toHaveLength(4);
    expect(stored()).toEqual([{ query: "nvda", results: [expect.objectContaining({ price: 200 })], fetchedAt: T0 + SEARCH_CACHE_LIFETIME_MS + 1 }]);
  });

  it("keeps an empty answer as a usable entry", async () => {
    const fake = backend();
    expect(await stockSearchService.searchStocks("nothing")).toEqual([]);
    expect(await stockSearchService.searchStocks("nothing")).toEqual([]);
    expect(fake.requests).toHaveLength(2);
  });

  it("stores nothing when neither request is answered, so the same search asks again", async () => {
    let reachable = false;
    const fake = backend({
      symbol: () => (reachable ? { json: [{ symbol: "MSFT", name: "Microsoft", price: 410 }] } : { networkError: true }),
      search: () => (reachable ? { json: [] } : { status: 503, json: { error: "unavailable" } }),
    });
    expect(await stockSearchService.searchStocks("msft")).toEqual([]);
    expect(stockSearchService.getCachedSearch("msft")).toBeNull();

    reachable = true;
    expect((await stockSearchService.searchStocks("msft")).map((r) => r.symbol)).toEqual(["MSFT"]);
    expect(fake.requests).toHaveLength(4);
    expect(stored().map((e) => e.query)).toEqual(["msft"]);
  });

  it("drops the oldest entry at the 21st distinct search", async () => {
    backend({ search: (q) => ({ json: [{ symbol: q.toUpperCase(), price: 1 }] }) });
    for (let i = 1; i <= 21; i++) {
      vi.setSystemTime(T0 + i);
      await stockSearchService.searchStocks(`q${i}`);
    }
    const queries = stored().map((e) => e.query);
    expect(queries).toHaveLength(20);
    expect(queries[0]).toBe("q2");
    expect(queries[19]).toBe("q21");
    expect(stockSearchService.getCachedSearch("q1")).toBeNull();
  });

  it("moves a repeated search to the end instead of keeping two entries", () => {
    stockSearchService.cacheSearch("A", [], T0);
    stockSearchService.cacheSearch("b", [], T0 + 1);
    stockSearchService.cacheSearch(" a ", [], T0 + 2);
    expect(stored().map((e) => [e.query, e.fetchedAt])).toEqual([
      ["b", T0 + 1],
      ["a", T0 + 2],
    ]);
  });

  it.each([
    ["text that is not JSON", "{oops"],
    ["JSON of another shape", JSON.stringify([1, 2])],
    ["entries that are not a list", JSON.stringify({ entries: "x" })],
  ])("treats %s as an empty cache", async (_name, text) => {
    localStorage.setItem(LOCAL_KEYS.stockSearchCache, text);
    expect(stockSearchService.getSearchCache()).toEqual({ entries: [] });
    backend({ search: () => ({ json: [{ symbol: "AMD", price: 150 }] }) });
    expect((await stockSearchService.searchStocks("amd")).map((r) => r.symbol)).toEqual(["AMD"]);
    expect(stored().map((e) => e.query)).toEqual(["amd"]);
  });

  it("skips broken entries and keeps the good ones", () => {
    localStorage.setItem(
      LOCAL_KEYS.stockSearchCache,
      JSON.stringify({ entries: [{ query: "x" }, { query: "ok", results: [], fetchedAt: T0 }, null] }),
    );
    expect(stockSearchService.getSearchCache().entries.map((e) => e.query)).toEqual(["ok"]);
    expect(stockSearchService.getCachedSearch("OK")).toEqual([]);
  });

  it("leaves out stored results that are not stock records", () => {
    localStorage.setItem(
      LOCAL_KEYS.stockSearchCache,
      JSON.stringify({ entries: [{ query: "amd", results: [null, "x", { name: "no symbol" }, { symbol: "AMD", price: 150 }], fetchedAt: T0 }] }),
    );
    expect(stockSearchService.getCachedSearch("amd")).toEqual([{ symbol: "AMD", price: 150 }]);
  });

  it("still answers when the cache cannot be written", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.stubGlobal("localStorage", {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
      removeItem: () => undefined,
      clear: () => undefined,
    });
    backend({ search: () => ({ json: [{ symbol: "KO", name: "Coca-Cola", price: 60 }] }) });
    expect((await stockSearchService.searchStocks("ko")).map((r) => r.symbol)).toEqual(["KO"]);
    expect(warn).toHaveBeenCalledWith("[StockSearch] Could not save search cache:", expect.anything());
  });
});

describe("createDebouncedSearch", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
  });

  it('searches only "app" when "a", "ap", "app" are typed quickly, 200 ms after the last key', async () => {
    const fake = backend({ search: (q) => ({ json: [{ symbol: "APP", name: "AppLovin", price: 300, q }] }) });
    const heard: string[][] = [];
    const debounced = createDebouncedSearch();
    for (const text of ["a", "ap", "app"]) {
      debounced.schedule(text, (results) => heard.push(results.map((r) => r.symbol)));
      await vi.advanceTimersByTimeAsync(120);
    }
    expect(fake.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(79);
    expect(fake.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(heard).toEqual([["APP"]]));
    expect(searchesOf(fake.requests).sort()).toEqual(["/api/market/stocks/APP", "/api/market/stocks?search=app"]);
  });

  it("drops an answer overtaken by newer typing and turns a failing search into no results", async () => {
    let release: (v: never[]) => void = () => undefined;
    const slow = vi.fn((text: string) => (text === "slow" ? new Promise<never[]>((r) => (release = r)) : Promise.reject(new Error("boom"))));
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const heard: string[] = [];
    const debounced = createDebouncedSearch(slow);
    debounced.schedule("slow", () => heard.push("slow"));
    await vi.advanceTimersByTimeAsync(200);
    debounced.schedule("fails", (results) => heard.push(`fails:${results.length}`));
    release([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(heard).toEqual(["fails:0"]);
    expect(error).toHaveBeenCalledWith("Search failed:", expect.any(Error));

    debounced.schedule("slow", () => heard.push("late"));
    debounced.cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(slow).toHaveBeenCalledTimes(2);
    expect(heard).toEqual(["fails:0"]);
  });
});
