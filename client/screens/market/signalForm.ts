// The rules of the signal creation dialog, apart from its screen: the symbol pattern, the step-2
// validation, price conversion between currencies and the CallInput it hands to its caller.
// Prices are typed in the display currency and always leave in US dollars.
import { DEFAULT_PORTFOLIO_ID, type CallInput, type CallType, type TimeHorizon } from "../../services/callsService";
import type { RateMap } from "../../services/money";

export type SignalMode = "signal" | "position";
export type TypeLabel = "Buy" | "Sell" | "Hold";
export type HorizonLabel = "Short" | "Medium" | "Long";

export const TYPE_LABELS: TypeLabel[] = ["Buy", "Sell", "Hold"];
export const HORIZON_LABELS: HorizonLabel[] = ["Short", "Medium", "Long"];

const CALL_TYPES: Record<TypeLabel, CallType> = { Buy: "BUY", Sell: "SELL", Hold: "HOLD" };
const HORIZONS: Record<HorizonLabel, TimeHorizon> = { Short: "SHORT", Medium: "MEDIUM", Long: "LONG" };

export const SYMBOL_MAX_LENGTH = 10;
export const REASONING_MAX_LENGTH = 300;

/** What the form holds, every field as typed. */
export interface SignalFormFields {
  symbol: string;
  type: TypeLabel;
  horizon: HorizonLabel;
  entry: string;
  target: string;
  stop: string;
  quantity: string;
  reasoning: string;
  portfolioId: string;
}

export const INITIAL_FIELDS: SignalFormFields = {
  symbol: "",
  type: "Buy",
  horizon: "Medium",
  entry: "",
  target: "",
  stop: "",
  quantity: "1",
  reasoning: "",
  portfolioId: "",
};

export function stepCount(mode: SignalMode): number {
  return mode === "signal" ? 3 : 2;
}

/** A symbol worth asking the market about: 1 to 10 capital letters A to Z. */
export function isCheckableSymbol(symbol: string): boolean {
  return /^[A-Z]{1,10}$/.test(symbol.trim());
}

/** A field read as a decimal number; empty text is no number. */
export function readDecimal(text: string): number {
  return Number.parseFloat(text);
}

/** The first rule of step 2 that the fields break, or null when they pass. */
export function validatePrices(fields: Pick<SignalFormFields, "type" | "entry" | "target" | "stop" | "quantity">, mode: SignalMode): string | null {
  const entry = readDecimal(fields.entry);
  if (Number.isNaN(entry) || entry <= 0) return "Invalid entry price";
  if (mode === "signal") {
    const target = readDecimal(fields.target);
    const stop = readDecimal(fields.stop);
    if (Number.isNaN(target) || Number.isNaN(stop)) return "Target and stop loss required";
    if (target <= 0 || stop <= 0) return "Must be greater than zero";
    if (fields.type === "Buy") {
      if (target <= entry) return "Target must be above entry";
      if (stop >= entry) return "Stop must be below entry";
    } else if (fields.type === "Sell") {
      if (target >= entry) return "Target must be below entry";
      if (stop <= entry) return "Stop must be above entry";
    }
  }
  // An empty or 0 quantity becomes 1; a negative one would turn every result upside down.
  if (readDecimal(fields.quantity) < 0) return "Quantity must be above zero";
  return null;
}

/** The quantity handed on: the field as a number, 1 when that gives 0 or no number. */
export function quantityOf(text: string): number {
  const quantity = readDecimal(text);
  return Number.isNaN(quantity) || quantity === 0 ? 1 : quantity;
}

function usableRate(rates: RateMap | null | undefined, currency: string): number | null {
  const rate = rates?.[currency];
  return typeof rate === "number" && Number.isFinite(rate) && rate > 0 ? rate : null;
}

/**
 * A price quoted in `currency` in the display currency: converted only when the two differ and the
 * rates hold a rate above 0 for `currency` (a missing display rate counts as 1).
 */
export function priceInDisplayCurrency(price: number, currency: string | undefined, display: string, rates: RateMap | null | undefined): number {
  const from = (currency || "USD").toUpperCase();
  if (from === display) return price;
  const fromRate = usableRate(rates, from);
  if (fromRate === null) return price;
  return (price / fromRate) * (usableRate(rates, display) ?? 1);
}

/**
 * The rate that turns display-currency prices into US dollars (divide by it): 1 for US dollars,
 * the display currency's rate when usable, else null (the prices cannot be converted).
 */
export function displayToUsdRate(display: string, rates: RateMap | null | undefined): number | null {
  if (display === "USD") return 1;
  return usableRate(rates, display);
}

/** The CallInput of the filled form, with prices divided by `toUsdRate`. */
export function buildCallInput(fields: SignalFormFields, toUsdRate: number): CallInput {
  return {
    symbol: fields.symbol,
    callType: CALL_TYPES[fields.type],
    entryPrice: readDecimal(fields.entry) / toUsdRate,
    targetPrice: readDecimal(fields.target) / toUsdRate,
    stopLoss: readDecimal(fields.stop) / toUsdRate,
    timeHorizon: HORIZONS[fields.horizon],
    reasoning: fields.reasoning || "",
    quantity: quantityOf(fields.quantity),
    portfolioId: fields.portfolioId || DEFAULT_PORTFOLIO_ID,
  };
}
