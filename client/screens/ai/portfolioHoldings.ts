// The user's holdings as the optimiser and the risk sizing read them: the active positions of the
// portfolio valuation, their weights, and the portfolio's value. No React.
import { callsService, type CallRecord } from "../../services/callsService";
import { marketSnapshotService } from "../../services/marketSnapshotService";
import { computePortfolio, type ValuationRecord } from "../../services/portfolioValuation";

/** What the optimiser reads of a valued position. */
export interface HeldPosition {
  status: string;
  symbol: string;
  quantity: number;
  entry: number;
  currentPrice: number | null;
}

export interface HoldingsFields {
  /** The symbols joined by ", ". */
  tickers: string;
  /** Each position's share of the total value in percent, one decimal, joined by ", ". */
  weights: string;
  /** How many active positions there are. */
  count: number;
}

/**
 * The form's fields for the active positions, in the order given: each valued at its current price
 * when it has one (and it is not 0), else at its entry price. Null without an active position.
 */
export function holdingsFromPositions(positions: readonly HeldPosition[]): HoldingsFields | null {
  const active = positions.filter((p) => p.status === "ACTIVE");
  if (active.length === 0) return null;
  const values = active.map((p) => {
    const price = typeof p.currentPrice === "number" && p.currentPrice !== 0 ? p.currentPrice : p.entry;
    const value = p.quantity * price;
    return Number.isFinite(value) ? Math.abs(value) : 0;
  });
  const total = values.reduce((sum, v) => sum + v, 0);
  // Positions worth nothing at all (no price and no entry) share the portfolio equally.
  const shares = total > 0 ? values.map((v) => (v / total) * 100) : values.map(() => 100 / values.length);
  return {
    tickers: active.map((p) => p.symbol).join(", "),
    weights: shares.map((s) => s.toFixed(1)).join(", "),
    count: active.length,
  };
}

const LEADING_DECIMAL = /^\s*[+-]?(\d+\.?\d*|\.\d+)/;

/** The tickers of the field: split at commas, trimmed, empty ones dropped. */
export function splitTickers(text: string): string[] {
  return text
    .split(",")
    .map((t) => t.trim())
    .filter((t) => t !== "");
}

/** The weights of the field: the decimal number each entry begins with; entries without one are dropped. */
export function splitWeights(text: string): number[] {
  return text.split(",").flatMap((part) => {
    const match = LEADING_DECIMAL.exec(part);
    return match ? [Number.parseFloat(match[0])] : [];
  });
}

/**
 * How far `count` weights may miss 100 in all. The page fills the weights itself, each rounded to
 * one decimal, so their sum may be off by up to 0.05 per weight (33.3 × 3 = 99.9, 16.7 × 6 = 100.2):
 * at least 0.1, at most the rounding of the weights, and a hair for double arithmetic.
 */
export function weightTolerance(count: number): number {
  return Math.max(0.1, 0.05 * count) + 1e-9;
}

export interface HoldingsMessages {
  tickers?: string;
  weights?: string;
}

export function validateHoldings(tickersText: string, weightsText: string): HoldingsMessages {
  const messages: HoldingsMessages = {};
  if (tickersText.trim() === "") messages.tickers = "At least one ticker is required";
  if (weightsText.trim() === "") {
    messages.weights = "Weights are required";
    return messages;
  }
  const tickers = splitTickers(tickersText);
  const weights = splitWeights(weightsText);
  if (weights.length !== tickers.length) messages.weights = "Number of weights must match number of tickers";
  const sum = weights.reduce((s, w) => s + w, 0);
  if (Math.abs(sum - 100) > weightTolerance(weights.length)) messages.weights = `Weights must sum to 100% (currently ${sum.toFixed(1)}%)`;
  return messages;
}

/** Whether "Optimize" may be pressed (the page adds: no request of its own running). */
export function canOptimize(tickersText: string, weightsText: string): boolean {
  return tickersText.trim() !== "" && weightsText.trim() !== "" && Object.keys(validateHoldings(tickersText, weightsText)).length === 0;
}


/** The calls as records of the valuation (which reads them as they are). */
export function valuationRecords(calls: readonly CallRecord[]): ValuationRecord[] {
  return calls.map((call) => ({ ...call }));
}

/**
 * The value of the user's calls in US dollars (the portfolio valuation's total value), or null
 * when it cannot be worked out.
 */
export async function loadPortfolioValueUsd(): Promise<number | null> {
  const [calls, snapshot] = await Promise.all([callsService.getCalls(), marketSnapshotService.getSnapshot()]);
  const { totalValue } = computePortfolio(valuationRecords(Array.isArray(calls) ? calls : []), snapshot).summary;
  return Number.isFinite(totalValue) ? totalValue : null;
}
