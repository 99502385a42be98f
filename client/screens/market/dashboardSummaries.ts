// The data behind the dashboard's summary cards: the top AI pick, the market regime, the
// institutional flow and the macro yields. No React here; every request goes through authFetch.
import { authFetch } from "../../services/authFetch";
import { isPlainObject, readJsonBody, readNumber } from "../../services/cacheEntry";
import { whalesService, type WhaleStats } from "../../services/whalesService";

export const SUMMARY_PATHS = {
  topPick: "/api/ai/signals/top",
  regime: "/api/ai/regime/latest",
  macro: "/api/ai/macro",
} as const;

export interface TopPick {
  symbol: string;
  bias: string;
}

export interface RegimeSummary {
  regime: string;
  confidence?: number | string;
}

export interface MacroEntry {
  symbol: string;
  price: number;
}

/**
 * The `data` of an OK answer, or undefined (a status that is not OK, an envelope that failed).
 * A request that gets no answer, or an answer that is not JSON, fails.
 */
async function dataOf(path: string): Promise<unknown> {
  const response = await authFetch(path);
  if (!response.ok) return undefined;
  const body = await readJsonBody(response);
  if (!isPlainObject(body) || body.success === false) return undefined;
  return body.data;
}

/** The top AI pick, or null when there is none or the request fails (silently). */
export async function fetchTopPick(): Promise<TopPick | null> {
  try {
    const data = await dataOf(SUMMARY_PATHS.topPick);
    if (!isPlainObject(data) || typeof data.symbol !== "string" || data.symbol.trim() === "") return null;
    return { symbol: data.symbol, bias: typeof data.bias === "string" && data.bias !== "" ? data.bias : "Neutral" };
  } catch {
    return null;
  }
}

function toRegime(data: unknown): RegimeSummary | null {
  if (!isPlainObject(data) || typeof data.regime !== "string" || data.regime === "") return null;
  const { confidence } = data;
  const usable = (typeof confidence === "number" && Number.isFinite(confidence)) || (typeof confidence === "string" && confidence !== "");
  return usable ? { regime: data.regime, confidence: confidence as number | string } : { regime: data.regime };
}

function toMacro(data: unknown): MacroEntry[] {
  if (!Array.isArray(data)) return [];
  return data.flatMap((entry) => {
    if (!isPlainObject(entry) || typeof entry.symbol !== "string" || entry.symbol === "") return [];
    const price = readNumber(entry.price);
    return price === null ? [] : [{ symbol: entry.symbol, price }];
  });
}

export interface ModuleSummaryListener {
  stats(stats: WhaleStats): void;
  regime(regime: RegimeSummary): void;
  macro(entries: MacroEntry[]): void;
}

/**
 * Institutional statistics, then the regime, then the macro list, one after the other; each is
 * told to `listener` as it arrives. A failure stops the sequence and is logged.
 */
export async function loadModuleSummaries(listener: ModuleSummaryListener): Promise<void> {
  try {
    listener.stats(await whalesService.getStats());
    const regime = toRegime(await dataOf(SUMMARY_PATHS.regime));
    if (regime) listener.regime(regime);
    listener.macro(toMacro(await dataOf(SUMMARY_PATHS.macro)));
  } catch (failure) {
    console.error("Dashboard: failed to fetch module summaries", failure);
  }
}

/** "US2Y: 3.95 | US10Y: 4.45"; empty for no entries. */
export function macroText(entries: readonly MacroEntry[]): string {
  return entries.map((e) => `${e.symbol}: ${e.price.toFixed(2)}`).join(" | ");
}

/** "Bull Trend (72%)", or the regime alone when it has no confidence. */
export function regimeText(regime: RegimeSummary): string {
  return regime.confidence === undefined ? regime.regime : `${regime.regime} (${regime.confidence}%)`;
}
