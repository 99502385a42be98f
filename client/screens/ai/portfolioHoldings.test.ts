import { describe, expect, it } from "vitest";
import { canOptimize, holdingsFromPositions, splitWeights, validateHoldings, type HeldPosition } from "./portfolioHoldings";

const position = (symbol: string, quantity: number, entry: number, currentPrice: number | null, status = "ACTIVE"): HeldPosition => ({
  symbol,
  quantity,
  entry,
  currentPrice,
  status,
});

describe("holdingsFromPositions", () => {
  it.each<[string, HeldPosition[], { tickers: string; weights: string } | null]>([
    ["3,000 and 1,000", [position("NVDA", 10, 250, 300), position("AAPL", 5, 190, 200)], { tickers: "NVDA, AAPL", weights: "75.0, 25.0" }],
    ["three equal values", [position("C", 1, 10, 10), position("B", 2, 5, 5), position("A", 4, 2, 2.5)], { tickers: "C, B, A", weights: "33.3, 33.3, 33.3" }],
    // No current price (or 0) values the position at its entry price.
    ["an unpriced position", [position("MSFT", 2, 100, null), position("AAPL", 1, 50, 0)], { tickers: "MSFT, AAPL", weights: "80.0, 20.0" }],
    ["closed calls left out", [position("TSLA", 1, 100, 100, "CLOSED"), position("AAPL", 1, 50, 60)], { tickers: "AAPL", weights: "100.0" }],
    ["positions worth nothing", [position("X", 1, 0, null), position("Y", 1, 0, null)], { tickers: "X, Y", weights: "50.0, 50.0" }],
    ["no active position", [position("TSLA", 1, 100, 100, "EXPIRED")], null],
  ])("%s", (_name, positions, expected) => {
    const holdings = holdingsFromPositions(positions);
    expect(holdings && { tickers: holdings.tickers, weights: holdings.weights }).toEqual(expected);
  });
});

describe("validateHoldings", () => {
  it.each<[string, string, string, Record<string, string>]>([
    ["both empty", " ", "", { tickers: "At least one ticker is required", weights: "Weights are required" }],
    ["counts differ", "AAPL, MSFT", "100", { weights: "Number of weights must match number of tickers" }],
    ["counts differ and the sum is off", "AAPL, MSFT", "60", { weights: "Weights must sum to 100% (currently 60.0%)" }],
    ["a sum just inside", "AAPL, MSFT", "50.05, 50", {}],
    ["a sum outside", "AAPL, MSFT", "60, 50", { weights: "Weights must sum to 100% (currently 110.0%)" }],
    // The page's own rounding of equal positions must never lock the user out.
    ["33.3 × 3", "A, B, C", "33.3, 33.3, 33.3", {}],
    ["16.7 × 6", "A, B, C, D, E, F", "16.7, 16.7, 16.7, 16.7, 16.7, 16.7", {}],
    ["8.3 × 12", "A,B,C,D,E,F,G,H,I,J,K,L", "8.3,8.3,8.3,8.3,8.3,8.3,8.3,8.3,8.3,8.3,8.3,8.3", {}],
    ["empty tickers dropped", "AAPL, , MSFT,", "40, 60", {}],
    ["weights read from their leading number", "AAPL, MSFT", " 40%, 60 pct", {}],
    ["weights without a number dropped", "AAPL, MSFT", "40, abc, 60", {}],
  ])("%s", (_name, tickers, weights, expected) => {
    expect(validateHoldings(tickers, weights)).toEqual(expected);
    expect(canOptimize(tickers, weights)).toBe(Object.keys(expected).length === 0);
  });

  it("reads weights as plain decimals", () => {
    expect(splitWeights("1e2, .5, -3, Infinity, 7.25kg")).toEqual([1, 0.5, -3, 7.25]);
  });

  it("accepts every count of equal positions as the page fills them", () => {
    for (let n = 1; n <= 40; n += 1) {
      const positions = Array.from({ length: n }, (_, i) => position(`S${i}`, 1, 10, 10));
      const { tickers, weights } = holdingsFromPositions(positions)!;
      expect(validateHoldings(tickers, weights), `${n} positions`).toEqual({});
    }
  });
});
