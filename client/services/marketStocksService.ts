// The stock list of "/api/market/stocks": quotes of the covered stocks, cached in local storage
// for one hour. Records pass through as the backend gives them, so further fields travel along.
import { authFetch } from "./authFetch";
import { freshElseFetched, isPlainObject, isStale, readCacheEntry, readJsonBody, writeCacheEntry } from "./cacheEntry";
import { LOCAL_KEYS } from "./storage";

export const STOCKS_PATH = "/api/market/stocks";
export const STOCKS_LIFETIME_MS = 60 * 60 * 1000;

/** A stock quote shared by the stock list, single-stock lookups and search results. */
export interface StockRecord {
  symbol: string;
  name?: string;
  /** Last price in `currency`; the list screens treat every price as US dollars. */
  price: number;
  change?: number;
  percentChange?: number;
  /** Millions of US dollars. */
  marketCap?: number | null;
  /** ISO currency code of `price`; "USD" when absent. */
  currency?: string;
  provider?: string;
  /** ISO-8601 time of the quote. */
  timestamp?: string;
  [field: string]: unknown;
}

export interface StocksCacheEntry {
  stocks: StockRecord[];
  fetchedAt: number;
}

/** The day's move in percent: `percentChange`, else `change`, else 0. */
export function dayMove(stock: { percentChange?: unknown; change?: unknown }): number {
  for (const value of [stock.percentChange, stock.change]) {
    if (typeof value === "number" && Number.isFinite(value)) return value;
  }
  return 0;
}

function isStockList(value: unknown): value is StockRecord[] {
  return Array.isArray(value) && value.every(isPlainObject);
}

/**
 * The stock list inside a parsed body. An envelope gives its `data` when `success` is true and
 * `data` is a list; a bare body gives itself when a list, else its `stocks` list; else null.
 * Elements that are not objects are dropped so that no lookup trips over them.
 */
export function unwrapStocksResponse(body: unknown): StockRecord[] | null {
  if (typeof body !== "object" || body === null) return null;
  let list: unknown;
  if (!Array.isArray(body) && "success" in body) {
    const envelope = body as { success?: unknown; data?: unknown };
    list = envelope.success === true && Array.isArray(envelope.data) ? envelope.data : null;
  } else if (Array.isArray(body)) {
    list = body;
  } else {
    const stocks = (body as { stocks?: unknown }).stocks;
    list = Array.isArray(stocks) ? stocks : null;
  }
  return Array.isArray(list) ? (list.filter(isPlainObject) as StockRecord[]) : null;
}

function sameSymbol(record: StockRecord, upper: string): boolean {
  return typeof record.symbol === "string" && record.symbol.toUpperCase() === upper;
}

async function requestStocks(): Promise<StockRecord[] | null> {
  try {
    const response = await authFetch(STOCKS_PATH);
    if (!response.ok) return null;
    return unwrapStocksResponse(await readJsonBody(response));
  } catch (failure) {
    console.error("[marketStocksService] fetchStocks error:", failure);
    return null;
  }
}

// The list request under way, shared by every caller that asks while it runs (the dashboard's top
// stocks and heatmap ask at the same moment when the cache is old).
let stocksInFlight: Promise<StockRecord[] | null> | null = null;

export const marketStocksService = {
  /** The whole list from the backend, or null. Callers during one request share its answer. */
  fetchStocks(): Promise<StockRecord[] | null> {
    if (!stocksInFlight) {
      stocksInFlight = requestStocks().finally(() => {
        stocksInFlight = null;
      });
    }
    return stocksInFlight;
  },

  getCachedStocks(): StocksCacheEntry | null {
    const entry = readCacheEntry(LOCAL_KEYS.marketStocks, "stocks", isStockList);
    return entry && { stocks: entry.data, fetchedAt: entry.fetchedAt };
  },

  /** Stores the list stamped with now; a full storage drops the write. */
  setCachedStocks(stocks: StockRecord[]): void {
    writeCacheEntry(LOCAL_KEYS.marketStocks, "stocks", stocks);
  },

  isCacheStale(entry: StocksCacheEntry | null | undefined, now: number = Date.now()): boolean {
    return isStale(entry, STOCKS_LIFETIME_MS, now);
  },

  /** The fresh cached list; else a fetched list (an empty one counts); else the stale cached list; else null. */
  async getStocks(): Promise<StockRecord[] | null> {
    const cached = marketStocksService.getCachedStocks();
    return freshElseFetched(
      cached?.stocks ?? null,
      !marketStocksService.isCacheStale(cached),
      () => marketStocksService.fetchStocks(),
      (stocks) => marketStocksService.setCachedStocks(stocks),
    );
  },

  /**
   * One stock by symbol (any case): from the cached list whatever its age, else from a freshly
   * fetched list, else from the single-symbol path (the answer then joins the cached list).
   */
  async getStock(symbol: string): Promise<StockRecord | null> {
    try {
      const upper = String(symbol).toUpperCase();
      const cached = marketStocksService.getCachedStocks();
      const fromCache = cached?.stocks.find((record) => sameSymbol(record, upper));
      if (fromCache) return fromCache;

      const list = await marketStocksService.fetchStocks();
      if (list) {
        marketStocksService.setCachedStocks(list);
        const fromList = list.find((record) => sameSymbol(record, upper));
        if (fromList) return fromList;
      }

      try {
        const response = await authFetch(`${STOCKS_PATH}/${encodeURIComponent(upper)}`);
        if (!response.ok) return null;
        const single = unwrapStocksResponse(await readJsonBody(response));
        if (!single || single.length === 0) return null;
        const record = single[0];
        // Read the cache again: other requests may have renewed it meanwhile.
        const current = marketStocksService.getCachedStocks();
        const others = current ? current.stocks.filter((stock) => !sameSymbol(stock, upper)) : [];
        marketStocksService.setCachedStocks([...others, record]);
        return record;
      } catch (failure) {
        console.error("[marketStocksService] single-symbol fetch failed:", failure);
        return null;
      }
    } catch (failure) {
      console.error("[marketStocksService] getStock error:", failure);
      return null;
    }
  },
};
