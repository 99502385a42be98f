// Institutional and insider activity for the whale monitor and the stock detail page. Every
// failure becomes an empty answer with the reason logged.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody } from "./cacheEntry";

export const WHALES_PATHS = {
  transactions: "/api/v1/whales/transactions",
  secGrouped: "/api/v1/whales/sec-grouped",
  stats: "/api/v1/whales/stats",
} as const;

export interface TransactionPage {
  data: Record<string, unknown>[];
  page: number;
  pageSize: number;
  total: number;
}

export interface InsiderTrade {
  id: string;
  symbol: string;
  entityName: string;
  position: string;
  type: string;
  shares: number;
  price: number;
  totalValue: number;
  /** ISO-8601 time of the filing. */
  filingDate: string;
  sourceUrl: string;
}

export interface WhaleStats {
  /** Money flowing in over the week, in USD. */
  weeklyBuyIn: number | null;
  /** Assets under management of the tracked institutions, in USD. */
  totalAumTracked: number | null;
}

const emptyPage = (): TransactionPage => ({ data: [], page: 1, pageSize: 50, total: 0 });
const noStats = (): WhaleStats => ({ weeklyBuyIn: null, totalAumTracked: null });

const objectsOf = (list: unknown[]) => list.filter(isPlainObject);

function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

function amountOr0(value: unknown): number {
  if (typeof value === "string" && value.trim() === "") return 0;
  const n = typeof value === "number" || typeof value === "string" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" && value !== "" ? value : fallback;
}

/** A body's payload: an envelope's `data` only when it succeeded; a bare body's `data` field. */
function payloadOf(body: unknown): unknown {
  if (!isPlainObject(body)) return undefined;
  if ("success" in body && body.success !== true) return undefined;
  return body.data;
}

/** The page inside a parsed transactions answer. */
export function toTransactionPage(body: unknown): TransactionPage {
  const data = payloadOf(body);
  if (Array.isArray(data)) {
    const rows = objectsOf(data);
    return { data: rows, page: 1, pageSize: rows.length, total: rows.length };
  }
  if (!isPlainObject(data)) return emptyPage();
  return {
    data: Array.isArray(data.data) ? objectsOf(data.data) : [],
    page: numberOr(data.page, 1),
    pageSize: numberOr(data.pageSize, 50),
    total: numberOr(data.total, 0),
  };
}

/** A field as part of an id: text and numbers as written, anything else (missing) as nothing. */
function idPart(value: unknown): string {
  return typeof value === "string" || typeof value === "number" ? String(value) : "";
}

function filingTime(trade: { filingDate: unknown }): number {
  const time = typeof trade.filingDate === "string" ? Date.parse(trade.filingDate) : NaN;
  return Number.isNaN(time) ? -Infinity : time;
}

/**
 * Insider trades from a parsed grouped answer: groups of `insiderTrades` under a `symbol` become
 * one flat list, newest filing first. Rows that are already flat trades pass through unchanged.
 */
export function flattenInsiderGroups(body: unknown, now: number = Date.now()): InsiderTrade[] {
  const data = payloadOf(body);
  let rows: Record<string, unknown>[] = [];
  if (Array.isArray(data)) rows = objectsOf(data);
  else if (isPlainObject(data) && Array.isArray(data.data)) rows = objectsOf(data.data);
  if (rows.length === 0) return [];

  const first = rows[0];
  if ("symbol" in first && "type" in first && first.shares !== undefined && !("insiderTrades" in first)) {
    return rows as unknown as InsiderTrade[];
  }

  const fallbackDate = new Date(now).toISOString();
  const trades: InsiderTrade[] = [];
  for (const group of rows) {
    if (!Array.isArray(group.insiderTrades)) continue;
    const symbol = String(group.symbol ?? "");
    for (const trade of objectsOf(group.insiderTrades)) {
      // The id comes from what the filing says, never from the defaults below: a trade without a
      // filing date would otherwise get a new id (the current time) on every read.
      const id = [symbol, idPart(trade.insiderName), idPart(trade.filingDate)].join("-");
      const entityName = textOr(trade.insiderName, "Unknown");
      const filingDate = textOr(trade.filingDate, fallbackDate);
      trades.push({
        id,
        symbol,
        entityName,
        position: textOr(trade.insiderTitle, "Insider"),
        type: textOr(trade.transactionType, "BUY"),
        shares: amountOr0(trade.shares),
        price: amountOr0(trade.priceUSD),
        totalValue: amountOr0(trade.valueUSD),
        filingDate,
        sourceUrl: textOr(trade.filingUrl, ""),
      });
    }
  }
  return trades.sort((a, b) => filingTime(b) - filingTime(a));
}

/** The statistics inside a parsed stats answer; `aumTracked` stands in for `totalAumTracked`. */
export function toWhaleStats(body: unknown): WhaleStats {
  const data = payloadOf(body);
  if (!isPlainObject(data)) return noStats();
  const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
  return {
    weeklyBuyIn: num(data.weeklyBuyIn),
    totalAumTracked: num(data.totalAumTracked) ?? num(data.aumTracked),
  };
}

export const whalesService = {
  async getTransactions(type: string = "ALL", limit: number = 50, page: number = 1): Promise<TransactionPage> {
    try {
      const query = new URLSearchParams({ type, limit: String(limit), page: String(page) });
      const response = await authFetch(`${WHALES_PATHS.transactions}?${query}`);
      if (!response.ok) return emptyPage();
      return toTransactionPage(await readJsonBody(response));
    } catch (failure) {
      console.error("[whalesService] Failed to fetch transactions:", failure);
      return emptyPage();
    }
  },

  /** Insider trades of the last `days` days, newest filing first. */
  async getSecGroupedTransactions(limit: number = 50, days: number = 30, max: number = 50): Promise<InsiderTrade[]> {
    try {
      const query = new URLSearchParams({ limit: String(limit), days: String(days), max: String(max) });
      const response = await authFetch(`${WHALES_PATHS.secGrouped}?${query}`);
      if (!response.ok) return [];
      return flattenInsiderGroups(await readJsonBody(response));
    } catch (failure) {
      console.error("[whalesService] Failed to fetch SEC grouped transactions:", failure);
      return [];
    }
  },

  async getStats(): Promise<WhaleStats> {
    try {
      const response = await authFetch(WHALES_PATHS.stats);
      if (!response.ok) return noStats();
      return toWhaleStats(await readJsonBody(response));
    } catch (failure) {
      console.error("[whalesService] Failed to fetch whale stats:", failure);
      return noStats();
    }
  },
};
