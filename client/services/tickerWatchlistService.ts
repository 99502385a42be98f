// The ticker watchlist: quotes of 25 large stocks for the scrolling ticker, cached in local
// storage for 60 seconds. Never answers null: the ticker shows nothing rather than breaking.
import { authFetch } from "./authFetch";
import { freshElseFetched, isPlainObject, isStale, readCacheEntry, readJsonBody, writeCacheEntry } from "./cacheEntry";
import { STOCKS_PATH } from "./marketStocksService";
import { LOCAL_KEYS } from "./storage";

export const WATCHLIST_LIFETIME_MS = 60 * 1000;

export const WATCHLIST_SYMBOLS = [
  "AAPL", "MSFT", "NVDA", "GOOGL", "AMZN", "META", "TSLA", "AVGO", "JPM", "GS", "BAC", "V", "MA",
  "WMT", "COST", "KO", "PEP", "NFLX", "BRK.B", "XOM", "CVX", "JNJ", "UNH", "GE", "AMD",
] as const;

const WATCHLIST = new Set<string>(WATCHLIST_SYMBOLS);

/** One ticker quote. */
export interface WatchlistEntry {
  symbol: string;
  name?: unknown;
  price: number;
  percentChange?: number;
  change?: number;
}

export interface WatchlistCacheEntry {
  stocks: WatchlistEntry[];
  fetchedAt: number;
}

function finiteNumber(value: unknown): number | undefined {
  if (value === null || value === undefined || typeof value === "boolean") return undefined;
  if (typeof value === "string" && value.trim() === "") return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
}

/**
 * A watchlist entry from one element of the backend's answer, or undefined when the element is
 * not a quote of one of the 25 symbols (compared exactly: "aapl" is not "AAPL").
 */
export function normalizeStock(element: unknown): WatchlistEntry | undefined {
  if (!isPlainObject(element)) return undefined;
  const { symbol } = element;
  if (typeof symbol !== "string" || !WATCHLIST.has(symbol)) return undefined;
  const entry: WatchlistEntry = { symbol, name: element.name, price: finiteNumber(element.price) ?? 0 };
  const percent = finiteNumber(element.percentChange);
  const change = finiteNumber(element.change);
  // The change stands in for the percentage only when the percentage is not given at all.
  const percentAbsent = element.percentChange === undefined || element.percentChange === null;
  if (percent !== undefined) entry.percentChange = percent;
  else if (percentAbsent && change !== undefined) entry.percentChange = change;
  if (change !== undefined) entry.change = change;
  return entry;
}

const isOptionalNumber = (value: unknown) => value === undefined || value === null || typeof value === "number";

/**
 * A cached list as `normalizeStock` writes it. The ticker does arithmetic on the moves, so an entry
 * whose price or move is not a number (another program's JSON) makes the whole entry no cache.
 */
function isWatchlist(value: unknown): value is WatchlistEntry[] {
  return (
    Array.isArray(value) &&
    value.every(
      (entry) =>
        isPlainObject(entry) &&
        typeof entry.symbol === "string" &&
        typeof entry.price === "number" &&
        isOptionalNumber(entry.percentChange) &&
        isOptionalNumber(entry.change),
    )
  );
}

/** The list inside a watchlist answer, or null for a failure envelope. */
function watchlistElements(body: unknown): unknown[] | null {
  if (isPlainObject(body) && "success" in body) {
    if (body.success !== true || body.data === undefined || body.data === null) return null;
    return Array.isArray(body.data) ? body.data : [];
  }
  return Array.isArray(body) ? body : [];
}

export const tickerWatchlistService = {
  /** The 25 quotes from the backend in its order, or null when none usable arrived. */
  async fetchWatchlist(): Promise<WatchlistEntry[] | null> {
    try {
      // Sent as written: the dot of "BRK.B" and the commas go out unencoded.
      const response = await authFetch(`${STOCKS_PATH}?symbols=${WATCHLIST_SYMBOLS.join(",")}`);
      if (!response.ok) return null;
      const elements = watchlistElements(await readJsonBody(response));
      if (!elements) return null;
      const entries = elements.map(normalizeStock).filter((entry): entry is WatchlistEntry => entry !== undefined);
      return entries.length > 0 ? entries : null;
    } catch (failure) {
      console.error("[tickerWatchlistService] fetchWatchlist error:", failure);
      return null;
    }
  },

  getCachedWatchlist(): WatchlistCacheEntry | null {
    const entry = readCacheEntry(LOCAL_KEYS.tickerWatchlist, "stocks", isWatchlist);
    return entry && { stocks: entry.data, fetchedAt: entry.fetchedAt };
  },

  setCachedWatchlist(stocks: WatchlistEntry[]): void {
    writeCacheEntry(LOCAL_KEYS.tickerWatchlist, "stocks", stocks);
  },

  isCacheStale(entry: WatchlistCacheEntry | null | undefined, now: number = Date.now()): boolean {
    return isStale(entry, WATCHLIST_LIFETIME_MS, now);
  },

  /** The fresh cached list; else a fetched non-empty list (cached); else the stale cached list; else []. */
  async getWatchlist(): Promise<WatchlistEntry[]> {
    const cached = tickerWatchlistService.getCachedWatchlist();
    const stocks = await freshElseFetched(
      cached?.stocks ?? null,
      !tickerWatchlistService.isCacheStale(cached),
      () => tickerWatchlistService.fetchWatchlist(),
      (fetched) => tickerWatchlistService.setCachedWatchlist(fetched),
    );
    return stocks ?? [];
  },
};
