// The figures of a benchmark for the report that scripts/bench prints at the end of `make bench`
// (the same lines as bench/lib/report.sh writes). Without ORVANTIDE_BENCH_REPORT it does nothing.
import { appendFileSync } from "node:fs";

/**
 * One figure: its value and unit, and optionally the baseline measured in the same run (same unit)
 * and the goal as text ("<= 16 ms", "<= 1.25x baseline").
 */
export function reportFigure(figure, value, unit, { baseline = "-", goal = "-" } = {}) {
  const file = process.env.ORVANTIDE_BENCH_REPORT;
  if (!file || value === undefined || value === null || Number.isNaN(value)) return;
  const clean = (text) => String(text).replace(/[\t\n]/g, " ");
  const number = (v) => (typeof v === "number" ? String(Math.round(v * 100) / 100) : clean(v));
  appendFileSync(file, [clean(figure), number(value), clean(unit), number(baseline), clean(goal)].join("\t") + "\n");
}
