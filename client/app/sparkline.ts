// The hover card's sparkline: one polyline through the closes on a 220 x 80 drawing area with 12 px
// margins (stretched to the card's width when drawn).

export const SPARKLINE_WIDTH = 220;
export const SPARKLINE_HEIGHT = 80;
export const SPARKLINE_MARGIN = 12;

const PLOT_WIDTH = SPARKLINE_WIDTH - 2 * SPARKLINE_MARGIN; // 196
const PLOT_HEIGHT = SPARKLINE_HEIGHT - 2 * SPARKLINE_MARGIN; // 56

export interface Point {
  x: number;
  y: number;
}

/**
 * Point i sits at x = 12 + i / (n - 1) * 196 and y = 12 + 56 - (close - min) / (max - min) * 56, a
 * range of 0 counting as 1. A single close is a flat series: a level line across the whole width at
 * the height the formula gives a flat series.
 */
export function sparklinePoints(closes: readonly number[]): Point[] {
  const values = closes.filter((c) => Number.isFinite(c));
  if (values.length === 0) return [];
  const min = Math.min(...values);
  const max = Math.max(...values);
  const range = max - min || 1;
  const yOf = (close: number) => SPARKLINE_MARGIN + PLOT_HEIGHT - ((close - min) / range) * PLOT_HEIGHT;
  if (values.length === 1) {
    const y = yOf(values[0]);
    return [
      { x: SPARKLINE_MARGIN, y },
      { x: SPARKLINE_MARGIN + PLOT_WIDTH, y },
    ];
  }
  const last = values.length - 1;
  return values.map((close, i) => ({ x: SPARKLINE_MARGIN + (i / last) * PLOT_WIDTH, y: yOf(close) }));
}

/** The points as the text of an SVG `points` attribute. */
export function toPolylinePoints(points: readonly Point[]): string {
  return points.map(({ x, y }) => `${round(x)},${round(y)}`).join(" ");
}

function round(value: number): number {
  return Math.round(value * 100) / 100;
}
