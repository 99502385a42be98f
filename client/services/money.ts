// Money display: every amount is held in US dollars and converted only for display. Pure
// functions, no React and no DOM, so every screen and test shares one set of rules.
import { FALLBACK_LOCALE } from "./locale";

export const CURRENCIES = ["USD", "INR", "EUR", "JPY", "GBP"] as const;
export type CurrencyCode = (typeof CURRENCIES)[number];

export const DEFAULT_CURRENCY: CurrencyCode = "INR";

export const SYMBOLS: Record<CurrencyCode, string> = {
  USD: "$",
  INR: "₹",
  EUR: "€",
  JPY: "¥",
  GBP: "£",
};

/** Units of each currency per US dollar. */
export type RateMap = Record<string, number>;

/** The rates in use before any are known: every currency at 1, so amounts show unconverted. */
export const DEFAULT_RATES: Readonly<RateMap> = Object.freeze({ USD: 1, INR: 1, EUR: 1, JPY: 1, GBP: 1 });

export function isCurrencyCode(value: unknown): value is CurrencyCode {
  return typeof value === "string" && (CURRENCIES as readonly string[]).includes(value);
}

export interface FormatCurrencyOptions {
  notation?: "standard" | "compact";
  minimumFractionDigits?: number;
  maximumFractionDigits?: number;
  /** Put "+" in front of positive amounts. */
  showSign?: boolean;
}

const MISSING = "—";

function rateOf(rates: RateMap | null | undefined, currency: CurrencyCode): number {
  const rate = rates?.[currency];
  return typeof rate === "number" && Number.isFinite(rate) ? rate : 1;
}

/** `amountUsd` in `currency`; 0 for an amount that is not a finite number. */
export function convertAmount(amountUsd: number, currency: CurrencyCode, rates: RateMap | null | undefined): number {
  if (typeof amountUsd !== "number" || !Number.isFinite(amountUsd)) return 0;
  return amountUsd * rateOf(rates, currency);
}

function digits(option: number | undefined, fallback: number): number {
  const value = typeof option === "number" && Number.isFinite(option) ? Math.trunc(option) : fallback;
  return Math.min(20, Math.max(0, value));
}

/** The decimals a format uses: JPY has none by default, compact notation at least one (none for JPY). */
export function fractionDigits(currency: CurrencyCode, options: FormatCurrencyOptions = {}): { min: number; max: number } {
  const standard = currency === "JPY" ? 0 : 2;
  const compactMin = currency === "JPY" ? 0 : 1;
  const min = digits(options.minimumFractionDigits, options.notation === "compact" ? compactMin : standard);
  const max = digits(options.maximumFractionDigits, standard);
  return { min, max: Math.max(min, max) };
}

// Building a number format costs far more than using one, and long lists format hundreds of
// amounts per update: each format is built once and kept.
const formats = new Map<string, Intl.NumberFormat>();
function currencyFormat(currency: CurrencyCode, notation: "compact" | "standard", min: number, max: number): Intl.NumberFormat {
  const key = `${currency}|${notation}|${min}|${max}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(FALLBACK_LOCALE, { style: "currency", currency, notation, minimumFractionDigits: min, maximumFractionDigits: max });
    formats.set(key, format);
  }
  return format;
}

/**
 * `amountUsd` converted to `currency` and written in US English conventions ("$1,234.50",
 * "¥185,175", "$1.23M"); "—" for an amount that is not a finite number.
 */
export function formatMoney(
  amountUsd: number,
  currency: CurrencyCode,
  rates: RateMap | null | undefined,
  options: FormatCurrencyOptions = {},
): string {
  if (typeof amountUsd !== "number" || !Number.isFinite(amountUsd)) return MISSING;
  const amount = convertAmount(amountUsd, currency, rates);
  // A rate large enough to overflow leaves no amount to show.
  if (!Number.isFinite(amount)) return MISSING;
  const { min, max } = fractionDigits(currency, options);
  let text: string;
  try {
    text = currencyFormat(currency, options.notation === "compact" ? "compact" : "standard", min, max).format(amount);
  } catch {
    // An engine without currency formatting still gets a readable amount.
    text = `${amount < 0 ? "-" : ""}${SYMBOLS[currency]}${Math.abs(amount).toFixed(max)}`;
  }
  return options.showSign && amount > 0 ? `+${text}` : text;
}
