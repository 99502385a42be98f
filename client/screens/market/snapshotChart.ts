// The small price chart of the share snapshot, written as SVG text: the month's closes as a line
// and the area under it, green when the month ended at or above where it began, else red. Pure
// functions, no React and no DOM.

export const SMALL_CHART_WIDTH = 500;
export const SMALL_CHART_HEIGHT = 180;
const MARGIN_X = 40;
const MARGIN_Y = 30;
const AREA_FLOOR = 150;

export interface SmallChartPaths {
  line: string;
  area: string;
  rising: boolean;
}

const at2 = (n: number) => n.toFixed(2);

/**
 * The line and area paths of `values` (already in the display currency) inside the 500 × 180
 * picture, or null without values. One value sits at the left margin; equal values lie on the
 * middle line.
 */
export function smallChartPaths(values: readonly number[]): SmallChartPaths | null {
  const usable = values.filter((v) => Number.isFinite(v));
  if (usable.length === 0) return null;
  const width = Math.max(10, SMALL_CHART_WIDTH - 2 * MARGIN_X);
  const height = Math.max(10, SMALL_CHART_HEIGHT - 2 * MARGIN_Y);
  const min = Math.min(...usable);
  const max = Math.max(...usable);
  const divisor = usable.length > 1 ? usable.length - 1 : 1;
  const points = usable.map((value, i) => {
    const x = MARGIN_X + (width * i) / divisor;
    const y = max === min ? MARGIN_Y + height / 2 : MARGIN_Y + (1 - (value - min) / (max - min)) * height;
    return { x, y };
  });
  const line = `M ${points.map((p) => `${at2(p.x)},${at2(p.y)}`).join(" L ")}`;
  const lastX = points[points.length - 1].x;
  const area = `${line} L ${at2(lastX)},${at2(AREA_FLOOR)} L ${at2(MARGIN_X)},${at2(AREA_FLOOR)} Z`;
  return { line, area, rising: usable[usable.length - 1] >= usable[0] };
}

/** The small chart as a standalone SVG picture, or null without values. */
export function smallChartSvg(values: readonly number[]): string | null {
  const paths = smallChartPaths(values);
  if (!paths) return null;
  const fill = paths.rising ? "rgba(22, 163, 74, 0.15)" : "rgba(220, 38, 38, 0.15)";
  const stroke = paths.rising ? "#16a34a" : "#dc2626";
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${SMALL_CHART_WIDTH}" height="${SMALL_CHART_HEIGHT}" viewBox="0 0 ${SMALL_CHART_WIDTH} ${SMALL_CHART_HEIGHT}">` +
    `<rect x="0" y="0" width="${SMALL_CHART_WIDTH}" height="${SMALL_CHART_HEIGHT}" rx="8" ry="8" fill="#f8f8f8"/>` +
    `<path d="${paths.area}" fill="${fill}" stroke="none"/>` +
    `<path d="${paths.line}" fill="none" stroke="${stroke}" stroke-width="3" stroke-linejoin="round" stroke-linecap="round"/>` +
    `</svg>`
  );
}
