// The valuation of call-like records (portfolio positions, the user's calls) against the latest
// prices: capital deployed, realised and unrealised results, value and a percentage per record.
// Prices come from the market snapshot in memory or the cached stock list, so valuing makes no
// request. Shared by the portfolio page and the analysis tools. Amounts in US dollars; nothing is
// rounded here.
import { useMemo } from "react";
import type { MarketSnapshot } from "./marketSnapshotService";
import { marketStocksService, type StockRecord } from "./marketStocksService";

/** What is valued: a call record fits, and the portfolio page builds one per position. */
export interface ValuationRecord {
  id: string;
  symbol: string;
  entryPrice: number;
  quantity?: number | null;
  /** Money put into the record, when it was given as an amount rather than shares. */
  allocationAmount?: number | null;
  callType: string;
  status: string;
  exitPrice?: number | null;
  [field: string]: unknown;
}

export interface ValuedPosition {
  id: string;
  symbol: string;
  status: string;
  allocationAmount?: number | null;
  side: "Buy" | "Sell" | "Hold";
  entry: number;
  /** The quantity used, given or derived. */
  quantity: number;
  currentPrice: number | null;
  exitPrice: number | null;
  /** Absent when 0. */
  realizedPnL?: number;
  /** Absent when 0. */
  unrealizedPnL?: number;
  pnlPercent: number | null;
}

export interface PortfolioSummary {
  totalCapitalDeployed: number;
  realizedPnL: number;
  unrealizedPnL: number;
  totalPnL: number;
  activePositions: number;
  totalValue: number;
}

export interface PortfolioValuation {
  positions: ValuedPosition[];
  summary: PortfolioSummary;
}

type StockList = readonly StockRecord[] | null;

function cachedStocks(): StockList {
  try {
    return marketStocksService.getCachedStocks()?.stocks ?? null;
  } catch {
    return null;
  }
}

function priceIn(symbol: string, snapshot: MarketSnapshot | null | undefined, cached: () => StockList): number | null | undefined {
  if (!symbol) return undefined;
  if (snapshot && Array.isArray(snapshot.stocks)) {
    const entry = snapshot.stocks.find((stock) => stock?.symbol === symbol);
    if (entry && entry.price !== undefined) return entry.price as number;
  }
  const upper = symbol.toUpperCase();
  const entry = cached()?.find((stock) => typeof stock?.symbol === "string" && stock.symbol.toUpperCase() === upper);
  return entry?.price !== undefined ? (entry.price as number) : undefined;
}

/**
 * The latest price of `symbol`: the snapshot's stock of exactly that symbol, else the cached stock
 * list's (any case), else none. The value is passed on as found; only a number counts as a price
 * in the valuation.
 */
export function findPrice(symbol: string | null | undefined, snapshot?: MarketSnapshot | null): unknown {
  return priceIn(symbol ?? "", snapshot, cachedStocks);
}

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const absent = (value: unknown) => value === undefined;
const missing = (value: unknown) => value === undefined || value === null;

function sideOf(callType: unknown): ValuedPosition["side"] {
  return callType === "BUY" ? "Buy" : callType === "SELL" ? "Sell" : "Hold";
}

/** The shares a record counts: given, derived from its allocation, or 1; null when it is left out. */
function quantityOf(record: ValuationRecord, entry: number): number | null {
  let quantity: unknown = record.quantity;
  if (missing(quantity) && !missing(record.allocationAmount) && entry > 0) quantity = (record.allocationAmount as number) / entry;
  if (missing(quantity) && absent(record.allocationAmount) && entry > 0) quantity = 1;
  return isNumber(quantity) && quantity !== 0 ? quantity : null;
}

const percent = (from: number, to: number, sign: number) => (from > 0 ? ((to - from) / from) * 100 * sign : null);

/**
 * Values `records` with the snapshot's prices (else the cached stock list's). Active records are
 * valued at the market (at their entry price while no price is known) and deploy capital; other
 * records count their realised result when they have an exit price. Records without a usable
 * quantity or entry price are left out, so nothing on screen turns into "NaN". The positions come
 * active first, then by symbol from Z to A.
 */
export function computePortfolio(records: readonly ValuationRecord[], snapshot?: MarketSnapshot | null): PortfolioValuation {
  const summary: PortfolioSummary = { totalCapitalDeployed: 0, realizedPnL: 0, unrealizedPnL: 0, totalPnL: 0, activePositions: 0, totalValue: 0 };
  const positions: ValuedPosition[] = [];
  let stocks: StockList | undefined;
  const cached = () => (stocks === undefined ? (stocks = cachedStocks()) : stocks);

  for (const record of records) {
    const entry = record.entryPrice;
    if (!isNumber(entry)) continue;
    const sign = record.callType === "SELL" ? -1 : 1;
    const quantity = quantityOf(record, entry);
    if (quantity === null) continue;
    const found = priceIn(record.symbol, snapshot, cached);
    const price = isNumber(found) ? found : null;

    const valued: ValuedPosition = {
      id: record.id,
      symbol: record.symbol,
      status: record.status,
      allocationAmount: record.allocationAmount,
      side: sideOf(record.callType),
      entry,
      quantity,
      currentPrice: price,
      exitPrice: isNumber(record.exitPrice) ? record.exitPrice : null,
      pnlPercent: null,
    };

    if (record.status === "ACTIVE") {
      const allocation = record.allocationAmount;
      const deployed = absent(allocation) ? Math.abs(quantity * entry) : isNumber(allocation) ? allocation : 0;
      summary.totalCapitalDeployed += deployed;
      summary.activePositions += 1;
      if (price !== null) {
        const unrealized = (price - entry) * quantity * sign;
        if (unrealized !== 0) valued.unrealizedPnL = unrealized;
        valued.pnlPercent = percent(entry, price, sign);
        summary.unrealizedPnL += unrealized;
        summary.totalValue += quantity * price;
      } else {
        summary.totalValue += quantity * entry;
      }
    } else if (valued.exitPrice !== null) {
      const realized = (valued.exitPrice - entry) * quantity * sign;
      if (realized !== 0) valued.realizedPnL = realized;
      valued.pnlPercent = percent(entry, valued.exitPrice, sign);
      summary.realizedPnL += realized;
      summary.totalValue += realized;
    }
    positions.push(valued);
  }

  summary.totalPnL = summary.realizedPnL + summary.unrealizedPnL;
  const active = (p: ValuedPosition) => (p.status === "ACTIVE" ? 0 : 1);
  const bySymbolDescending = (a: ValuedPosition, b: ValuedPosition) => (a.symbol < b.symbol ? 1 : a.symbol > b.symbol ? -1 : 0);
  positions.sort((a, b) => active(a) - active(b) || bySymbolDescending(a, b));
  return { positions, summary };
}

/** `computePortfolio`, worked out again only when the records or the snapshot change. */
export function usePortfolio(records: readonly ValuationRecord[], snapshot?: MarketSnapshot | null): PortfolioValuation {
  return useMemo(() => computePortfolio(records, snapshot), [records, snapshot]);
}
