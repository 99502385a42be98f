// How the terminal writes a signal's time, type and confidence. Pure: no React, no DOM.

const MISSING = "—";

const pad2 = (n: number) => String(n).padStart(2, "0");

/**
 * The Timestamp column: "—" when absent or not a date; a date-only stamp (midnight, "T00:00:00")
 * as its date part; otherwise the local time of day on a 24-hour clock, "HH:MM:SS".
 */
export function timestampText(timestamp: string | undefined | null): string {
  if (typeof timestamp !== "string" || timestamp === "") return MISSING;
  if (timestamp.includes("T00:00:00")) return timestamp.slice(0, timestamp.indexOf("T"));
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return MISSING;
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

/** Highlighted only above this confidence. */
export const HIGH_CONFIDENCE = 0.9;

export function confidenceText(confidence: number): string {
  return `${Math.round(confidence * 100)}%`;
}

export function isHighConfidence(confidence: number): boolean {
  return confidence > HIGH_CONFIDENCE;
}

export type SignalTone = "critical" | "alpha" | "warning" | "plain";

/** The Type column: the three known types get their colour ("CRITICAL" reads "CRIT"); others are muted. */
export function signalType(type: string): { label: string; tone: SignalTone } {
  const upper = type.toUpperCase();
  if (upper === "CRITICAL") return { label: "CRIT", tone: "critical" };
  if (upper === "ALPHA") return { label: "ALPHA", tone: "alpha" };
  if (upper === "WARNING") return { label: "WARNING", tone: "warning" };
  return { label: upper, tone: "plain" };
}
