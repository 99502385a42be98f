// Number and time texts of the market screens. Pure functions, no React and no DOM.
import { FALLBACK_LOCALE } from "../../services/locale";

const MISSING = "—";
const GROUPED = new Intl.NumberFormat(FALLBACK_LOCALE, { maximumFractionDigits: 2 });
const SHORT_DATE = new Intl.DateTimeFormat(FALLBACK_LOCALE, { month: "short", day: "numeric" });

const SCALES: ReadonlyArray<readonly [number, string]> = [
  [1e12, "T"],
  [1e9, "B"],
  [1e6, "M"],
];

/**
 * A large amount in short form: "$2.85T", "-1.50M", "999,999.46". The sign comes first, then the
 * prefix; "—" for a value that is missing or not a finite number.
 */
export function formatLargeNumber(value: number | null | undefined, prefix: string = ""): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return MISSING;
  const sign = value < 0 ? "-" : "";
  const a = Math.abs(value);
  for (const [size, suffix] of SCALES) {
    if (a >= size) return `${sign}${prefix}${(a / size).toFixed(2)}${suffix}`;
  }
  return `${sign}${prefix}${GROUPED.format(a)}`;
}

function timeOf(iso: unknown): number | null {
  if (typeof iso !== "string" && typeof iso !== "number") return null;
  const time = typeof iso === "number" ? iso : Date.parse(iso);
  return Number.isFinite(time) ? time : null;
}

/**
 * How long ago `publishedAt` was: "1 min ago", "5 mins ago", "1 hr ago", "2 d ago". A time in
 * the future reads as "0 mins ago"; an unreadable time gives an empty text.
 */
export function formatRelativeAge(publishedAt: unknown, now: number = Date.now()): string {
  const time = timeOf(publishedAt);
  if (time === null) return "";
  const minutes = Math.max(0, Math.floor((now - time) / 60_000));
  if (minutes < 60) return `${minutes} min${minutes === 1 ? "" : "s"} ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} hr${hours === 1 ? "" : "s"} ago`;
  return `${Math.floor(hours / 24)} d ago`;
}

/** Month abbreviation and day in US English ("Dec 14"), in local time; empty when unreadable. */
export function formatShortDate(publishedAt: unknown): string {
  const time = timeOf(publishedAt);
  return time === null ? "" : SHORT_DATE.format(time);
}
