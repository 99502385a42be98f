// What other pages hand to an analysis page when they open it for a stock (the navigation state).
import { isPlainObject } from "../../services/cacheEntry";

/** The state's `symbol`, upper-cased, or null when it has none. */
export function stateSymbol(state: unknown): string | null {
  if (!isPlainObject(state) || typeof state.symbol !== "string") return null;
  const symbol = state.symbol.trim().toUpperCase();
  return symbol === "" ? null : symbol;
}

/** The state's `entryPrice` (US dollars) when it is a finite number, else null. */
export function stateEntryPrice(state: unknown): number | null {
  if (!isPlainObject(state)) return null;
  const { entryPrice } = state;
  return typeof entryPrice === "number" && Number.isFinite(entryPrice) ? entryPrice : null;
}
