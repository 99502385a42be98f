// The risk assessment's form rules and money fields, without React: which inputs may be sent, the
// messages for those that may not, and how amounts follow the display currency.
import { displayLocale } from "../../services/locale";
import type { RateMap } from "../../services/money";

export type Direction = "Buy" | "Sell" | "Hold";
export type Tolerance = "low" | "medium" | "high";

export interface RiskInputs {
  symbol: string;
  capital: string;
  entry: string;
  target: string;
  stop: string;
  direction: Direction;
}

export type RiskField = "symbol" | "capital" | "entry" | "target" | "stop";
export type RiskMessages = Partial<Record<RiskField, string>>;

/** A field's number, or null when it is empty or not a number. */
export function readAmount(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** Whether "Assess Risk" may be pressed (the page adds: no request of its own running). */
export function canAssess({ symbol, capital, entry, target, stop, direction }: RiskInputs): boolean {
  const amounts = [capital, entry, target, stop].map(readAmount);
  if (symbol.trim() === "" || amounts.some((n) => n === null || n <= 0)) return false;
  const [, e, t, s] = amounts as number[];
  if (direction === "Buy") return e < t && s < e;
  if (direction === "Sell") return e > t && s > e;
  return true;
}

/** The message of every field that may not be sent; a later rule for a field replaces an earlier one. */
export function validateRisk({ symbol, capital, entry, target, stop, direction }: RiskInputs): RiskMessages {
  const messages: RiskMessages = {};
  const trimmed = symbol.trim();
  if (trimmed === "") messages.symbol = "Symbol is required";
  else if (trimmed.length > 10) messages.symbol = "Symbol too long (max 10 characters)";

  const c = readAmount(capital);
  if (capital.trim() === "") messages.capital = "Account capital is required";
  else if (c === null || c <= 0) messages.capital = "Account capital must be greater than 0";
  else if (c > 1_000_000_000) messages.capital = "Account capital seems too high";

  const e = readAmount(entry);
  if (entry.trim() === "") messages.entry = "Entry price is required";
  else if (e === null || e <= 0) messages.entry = "Entry price must be greater than 0";
  else if (e > 1_000_000) messages.entry = "Entry price seems too high";

  const t = readAmount(target);
  if (target.trim() === "") messages.target = "Target price is required";
  else if (t === null || t <= 0) messages.target = "Target price must be greater than 0";

  const s = readAmount(stop);
  if (stop.trim() === "") messages.stop = "Stop loss is required";
  else if (s === null || s <= 0) messages.stop = "Stop loss must be greater than 0";

  if (e !== null && t !== null && s !== null) {
    if (direction === "Buy" && e >= t) messages.target = "Target must be greater than entry";
    if (direction === "Buy" && s >= e) messages.stop = "Stop loss must be less than entry";
    if (direction === "Sell" && e <= t) messages.target = "Target must be less than entry";
    if (direction === "Sell" && s <= e) messages.stop = "Stop loss must be greater than entry";
    if (s === e) messages.stop = "Stop loss cannot equal entry";
    if (t === e) messages.target = "Target cannot equal entry";
    if (Math.abs(e - s) > e / 2) messages.stop = "Stop loss too far (>50%)";
  }
  return messages;
}

/** Grouped digits and at most two decimals in the user's locale ("1,234.5"). */
export function formatNumber(value: number): string {
  try {
    return new Intl.NumberFormat(displayLocale(), { maximumFractionDigits: 2 }).format(value);
  } catch {
    return String(Math.round(value * 100) / 100);
  }
}

export const round = (value: number, decimals: number) => {
  const factor = 10 ** decimals;
  return Math.round(value * factor) / factor;
};

/** Units of `currency` per US dollar; a missing rate, or no rates at all, counts as 1. */
export function rateOf(rates: RateMap | null, currency: string): number {
  const rate = rates?.[currency];
  return typeof rate === "number" && Number.isFinite(rate) ? rate : 1;
}

/**
 * An amount the page shows in the display currency, with the same amount in US dollars when it is
 * known, so that a change of currency converts from dollars instead of compounding roundings.
 */
export interface MoneyField {
  text: string;
  usd: number | null;
}

export const EMPTY_MONEY: MoneyField = { text: "", usd: null };

/** An amount in US dollars, shown in `currency` to two decimals. */
export function moneyFromUsd(usd: number, currency: string, rates: RateMap | null): MoneyField {
  return { text: String(round(usd * rateOf(rates, currency), 2)), usd };
}

/**
 * An amount typed in `currency`: kept as typed, with its dollar value to six decimals; an emptied
 * field has none, and so has one typed under a rate that is not above 0.
 */
export function moneyFromTyped(text: string, currency: string, rates: RateMap | null): MoneyField {
  const amount = readAmount(text);
  if (amount === null) return { text, usd: null };
  const rate = rateOf(rates, currency);
  return { text, usd: rate > 0 ? round(amount / rate, 6) : null };
}

/**
 * The field after the display currency changed from `previous` to `next`: from its dollar value
 * when known; else, when it holds a number and the rates are known, through dollars at the rates
 * of both currencies (the dollar value is then remembered); else as it was.
 */
export function moneyAfterCurrencyChange(field: MoneyField, previous: string, next: string, rates: RateMap | null): MoneyField {
  if (field.usd !== null) return moneyFromUsd(field.usd, next, rates);
  const amount = readAmount(field.text);
  if (amount === null || rates === null) return field;
  const previousRate = rateOf(rates, previous);
  if (previousRate <= 0) return field;
  return moneyFromUsd(amount / previousRate, next, rates);
}

/**
 * A price quoted in `quoteCurrency`, in `displayCurrency` to two decimals: converted through US
 * dollars when the two differ and the quote's rate is known and above 0.
 */
export function priceInDisplayCurrency(price: number, quoteCurrency: string, displayCurrency: string, rates: RateMap | null): number {
  let value = price;
  const quoteRate = rates?.[quoteCurrency];
  if (quoteCurrency !== displayCurrency && typeof quoteRate === "number" && quoteRate > 0) {
    value = price / quoteRate;
    const displayRate = rates?.[displayCurrency];
    if (typeof displayRate === "number" && displayRate > 0) value *= displayRate;
  }
  return round(value, 2);
}
