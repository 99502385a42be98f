// The stock detail page's own rules: which symbols it looks up, its price summary, the order and
// texts of its news and filings, and which links it opens. Pure functions, no React and no DOM.
import { isPlainObject } from "../../services/cacheEntry";
import type { Fundamentals } from "../../services/fundamentalsService";
import type { InsiderTransaction } from "../../services/insiderService";
import { displayLocale } from "../../services/locale";
import type { NewsItem } from "../../services/newsService";

/** How many filings the page asks for, and how many of each list it shows. */
export const FILINGS_LIMIT = 15;
export const NEWS_SHOWN = 15;
export const FILINGS_SHOWN = 10;

const MISSING = "—";

/**
 * True when `symbol` can name a stock: 1 to 20 letters, digits and the marks tickers use
 * ("BRK.B", "BTC-USD", "^GSPC", "EURUSD=X"). Anything else (spaces, slashes, "..", a very long
 * text) is not looked up at all: the page says "Stock not found".
 */
export function isPlausibleSymbol(symbol: string | undefined): symbol is string {
  return typeof symbol === "string" && /^[A-Za-z0-9^][A-Za-z0-9.\-^=_]{0,19}$/.test(symbol) && !symbol.includes("..");
}

/** The fields of the latest quote the page reads. */
export interface QuoteFigures {
  price?: number | null;
  change?: number | null;
  percentChange?: number | null;
}

export interface PriceSummary {
  /** US dollars. */
  price: number;
  /** The day's move: the quote's percent change, else its change, else 0. */
  change: number;
  isPositive: boolean;
  isNegative: boolean;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** A nested field of the fundamentals record (`priceStats.current`), or undefined. */
export function fundamentalsField(record: Fundamentals | null | undefined, group: string, field: string): unknown {
  const section = record?.[group];
  return isPlainObject(section) ? section[field] : undefined;
}

/** A figure of the fundamentals as a finite number, or null. */
export function fundamentalsNumber(record: Fundamentals | null | undefined, group: string, field: string): number | null {
  const value = fundamentalsField(record, group, field);
  return finite(value) ? value : null;
}

/** The quote's price, else the fundamentals' current price; null when neither is known. */
export function priceSummary(fundamentals: Fundamentals | null, quote: QuoteFigures | null): PriceSummary | null {
  const price = finite(quote?.price) ? quote.price : fundamentalsNumber(fundamentals, "priceStats", "current");
  if (price === null) return null;
  const change = finite(quote?.percentChange) ? quote.percentChange : finite(quote?.change) ? quote.change : 0;
  return { price, change, isPositive: change > 0, isNegative: change < 0 };
}

function timeOf(value: unknown): number {
  if (finite(value)) return value;
  if (typeof value !== "string") return 0;
  const time = Date.parse(value);
  return Number.isNaN(time) ? 0 : time;
}

/** The signals whose status is "ACTIVE" and whose symbol is `symbol`, ignoring case, in list order. */
export function activeSignalsOf<T extends { status?: unknown; symbol?: unknown }>(signals: readonly T[], symbol: string): T[] {
  const upper = symbol.toUpperCase();
  return signals.filter((s) => s.status === "ACTIVE" && typeof s.symbol === "string" && s.symbol.toUpperCase() === upper);
}

/** A copy of `news`, newest first; an unreadable time counts as 0 (the oldest). */
export function newsNewestFirst(news: readonly NewsItem[]): NewsItem[] {
  return [...news].sort((a, b) => timeOf(b.publishedAt) - timeOf(a.publishedAt));
}

/** A copy of `filings`, newest first by filing date, else transaction date (unreadable as 0). */
export function filingsNewestFirst(filings: readonly InsiderTransaction[]): InsiderTransaction[] {
  const when = (f: InsiderTransaction) => timeOf(f.filingDate ?? f.transactionDate);
  return [...filings].sort((a, b) => when(b) - when(a));
}

/**
 * How long ago a news item appeared: "45m ago", "1h ago", "6d ago", "1w ago", and from four weeks on
 * its date in the locale's short form. A time in the future reads as "0m ago"; "—" when unreadable.
 */
export function getRelativeTime(publishedAt: unknown, now: number = Date.now()): string {
  const time = typeof publishedAt === "string" ? Date.parse(publishedAt) : finite(publishedAt) ? publishedAt : NaN;
  if (Number.isNaN(time)) return MISSING;
  const minutes = Math.max(0, Math.trunc((now - time) / 60_000));
  const hours = Math.trunc(minutes / 60);
  const days = Math.trunc(hours / 24);
  const weeks = Math.trunc(days / 7);
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days < 7) return `${days}d ago`;
  if (weeks < 4) return `${weeks}w ago`;
  return new Date(time).toLocaleDateString(displayLocale());
}

/** "JOHN Q. PUBLIC" → "John Q. Public"; empty when missing. */
export function insiderDisplayName(name: unknown): string {
  if (typeof name !== "string") return "";
  return name.toLowerCase().replace(/(^|\s)(\S)/g, (_m, space: string, letter: string) => space + letter.toUpperCase());
}

export type FilingDirection = "up" | "down" | "none";

/** The arrow side and amount of a filing's change: above 0 up, below 0 down (absolute), else none and 0. */
export function filingChange(change: unknown): { direction: FilingDirection; amount: number } {
  if (!finite(change) || change === 0) return { direction: "none", amount: 0 };
  return change > 0 ? { direction: "up", amount: change } : { direction: "down", amount: -change };
}

/**
 * The address to open for a link from the backend, or null when it must stay plain text: only
 * addresses that parse as http or https qualify, so a "javascript:" or "data:" link can never run
 * inside the app.
 */
export function externalLinkUrl(url: unknown): string | null {
  if (typeof url !== "string" || url.trim() === "") return null;
  try {
    const parsed = new URL(url.trim());
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}
