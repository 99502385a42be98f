import { beforeEach, describe, expect, it } from "vitest";
import type { MarketSnapshot } from "./marketSnapshotService";
import { computePortfolio, findPrice, type ValuationRecord } from "./portfolioValuation";

const snapshot = (prices: Record<string, unknown>): MarketSnapshot => ({
  stocks: Object.entries(prices).map(([symbol, price]) => ({ symbol, price: price as number })),
});

const record = (fields: Partial<ValuationRecord>): ValuationRecord => ({
  id: "r1",
  symbol: "AAPL",
  entryPrice: 100,
  quantity: 10,
  callType: "BUY",
  status: "ACTIVE",
  ...fields,
});

function cacheStocks(stocks: unknown[]) {
  localStorage.setItem("market:stocks:v1", JSON.stringify({ stocks, fetchedAt: Date.now() }));
}

beforeEach(() => {
  localStorage.clear();
});

describe("computePortfolio", () => {
  it.each([
    [
      "a buy of 10 at 100 with the price at 110",
      [record({})],
      { AAPL: 110 },
      { unrealizedPnL: 100, pnlPercent: 10, side: "Buy" },
      { totalValue: 1100, totalCapitalDeployed: 1000, unrealizedPnL: 100, realizedPnL: 0, totalPnL: 100, activePositions: 1 },
    ],
    [
      "a sell of 10 at 100 with the price at 110",
      [record({ callType: "SELL" })],
      { AAPL: 110 },
      { unrealizedPnL: -100, pnlPercent: -10, side: "Sell" },
      { totalValue: 1100, totalCapitalDeployed: 1000, unrealizedPnL: -100, totalPnL: -100 },
    ],
    [
      "a closed record with entry 50, exit 60 and 2 shares",
      [record({ entryPrice: 50, quantity: 2, status: "CLOSED", exitPrice: 60 })],
      { AAPL: 999 },
      { realizedPnL: 20, pnlPercent: 20, exitPrice: 60 },
      { totalValue: 20, realizedPnL: 20, totalCapitalDeployed: 0, activePositions: 0, totalPnL: 20 },
    ],
    [
      "a closed sell without an exit price adds nothing",
      [record({ callType: "SELL", status: "EXPIRED" })],
      { AAPL: 90 },
      { pnlPercent: null, exitPrice: null },
      { totalValue: 0, realizedPnL: 0, totalCapitalDeployed: 0 },
    ],
    [
      "no quantity, an allocation of 500 and entry 100: 5 shares deploying 500",
      [record({ quantity: undefined, allocationAmount: 500 })],
      { AAPL: 120 },
      { quantity: 5, unrealizedPnL: 100 },
      { totalCapitalDeployed: 500, totalValue: 600 },
    ],
    [
      "no quantity and no allocation: 1 share",
      [record({ quantity: null })],
      { AAPL: 120 },
      { quantity: 1, unrealizedPnL: 20 },
      { totalCapitalDeployed: 100, totalValue: 120 },
    ],
    [
      "an allocation given with a quantity deploys the allocation",
      [record({ quantity: 2, allocationAmount: 1000 })],
      { AAPL: 100 },
      { quantity: 2 },
      { totalCapitalDeployed: 1000, totalValue: 200 },
    ],
    [
      "a null allocation without quantity counts no share and is left out",
      [record({ quantity: undefined, allocationAmount: null })],
      { AAPL: 100 },
      null,
      { totalCapitalDeployed: 0, activePositions: 0 },
    ],
    [
      "no price known: valued at the entry price, no percentage, no unrealised result",
      [record({ symbol: "ZZZZ" })],
      {},
      { currentPrice: null, pnlPercent: null, unrealizedPnL: undefined },
      { totalValue: 1000, unrealizedPnL: 0, totalCapitalDeployed: 1000 },
    ],
    [
      "a price that is not a number counts as none",
      [record({})],
      { AAPL: "110" },
      { currentPrice: null },
      { totalValue: 1000 },
    ],
    [
      "an unchanged price leaves the unrealised result absent",
      [record({})],
      { AAPL: 100 },
      { unrealizedPnL: undefined, pnlPercent: 0 },
      { totalValue: 1000 },
    ],
    [
      "fractional shares",
      [record({ quantity: 0.5, entryPrice: 200 })],
      { AAPL: 210 },
      { unrealizedPnL: 5, pnlPercent: 5 },
      { totalValue: 105, totalCapitalDeployed: 100 },
    ],
  ] as [string, ValuationRecord[], Record<string, unknown>, Record<string, unknown> | null, Record<string, number>][])(
    "%s",
    (_label, records, prices, position, summary) => {
      const { positions, summary: totals } = computePortfolio(records, snapshot(prices));
      if (position === null) expect(positions).toEqual([]);
      else {
        expect(positions).toHaveLength(1);
        for (const [field, value] of Object.entries(position)) {
          if (value === undefined) expect(positions[0]).not.toHaveProperty(field);
          else if (typeof value === "number") expect(positions[0][field as keyof (typeof positions)[0]]).toBeCloseTo(value, 9);
          else expect(positions[0][field as keyof (typeof positions)[0]]).toEqual(value);
        }
      }
      for (const [field, value] of Object.entries(summary)) expect(totals[field as keyof typeof totals]).toBeCloseTo(value, 9);
    },
  );

  it.each([
    ["quantity 0", { quantity: 0 }],
    ["a quantity that is text", { quantity: "5" as unknown as number }],
    ["a quantity that is not finite", { quantity: Number.NaN }],
    ["an entry price that is missing", { entryPrice: undefined as unknown as number }],
    ["an entry price that is text", { entryPrice: "abc" as unknown as number }],
  ])("a record with %s is left out entirely, and no total becomes NaN", (_label, fields) => {
    const { positions, summary } = computePortfolio([record(fields), record({ id: "ok", symbol: "MSFT", quantity: 1 })], snapshot({ AAPL: 110, MSFT: 10 }));
    expect(positions.map((p) => p.id)).toEqual(["ok"]);
    for (const value of Object.values(summary)) expect(Number.isFinite(value)).toBe(true);
  });

  it("a negative quantity or an entry of 0 keeps every figure a number", () => {
    const { positions, summary } = computePortfolio([record({ quantity: -5 }), record({ id: "z", entryPrice: 0 })], snapshot({ AAPL: 110 }));
    expect(positions.map((p) => p.pnlPercent)).toEqual([10, null]);
    for (const value of Object.values(summary)) expect(Number.isFinite(value)).toBe(true);
  });

  it("lists active records first, each group by symbol from Z to A", () => {
    const records = [
      record({ id: "1", symbol: "AAPL" }),
      record({ id: "2", symbol: "TSLA", status: "CLOSED", exitPrice: 1 }),
      record({ id: "3", symbol: "MSFT" }),
      record({ id: "4", symbol: "AMZN", status: "EXPIRED" }),
      record({ id: "5", symbol: "NVDA" }),
    ];
    expect(computePortfolio(records, null).positions.map((p) => p.symbol)).toEqual(["NVDA", "MSFT", "AAPL", "TSLA", "AMZN"]);
  });
});

describe("findPrice", () => {
  it.each([
    ["the snapshot's stock of exactly that symbol", "AAPL", { AAPL: 190 }, [{ symbol: "AAPL", price: 1 }], 190],
    ["the cached list when the snapshot has another case", "aapl", { AAPL: 190 }, [{ symbol: "AAPL", price: 180 }], 180],
    ["the cached list when the snapshot lacks the symbol", "MSFT", { AAPL: 190 }, [{ symbol: "msft", price: 410 }], 410],
    ["the cached list when there is no snapshot", "MSFT", null, [{ symbol: "MSFT", price: 410 }], 410],
    ["none when neither knows it", "ZZZ", { AAPL: 190 }, [{ symbol: "MSFT", price: 410 }], undefined],
    ["none without a symbol", "", { "": 5 }, [], undefined],
  ] as [string, string, Record<string, number> | null, unknown[], unknown][])("%s", (_label, symbol, prices, cached, expected) => {
    cacheStocks(cached);
    expect(findPrice(symbol, prices ? snapshot(prices) : null)).toBe(expected);
  });

  it("ignores a cache that cannot be read", () => {
    localStorage.setItem("market:stocks:v1", "{broken");
    expect(findPrice("AAPL", null)).toBeUndefined();
  });
});
