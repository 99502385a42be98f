// The market heatmap's geometry and colour scale: tiles sized by market capitalisation with a
// recursive halving by weight, coloured by the day's move. Pure functions, no React and no DOM.
import { dayMove } from "../../services/marketStocksService";
import { readMarketCap } from "./marketCap";

/** The heatmap shows at most this many stocks, the largest by market capitalisation. */
export const HEATMAP_MAX_TILES = 50;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type Placed<T> = T & Rect;

const NEUTRAL = [35, 35, 35] as const;
const RISE = [8, 153, 129] as const;
const FALL = [242, 54, 69] as const;

/**
 * The fill of a tile whose stock moved `percent` percent today: "#222222" for no move, else a mix
 * from a dark neutral toward green (up) or red (down) that reaches full colour at ±5 %. A move that
 * is not a finite number is drawn as no move.
 */
export function getHeatmapColor(percent: number): string {
  if (percent === 0 || !Number.isFinite(percent)) return "#222222";
  const intensity = 0.15 + 0.85 * Math.min(Math.abs(percent) / 5, 1);
  const target = percent > 0 ? RISE : FALL;
  // Math.round takes halves upward, as the scale wants.
  const channels = NEUTRAL.map((from, i) => Math.round(from + (target[i] - from) * intensity));
  return `rgb(${channels.join(", ")})`;
}

/** Negative, missing and non-finite weights count as 0 so one bad value cannot spoil the layout. */
function weightOf(item: { weight: number }): number {
  const w = item.weight;
  return typeof w === "number" && Number.isFinite(w) && w > 0 ? w : 0;
}

type Direction = "stacked" | "sideBySide";

function layout<T extends { weight: number }>(items: readonly T[], rect: Rect, preferred: Direction, out: Placed<T>[]): void {
  if (items.length === 0) return;
  if (items.length === 1) {
    out.push({ ...items[0], ...rect });
    return;
  }
  let total = 0;
  for (const item of items) total += weightOf(item);
  if (total <= 0) return;

  // The first group: walk from the front while the running sum stays within half the total. It
  // always holds at least one item and never the last one.
  let split = 0;
  let firstWeight = 0;
  while (split < items.length - 1) {
    const next = firstWeight + weightOf(items[split]);
    if (split > 0 && next > total / 2) break;
    firstWeight = next;
    split++;
  }
  const ratio = firstWeight / total;
  const { x, y, width, height } = rect;

  let direction = preferred;
  if (width > 2 * height) direction = "sideBySide";
  else if (height > 2 * width) direction = "stacked";

  const first = items.slice(0, split);
  const second = items.slice(split);
  if (direction === "stacked") {
    const h = height * ratio;
    layout(first, { x, y, width, height: h }, "sideBySide", out);
    layout(second, { x, y: y + h, width, height: height - h }, "sideBySide", out);
  } else {
    const w = width * ratio;
    layout(first, { x, y, width: w, height }, "stacked", out);
    layout(second, { x: x + w, y, width: width - w, height }, "stacked", out);
  }
}

/**
 * Places `items` in `rect` by recursive halving of their weights, largest first (equal weights
 * keep their input order). The answer lists copies of the items with `x`, `y`, `width` and
 * `height` added, in the order they were placed; coordinates are fractional pixels. A group
 * whose total weight is 0 gets no tiles.
 */
export function computeTreemapLayout<T extends { weight: number }>(items: readonly T[], rect: Rect): Placed<T>[] {
  // Array.prototype.sort is stable, so equal weights keep their order.
  const sorted = [...items].sort((a, b) => weightOf(b) - weightOf(a));
  const out: Placed<T>[] = [];
  layout(sorted, rect, rect.width < rect.height ? "stacked" : "sideBySide", out);
  return out;
}

export interface HeatmapStock {
  symbol?: unknown;
  percentChange?: unknown;
  change?: unknown;
  marketCap?: unknown;
}

export interface HeatmapTile {
  symbol: string;
  changePercent: number;
  marketCap: number;
  weight: number;
  color: string;
}

/** The stocks the heatmap can draw: those with a symbol. */
export function withSymbol<T extends HeatmapStock>(stocks: readonly T[] | null | undefined): T[] {
  return (stocks ?? []).filter((s) => typeof s?.symbol === "string" && s.symbol.trim() !== "");
}

/**
 * The placed tiles for a container of `width` × `height` pixels: one per stock, weighted by its
 * market capitalisation (1 when it has none), the 50 heaviest, laid out from the origin.
 */
export function buildHeatmapTiles(stocks: readonly HeatmapStock[], width: number, height: number): Placed<HeatmapTile>[] {
  if (stocks.length === 0 || !(width > 0) || !(height > 0)) return [];
  const tiles: HeatmapTile[] = withSymbol(stocks).map((stock) => {
    const cap = readMarketCap(stock.marketCap);
    const weight = cap !== null && cap > 0 ? cap : 1;
    const changePercent = dayMove(stock);
    return { symbol: String(stock.symbol), changePercent, marketCap: weight, weight, color: getHeatmapColor(changePercent) };
  });
  tiles.sort((a, b) => b.weight - a.weight);
  return computeTreemapLayout(tiles.slice(0, HEATMAP_MAX_TILES), { x: 0, y: 0, width, height });
}

export interface TileLabel {
  symbol: { fontSize: number } | null;
  move: { text: string; fontSize: number } | null;
}

/** What a tile of this size writes on itself: the symbol above 40 × 20 px, the move above 60 × 40 px. */
export function tileLabel(tile: { width: number; height: number; changePercent: number }): TileLabel {
  const { width, height, changePercent } = tile;
  if (!(width > 40 && height > 20)) return { symbol: null, move: null };
  const symbol = { fontSize: Math.min(width / 4, height / 3, 16) };
  const move =
    height > 40 && width > 60
      ? { text: `${changePercent > 0 ? "+" : ""}${changePercent.toFixed(2)}%`, fontSize: Math.min(width / 5, height / 4, 12) }
      : null;
  return { symbol, move };
}
