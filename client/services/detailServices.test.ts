// Fundamentals, news and institutional activity: every answer shape the backend may give, and
// the one failure (the fundamentals rate limit) that reaches the page.
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, type Answer } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { fundamentalsService, isRateLimited } from "./fundamentalsService";
import { newsService } from "./newsService";
import { flattenInsiderGroups, toWhaleStats, whalesService } from "./whalesService";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);

let errors: ReturnType<typeof freezeDateQuietly>;
beforeEach(() => {
  errors = freezeDateQuietly(NOW);
});

describe("fundamentalsService", () => {
  const record = { name: "Apple", marketCap: 2_950_000, peRatio: 29.1 };

  it.each<[string, Answer, unknown]>([
    ["a bare record", { json: record }, record],
    ["a body with a data field", { json: { data: record } }, record],
    ["a body whose data is null", { json: { data: null } }, null],
    ["a successful envelope", { json: { success: true, data: record } }, record],
    ["a failure envelope", { json: { success: false, error: "unknown symbol" } }, null],
    ["a bare list", { json: [record] }, null],
    ["not found", { status: 404, json: { error: "unknown" } }, null],
    ["a server error", { status: 500 }, null],
    ["an unreadable body", { text: "<html>" }, null],
    ["a network failure", { networkError: true }, null],
  ])("%s", async (_label, answer, expected) => {
    const backend = installFakeBackend({ "/api/market/fundamentals/AAPL": answer });
    await expect(fundamentalsService.getFundamentals("aapl")).resolves.toEqual(expected);
    expect(backend.requests).toHaveLength(1);
  });

  it('fails with the message "429" when the backend limits the rate', async () => {
    installFakeBackend({ "/api/market/fundamentals/AAPL": { status: 429, json: { error: "slow down" } } });
    const failure = await fundamentalsService.getFundamentals("AAPL").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("429");
    expect(isRateLimited(failure)).toBe(true);
  });
});

describe("newsService", () => {
  const item = { id: 1, title: "Earnings", url: "https://example.com/a", source: "Wire", publishedAt: "2025-03-14T12:00:00Z" };

  it.each<[string, Answer, unknown[]]>([
    ["a bare list", { json: [item] }, [item]],
    ["a successful envelope", { json: { success: true, data: [item] } }, [item]],
    ["a failure envelope", { json: { success: false, data: [item], error: "x" } }, []],
    ["an envelope whose data is not a list", { json: { success: true, data: { items: [item] } } }, []],
    ["a bare object", { json: { items: [item] } }, []],
    ["a server error", { status: 503, json: [item] }, []],
    ["a network failure", { networkError: true }, []],
  ])("company news from %s", async (_label, answer, expected) => {
    const backend = installFakeBackend({ "/api/market/news/TSLA": answer });
    expect(await newsService.getCompanyNews("tsla")).toEqual(expected);
    expect(backend.requests[0].path).toBe("/api/market/news/TSLA");
  });

  it("general news comes from the market-wide path", async () => {
    installFakeBackend({ "/api/market/news": { json: { success: true, data: [item, item] } } });
    expect(await newsService.getGeneralNews()).toHaveLength(2);
  });
});

describe("whalesService.getTransactions", () => {
  const row = { id: "t1", symbol: "AAPL", value: 1e6 };

  it("sends type, limit and page in that order, with the defaults", async () => {
    const backend = installFakeBackend({ "/api/v1/whales/transactions": { json: { data: [] } } });
    await whalesService.getTransactions();
    await whalesService.getTransactions("BUY", 20, 3);
    expect(backend.requests.map((r) => new URL(r.url).search)).toEqual([
      "?type=ALL&limit=50&page=1",
      "?type=BUY&limit=20&page=3",
    ]);
  });

  it.each<[string, Answer, unknown]>([
    ["a data list", { json: { data: [row, row] } }, { data: [row, row], page: 1, pageSize: 2, total: 2 }],
    ["a page object", { json: { success: true, data: { data: [row], page: 2, pageSize: 10, total: 11 } } },
      { data: [row], page: 2, pageSize: 10, total: 11 }],
    ["a page object without its numbers", { json: { data: { data: [row] } } }, { data: [row], page: 1, pageSize: 50, total: 0 }],
    ["a page object without rows", { json: { data: { page: 3 } } }, { data: [], page: 3, pageSize: 50, total: 0 }],
    ["a failure envelope", { json: { success: false, error: "x" } }, { data: [], page: 1, pageSize: 50, total: 0 }],
    ["a server error", { status: 500 }, { data: [], page: 1, pageSize: 50, total: 0 }],
    ["a network failure", { networkError: true }, { data: [], page: 1, pageSize: 50, total: 0 }],
  ])("reads %s", async (_label, answer, expected) => {
    installFakeBackend({ "/api/v1/whales/transactions": answer });
    expect(await whalesService.getTransactions()).toEqual(expected);
  });
});

describe("insider trades", () => {
  const trade = (name: string | undefined, filingDate: string, extra: Record<string, unknown> = {}) => ({
    insiderName: name,
    insiderTitle: "Director",
    transactionType: "SELL",
    shares: 100,
    priceUSD: 10,
    valueUSD: 1000,
    filingDate,
    filingUrl: "https://sec.example/f",
    ...extra,
  });

  it("flattens two groups of three trades into six, newest filing first", () => {
    const body = {
      success: true,
      data: [
        { symbol: "AAPL", insiderTrades: [trade("A1", "2025-03-01"), trade("A2", "2025-03-10"), trade("A3", "2025-02-20")] },
        { symbol: "MSFT", insiderTrades: [trade("M1", "2025-03-05"), trade(undefined, "2025-03-12"), trade("M3", "2025-01-15")] },
      ],
    };
    const trades = flattenInsiderGroups(body);
    expect(trades.map((t) => `${t.symbol}:${t.entityName}:${t.filingDate}`)).toEqual([
      "MSFT:Unknown:2025-03-12",
      "AAPL:A2:2025-03-10",
      "MSFT:M1:2025-03-05",
      "AAPL:A1:2025-03-01",
      "AAPL:A3:2025-02-20",
      "MSFT:M3:2025-01-15",
    ]);
    expect(trades[1]).toEqual({
      id: "AAPL-A2-2025-03-10",
      symbol: "AAPL",
      entityName: "A2",
      position: "Director",
      type: "SELL",
      shares: 100,
      price: 10,
      totalValue: 1000,
      filingDate: "2025-03-10",
      sourceUrl: "https://sec.example/f",
    });
  });

  it("fills every missing field with its default, and keeps the id to what the filing says", () => {
    const body = { data: { data: [{ symbol: "KO", insiderTrades: [{}] }] } };
    const [only] = flattenInsiderGroups(body, NOW);
    expect(only).toEqual({
      id: "KO--",
      symbol: "KO",
      entityName: "Unknown",
      position: "Insider",
      type: "BUY",
      shares: 0,
      price: 0,
      totalValue: 0,
      filingDate: new Date(NOW).toISOString(),
      sourceUrl: "",
    });
    // Read again a minute later, the same trade keeps its id.
    expect(flattenInsiderGroups(body, NOW + 60_000)[0].id).toBe(only.id);
  });

  it.each([
    ["rows that are already flat trades, unchanged and unsorted",
      { data: [{ symbol: "V", type: "BUY", shares: 5, filingDate: "2025-01-01" }, { symbol: "MA", type: "SELL", shares: 0, filingDate: "2025-03-01" }] },
      ["V", "MA"]],
    ["groups without a trade list, skipped", { data: [{ symbol: "V" }, { symbol: "MA", insiderTrades: [trade("X", "2025-01-01")] }] }, ["MA"]],
    ["a failure envelope", { success: false, data: [{ symbol: "MA", insiderTrades: [trade("X", "2025-01-01")] }] }, []],
    ["no rows", { data: [] }, []],
    ["a bare list", [{ symbol: "MA", insiderTrades: [trade("X", "2025-01-01")] }], []],
  ])("reads %s", (_label, body, symbols) => {
    expect(flattenInsiderGroups(body).map((t) => t.symbol)).toEqual(symbols);
  });

  it("sends limit, days and max in that order and degrades to an empty list", async () => {
    const backend = installFakeBackend({ "/api/v1/whales/sec-grouped": { networkError: true } });
    expect(await whalesService.getSecGroupedTransactions()).toEqual([]);
    expect(new URL(backend.requests[0].url).search).toBe("?limit=50&days=30&max=50");
    expect(errors).toHaveBeenCalledWith("[whalesService] Failed to fetch SEC grouped transactions:", expect.anything());
  });
});

describe("whale statistics", () => {
  it.each([
    ["both values", { data: { weeklyBuyIn: 5e9, totalAumTracked: 8e12 } }, { weeklyBuyIn: 5e9, totalAumTracked: 8e12 }],
    ["only aumTracked", { data: { weeklyBuyIn: 1, aumTracked: 7e12 } }, { weeklyBuyIn: 1, totalAumTracked: 7e12 }],
    ["both names, the full one winning", { data: { totalAumTracked: 2, aumTracked: 3 } }, { weeklyBuyIn: null, totalAumTracked: 2 }],
    ["values given as text", { data: { weeklyBuyIn: "5", aumTracked: "7" } }, { weeklyBuyIn: null, totalAumTracked: null }],
    ["no data", { weeklyBuyIn: 5 }, { weeklyBuyIn: null, totalAumTracked: null }],
    ["a failure envelope", { success: false, data: { weeklyBuyIn: 5 } }, { weeklyBuyIn: null, totalAumTracked: null }],
  ])("from %s", (_label, body, expected) => {
    expect(toWhaleStats(body)).toEqual(expected);
  });

  it.each<[string, Answer]>([
    ["a server error", { status: 500, json: { data: { weeklyBuyIn: 5 } } }],
    ["a network failure", { networkError: true }],
  ])("both null after %s", async (_label, answer) => {
    installFakeBackend({ "/api/v1/whales/stats": answer });
    expect(await whalesService.getStats()).toEqual({ weeklyBuyIn: null, totalAumTracked: null });
  });
});
