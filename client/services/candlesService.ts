// Price candles for charts and sparklines, kept in memory for the page's life so hover cards,
// dashboard cards and charts never ask for the same series twice. Only non-empty results are
// kept: a failed or empty answer is asked for again at the next use.
import { authFetch } from "./authFetch";
import { isPlainObject } from "./cacheEntry";

export const CANDLES_PATH = "/api/market/candles/";
export const DEFAULT_TIMEFRAME = "1M";
export const TIMEFRAMES = ["1D", "5D", "1M", "3M", "6M", "YTD", "1Y", "5Y", "MAX"] as const;
export type Timeframe = (typeof TIMEFRAMES)[number];

export interface Candle {
  /** Start of the bar, ms since the epoch. */
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume?: number;
}

interface ColumnBlock {
  t: unknown;
  o: unknown;
  h: unknown;
  l: unknown;
  c: unknown;
  v?: unknown;
}

const cache = new Map<string, Candle[]>();
// Requests under way, so that callers asking at the same moment share one request.
const pending = new Map<string, Promise<Candle[]>>();

export function candleCacheKey(symbol: string, timeframe: string): string {
  return `${symbol.toUpperCase()}_${timeframe}`;
}

/**
 * The candles of a parsed candle answer (envelope or bare column block), or an empty list with
 * the reason logged. `t` rules the number of candles; a shorter column leaves later candles
 * without that value.
 */
export function parseCandles(body: unknown): Candle[] {
  let block: unknown = null;
  if (isPlainObject(body) && "success" in body) {
    if (body.success !== true || body.data === undefined || body.data === null) {
      console.error("[candlesService] API returned failure:", body.error);
      return [];
    }
    block = body.data;
  } else if (isPlainObject(body) && body.s === "ok") {
    block = body;
  }
  if (!isPlainObject(block)) {
    console.error("[candlesService] No candle data in response");
    return [];
  }
  const { t, o, h, l, c, v } = block as unknown as ColumnBlock;
  if (![t, o, h, l, c].every(Array.isArray)) {
    console.error("[candlesService] Invalid candle structure — missing arrays", {
      has_t: Array.isArray(t),
      has_o: Array.isArray(o),
      has_h: Array.isArray(h),
      has_l: Array.isArray(l),
      has_c: Array.isArray(c),
    });
    return [];
  }
  const times = t as number[];
  if (times.length === 0) {
    console.error("[candlesService] Candle arrays are empty");
    return [];
  }
  const volumes = Array.isArray(v) ? (v as number[]) : null;
  return times.map((seconds, i) => {
    const candle = {
      time: seconds * 1000,
      open: (o as number[])[i],
      high: (h as number[])[i],
      low: (l as number[])[i],
      close: (c as number[])[i],
    } as Candle;
    if (volumes) candle.volume = volumes[i];
    return candle;
  });
}

async function requestCandles(upper: string, timeframe: string): Promise<Candle[]> {
  try {
    const response = await authFetch(
      `${CANDLES_PATH}${encodeURIComponent(upper)}?timeframe=${encodeURIComponent(timeframe)}`,
    );
    if (!response.ok) {
      console.error("[candlesService] Failed HTTP response:", response.status, response.statusText);
      return [];
    }
    const text = await response.text();
    if (text.trim() === "") {
      console.error("[candlesService] Empty response body");
      return [];
    }
    let body: unknown;
    try {
      body = JSON.parse(text);
    } catch (failure) {
      console.error("[candlesService] Parse error:", failure);
      return [];
    }
    return parseCandles(body);
  } catch (failure) {
    console.error("[candlesService] Unexpected error:", failure);
    return [];
  }
}

export const candlesService = {
  /** The candles of `symbol` (any case) over `timeframe`, oldest first; an empty list on any problem. */
  async getCandles(symbol: string, timeframe: string = DEFAULT_TIMEFRAME): Promise<Candle[]> {
    const upper = String(symbol).toUpperCase();
    const key = candleCacheKey(upper, timeframe);
    const cached = cache.get(key);
    if (cached) return cached;
    const underway = pending.get(key);
    if (underway) return underway;

    const request = requestCandles(upper, timeframe).then((candles) => {
      if (candles.length > 0) cache.set(key, candles);
      return candles;
    });
    pending.set(key, request);
    try {
      return await request;
    } finally {
      pending.delete(key);
    }
  },

  /** Forgets every kept series (the next use asks the backend again). */
  clearCache(): void {
    cache.clear();
  },
};
