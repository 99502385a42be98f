// The machine-made signal of a stock as the panel holds it: what a raw answer of the stock
// predictor turns into, how old a stored one is, and the plain text "Copy analysis" puts on the
// clipboard. Pure functions, no React and no DOM.
import { isPlainObject } from "../../services/cacheEntry";

export type SignalBias = "Bullish" | "Bearish" | "Neutral";
export type SignalConfidence = "High" | "Medium" | "Low";

export interface AISignal {
  bias: SignalBias;
  confidence: SignalConfidence;
  keyDrivers: string[];
  riskFlags: string[];
  timeHorizon: "Medium";
  /** Markdown allowed. */
  explanation: string;
}

export const SIGNAL_UNAVAILABLE = "AI signal unavailable";

/** Trimmed texts of a list; other elements and blank texts are dropped. Not a list: empty. */
export function normalizeStringList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.map((item) => (typeof item === "string" ? item.trim() : "")).filter((item) => item !== "");
}

function firstPresent(raw: Record<string, unknown>, keys: readonly string[]): unknown {
  for (const key of keys) if (raw[key] !== undefined && raw[key] !== null) return raw[key];
  return undefined;
}

function loweredText(value: unknown, fallback: string): string {
  return typeof value === "string" ? value.trim().toLowerCase() : fallback;
}

/**
 * The signal in a raw answer, or null when there is nothing usable: neither a key driver nor an
 * explanation. Field names of either spelling are read (`keyFactors`, `key_factors`, ...).
 */
export function normalizeAISignalResponse(raw: unknown): AISignal | null {
  if (!isPlainObject(raw)) return null;
  const keyDrivers = normalizeStringList(firstPresent(raw, ["keyFactors", "key_factors", "keyDrivers", "key_drivers"]));
  const riskFlags = normalizeStringList(firstPresent(raw, ["risks", "riskFlags", "risk_flags"]));
  const explanation =
    typeof raw.outlook_summary === "string"
      ? raw.outlook_summary
      : typeof raw.outlook === "string"
        ? raw.outlook
        : typeof raw.explanation === "string"
          ? raw.explanation
          : "";
  const bias = loweredText(raw.bias, "neutral");
  const confidence = loweredText(raw.confidence, "low");
  if (keyDrivers.length === 0 && explanation.trim() === "") return null;
  return {
    bias: bias === "bullish" ? "Bullish" : bias === "bearish" ? "Bearish" : "Neutral",
    confidence: confidence === "high" ? "High" : confidence === "medium" ? "Medium" : "Low",
    keyDrivers,
    riskFlags,
    timeHorizon: "Medium",
    explanation: explanation.trim() === "" ? SIGNAL_UNAVAILABLE : explanation,
  };
}

/** A time given as milliseconds or as date text, or null. */
export function readTime(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string" || value.trim() === "") return null;
  const time = Date.parse(value);
  return Number.isNaN(time) ? null : time;
}

/** "12m ago", "3h ago", "2d ago" for a stored signal; empty when the time cannot be read. */
export function getRelativeAge(cachedAt: unknown, now: number = Date.now()): string {
  const time = readTime(cachedAt);
  if (time === null) return "";
  const minutes = Math.max(0, Math.floor((now - time) / 60_000));
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

/**
 * The explanation as plain text: each markdown link reduced to its text, the marks # * ` _ ~
 * removed, line breaks turned into spaces, trimmed.
 */
export function plainAnalysisText(markdown: string): string {
  return markdown
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[#*`_~]/g, "")
    .replace(/\r?\n/g, " ")
    .trim();
}
