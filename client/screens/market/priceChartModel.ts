// What the price chart draws, worked out from the candles of a range: the points, the bounds and
// the height where the colour turns, the quote a range implies, the signal levels and where their
// labels go, and the texts of the axis, header and tooltip. Pure functions, no React and no DOM.
import type { Candle, Timeframe } from "../../services/candlesService";
import { displayLocale, FALLBACK_LOCALE } from "../../services/locale";

export const CHART_RANGES = ["1D", "5D", "1M", "3M", "6M", "YTD", "1Y", "5Y", "MAX"] as const satisfies readonly Timeframe[];
export type ChartRange = (typeof CHART_RANGES)[number];
export const DEFAULT_CHART_RANGE: ChartRange = "1M";

export const UP_COLOUR = "#16a34a";
export const DOWN_COLOUR = "#dc2626";

export interface ChartPoint {
  time: number;
  /** The close in the display currency. */
  value: number;
  /** The close and open in US dollars. */
  close: number;
  open: number;
  /** The candle's own volume, as the tooltip reads it. */
  volume: number;
  /** The volume its bar shows: the candle's own, or its share of its bucket's once thinned. */
  barVolume: number;
  /** The bar's colour: close ≥ open of the candle, or of its bucket (first open to last close). */
  up: boolean;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/**
 * One point per candle whose time and close can be read (a candle without a close is a gap in the
 * series, not a fall to zero); a missing open counts as the close, a missing volume as 0.
 */
export function toChartPoints(candles: readonly Candle[], convert: (usd: number) => number): ChartPoint[] {
  const points: ChartPoint[] = [];
  for (const candle of candles) {
    if (!finite(candle.time) || !finite(candle.close)) continue;
    const open = finite(candle.open) ? candle.open : candle.close;
    const volume = finite(candle.volume) && candle.volume > 0 ? candle.volume : 0;
    points.push({ time: candle.time, value: convert(candle.close), close: candle.close, open, volume, barVolume: volume, up: candle.close >= open });
  }
  return points;
}

export interface ChartBounds {
  /** The range's first close in US dollars (0 without points). */
  base: number;
  low: number;
  high: number;
  /** high − low, or 1 when that is 0. */
  span: number;
  /** Percent from the top where the colour turns from green to red, 0 … 100. */
  split: number;
}

/** The bounds of the points' values and the height of the base within them. */
export function chartBounds(points: readonly ChartPoint[], convert: (usd: number) => number): ChartBounds {
  let low = points.length === 0 ? 0 : Infinity;
  let high = points.length === 0 ? 100 : -Infinity;
  for (const p of points) {
    if (p.value < low) low = p.value;
    if (p.value > high) high = p.value;
  }
  const base = points.length === 0 ? 0 : points[0].close;
  const span = high - low === 0 ? 1 : high - low;
  return { base, low, high, span, split: clampPercent(((high - convert(base)) / span) * 100) };
}

function clampPercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

/** The largest bar volume of the points; the hidden volume axis reaches five times it. */
export function volumeAxisTop(points: readonly ChartPoint[]): number {
  let largest = 0;
  for (const p of points) if (p.barVolume > largest) largest = p.barVolume;
  return largest > 0 ? largest * 5 : 1;
}

/** The fewest points a thinned series keeps, however narrow the chart. */
export const MIN_DRAWN_POINTS = 64;

/** How many points the chart draws at most across a plot `width` pixels wide: about one a pixel. */
export function drawnPointCap(width: number): number {
  return Math.max(MIN_DRAWN_POINTS, Math.round(Number.isFinite(width) ? width : 0));
}

/**
 * The points to draw when there are more than `maxPoints` (years of daily candles across a few
 * hundred pixels): the first and the last point as they are, and the ones between cut into
 * (maxPoints − 2) / 2 runs of neighbouring candles, each drawn by its lowest and its highest close
 * in time order (one point when they are the same candle). So the line keeps every peak and
 * trough, the series' low and high among them. Each drawn point is a real candle, so the tooltip
 * reads a real day; a run's volume is shared equally by the points drawing it, so the bars add up
 * to the whole series' volume, and a run's bars take the colour of its move (its first open to its
 * last close). With `maxPoints` points or fewer the points come back unchanged.
 */
export function thinChartPoints(points: readonly ChartPoint[], maxPoints: number): readonly ChartPoint[] {
  const count = points.length;
  const runs = Math.floor((maxPoints - 2) / 2);
  if (count <= maxPoints || runs < 1) return points;
  const inner = count - 2;
  const drawn: ChartPoint[] = [points[0]];
  for (let run = 0; run < runs; run++) {
    const from = 1 + Math.floor((run * inner) / runs);
    const to = 1 + Math.floor(((run + 1) * inner) / runs);
    let lowest = from;
    let highest = from;
    let volume = 0;
    for (let i = from; i < to; i++) {
      const close = points[i].close;
      if (close < points[lowest].close) lowest = i;
      if (close > points[highest].close) highest = i;
      volume += points[i].barVolume;
    }
    const up = points[to - 1].close >= points[from].open;
    const picks = lowest === highest ? [lowest] : [Math.min(lowest, highest), Math.max(lowest, highest)];
    for (const i of picks) drawn.push({ ...points[i], barVolume: volume / picks.length, up });
  }
  drawn.push(points[count - 1]);
  return drawn;
}

export interface DerivedQuote {
  price: number;
  change: number;
  percentChange: number;
  currency: "USD";
  provider: "finnhub";
  /** ms since the epoch. */
  timestamp: number;
}

/** The quote a range implies when the stock list has none: its last close against its first. */
export function quoteFromCandles(candles: readonly Candle[]): DerivedQuote | null {
  const closes = candles.filter((c) => finite(c.close) && finite(c.time));
  if (closes.length === 0) return null;
  const first = closes[0];
  const last = closes[closes.length - 1];
  const change = last.close - first.close;
  return {
    price: last.close,
    change,
    percentChange: first.close > 0 ? (change / first.close) * 100 : 0,
    currency: "USD",
    provider: "finnhub",
    timestamp: last.time,
  };
}

/** The levels a community signal marks on the chart; the fields of a Signal the chart reads. */
export interface ChartSignal {
  status?: string;
  entryPrice?: number | null;
  targetPrice?: number | null;
  stopLoss?: number | null;
}

export type LevelKind = "Entry" | "Target" | "Stop";

export const LEVEL_COLOURS: Record<LevelKind, string> = {
  Entry: "#94a3b8",
  Target: "#22c55e",
  Stop: "#ef4444",
};

export interface SignalLevel {
  kind: LevelKind;
  /** In the display currency. */
  value: number;
  /** In US dollars, for the label. */
  price: number;
  colour: string;
  /** How many pixels the label is moved up, clear of labels of levels already drawn close by. */
  labelLift: number;
}

export const LABEL_LIFT_PX = 15;

/**
 * The levels of the active signals that lie within the range's reach (between low × 0.9 and
 * high × 1.1), in list order: entry, target and stop of each. A label moves up 15 pixels for every
 * level already drawn within 5 % of (high − low) of its own.
 */
export function signalLevels(
  signals: readonly ChartSignal[],
  bounds: Pick<ChartBounds, "low" | "high">,
  convert: (usd: number) => number,
): SignalLevel[] {
  const drawn: SignalLevel[] = [];
  const near = 0.05 * (bounds.high - bounds.low);
  for (const signal of signals) {
    if (signal.status !== "ACTIVE") continue;
    const prices: [LevelKind, unknown][] = [
      ["Entry", signal.entryPrice],
      ["Target", signal.targetPrice],
      ["Stop", signal.stopLoss],
    ];
    for (const [kind, price] of prices) {
      if (!finite(price)) continue;
      const value = convert(price);
      if (value < bounds.low * 0.9 || value > bounds.high * 1.1) continue;
      const neighbours = drawn.filter((level) => Math.abs(level.value - value) <= near).length;
      drawn.push({ kind, value, price, colour: LEVEL_COLOURS[kind], labelLift: neighbours * LABEL_LIFT_PX });
    }
  }
  return drawn;
}

const SHORT_MONTH_DAY = new Intl.DateTimeFormat(FALLBACK_LOCALE, { month: "short", day: "numeric" });

// Formatters are costly to make and the axis asks for a label per candle: one of each kind per locale.
const formatters = new Map<string, Intl.DateTimeFormat>();
function dateFormat(kind: "clock" | "medium" | "close", options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const locale = displayLocale();
  const key = `${kind}|${locale}`;
  let format = formatters.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, format);
  }
  return format;
}

/** The time axis label: clock time for "1D" and "5D", the year for "5Y" and "MAX", else "Mar 5". */
export function timeAxisLabel(time: number, range: ChartRange): string {
  if (!finite(time)) return "";
  if (range === "1D" || range === "5D") return dateFormat("clock", { hour: "numeric", minute: "2-digit" }).format(time);
  if (range === "5Y" || range === "MAX") return String(new Date(time).getFullYear());
  return SHORT_MONTH_DAY.format(time);
}

/** The tooltip's date and time: medium date, short time. */
export function tooltipTime(time: number): string {
  return finite(time) ? dateFormat("medium", { dateStyle: "medium", timeStyle: "short" }).format(time) : "";
}

/** The move of a close from the range's base, in percent (0 when the base is 0 or less). */
export function moveFromBase(close: number, base: number): number {
  return base > 0 ? ((close - base) / base) * 100 : 0;
}

/** "+1.25%" for 0 and above, "-0.50%" below. */
export function formatFromOpen(percent: number): string {
  return `${percent >= 0 ? "+" : ""}${percent.toFixed(2)}%`;
}

/** A number with "+" above 0 and exactly 2 decimals. */
export function signedFixed(value: number): string {
  return `${value > 0 ? "+" : ""}${value.toFixed(2)}`;
}

/** "At Close" time of the header: two-digit hour and minute with the short time-zone name. */
export function closeTime(time: unknown): string {
  const parsed = typeof time === "string" ? Date.parse(time) : time;
  const at = finite(parsed) ? parsed : Date.now();
  return dateFormat("close", { hour: "2-digit", minute: "2-digit", timeZoneName: "short" }).format(at);
}

/** A volume in locale digits, or "—" when there is none. */
export function formatVolume(volume: number): string {
  return volume > 0 ? volume.toLocaleString(displayLocale()) : "—";
}
