/**
 * The points of a workspace chart, read from a range of cells: the first cell's column gives the
 * labels, the last cell's column the values, and the rows run from the first cell's row to the
 * last cell's row.
 */
import { leadingNumber, type WorkspaceCells } from "./formula";

export interface ChartPoint {
  label: string;
  value: number;
}

/** Bars of a value of 0 or more are green, below 0 red. */
export const RISE_COLOR = "#22c55e";
export const FALL_COLOR = "#ef4444";

export function barColor(value: number): string {
  return value >= 0 ? RISE_COLOR : FALL_COLOR;
}

/** At most this many rows are read, whatever the range says (ids may lie beyond row 50). */
export const MAX_CHART_ROWS = 500;

const RANGE_END = /^([A-Za-z])([0-9]+)$/;

/**
 * The chart's points, or null when `range` is not two cell ids joined by ":". A range whose last
 * row lies above its first ("B5:C2") has no points.
 */
export function chartPoints(range: string, cells: Readonly<WorkspaceCells>, computed: Readonly<Record<string, string>>): ChartPoint[] | null {
  const parts = String(range).split(":");
  if (parts.length !== 2) return null;
  const first = RANGE_END.exec(parts[0].trim());
  const last = RANGE_END.exec(parts[1].trim());
  if (!first || !last) return null;
  const labelCol = first[1].toUpperCase();
  const valueCol = last[1].toUpperCase();
  const from = Number(first[2]);
  const to = Math.min(Number(last[2]), from + MAX_CHART_ROWS - 1);
  const points: ChartPoint[] = [];
  for (let row = from; row <= to; row++) {
    const labelId = `${labelCol}${row}`;
    const valueId = `${valueCol}${row}`;
    const rawLabel = cells[labelId]?.value;
    const label = typeof rawLabel === "string" && rawLabel !== "" ? rawLabel : labelId;
    const shown = computed[valueId] ?? "";
    const source = shown !== "" ? shown : (cells[valueId]?.value ?? "");
    const value = leadingNumber(String(source)) ?? 0;
    // "Infinity" (a division by zero) has a leading number but no place on an axis.
    points.push({ label, value: Number.isFinite(value) ? value : 0 });
  }
  return points;
}
