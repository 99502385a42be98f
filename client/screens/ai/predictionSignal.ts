// The prediction model's signal as the page shows it. The model's answers vary in key names and
// types, so every field is read tolerantly and cleaned before display. Pure: no React, no DOM.
import { isPlainObject } from "../../services/cacheEntry";

export interface PredictionSignal {
  bias: string;
  confidence: string;
  keyFactors: string[];
  risks: string[];
  /** Markdown. */
  outlook: string;
  expectedChangePercent: number | null;
}

/** Trimmed text with its first character upper-cased; "" for anything that is not text. */
export function capitalizeFirst(value: unknown): string {
  if (typeof value !== "string") return "";
  const text = value.trim();
  return text === "" ? "" : text.charAt(0).toUpperCase() + text.slice(1);
}

const LEADING_NUMBER = /^\s*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?/i;

/** A finite number as it is; the number a text begins with ("3.5%" → 3.5); else null. */
export function parseExpectedChange(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return null;
  const match = LEADING_NUMBER.exec(value);
  if (!match) return null;
  const n = Number.parseFloat(match[0]);
  return Number.isFinite(n) ? n : null;
}

export function normalizeSignal(raw: unknown): PredictionSignal {
  const signal = isPlainObject(raw) ? raw : {};
  const factorList = Array.isArray(signal.key_factors) ? signal.key_factors : Array.isArray(signal.keyFactors) ? signal.keyFactors : [];
  const keyFactors = factorList.map((f) => (typeof f === "string" ? f.trim() : "")).filter((f) => f !== "");
  const risks = (Array.isArray(signal.risks) ? signal.risks : []).map(capitalizeFirst).filter((r) => r !== "");
  const outlook =
    typeof signal.outlook_summary === "string" ? signal.outlook_summary : typeof signal.outlook === "string" ? signal.outlook : "";
  const expectedChangePercent =
    parseExpectedChange(signal.expectedChangePercent) ?? parseExpectedChange(signal.expected_change_percent);
  return {
    bias: typeof signal.bias === "string" ? signal.bias : "Neutral",
    confidence: typeof signal.confidence === "string" ? signal.confidence : "Medium",
    keyFactors,
    risks,
    outlook,
    expectedChangePercent,
  };
}

/** "+3.50%", "0.00%", "-1.23%". */
export function formatExpectedChange(percent: number): string {
  return `${percent > 0 ? "+" : ""}${percent.toFixed(2)}%`;
}
