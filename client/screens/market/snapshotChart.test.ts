import { describe, expect, it } from "vitest";
import { smallChartPaths, smallChartSvg } from "./snapshotChart";

describe("snapshot small chart", () => {
  it.each([
    ["a single candle sits at the left margin, on the middle line", [123.45], "M 40.00,90.00", "M 40.00,90.00 L 40.00,150.00 L 40.00,150.00 Z", true],
    ["a rise spans the width from bottom to top", [10, 20], "M 40.00,150.00 L 460.00,30.00", "M 40.00,150.00 L 460.00,30.00 L 460.00,150.00 L 40.00,150.00 Z", true],
    ["equal values lie on the middle line", [5, 5, 5], "M 40.00,90.00 L 250.00,90.00 L 460.00,90.00", "M 40.00,90.00 L 250.00,90.00 L 460.00,90.00 L 460.00,150.00 L 40.00,150.00 Z", true],
    ["a fall in three steps", [30, 10, 20], "M 40.00,30.00 L 250.00,150.00 L 460.00,90.00", "M 40.00,30.00 L 250.00,150.00 L 460.00,90.00 L 460.00,150.00 L 40.00,150.00 Z", false],
    ["values that are not numbers are left out", [1, Number.NaN, 3], "M 40.00,150.00 L 460.00,30.00", "M 40.00,150.00 L 460.00,30.00 L 460.00,150.00 L 40.00,150.00 Z", true],
  ])("%s", (_name, values, line, area, rising) => {
    expect(smallChartPaths(values)).toEqual({ line, area, rising });
  });

  it("draws nothing without values", () => {
    expect(smallChartPaths([])).toBeNull();
    expect(smallChartSvg([Number.NaN])).toBeNull();
  });

  it("colours the picture by the month's direction", () => {
    const falling = smallChartSvg([3, 1])!;
    expect(falling).toContain('fill="rgba(220, 38, 38, 0.15)"');
    expect(falling).toContain('stroke="#dc2626" stroke-width="3" stroke-linejoin="round" stroke-linecap="round"');
    expect(falling).toContain('rx="8"');
    expect(falling).toContain('fill="#f8f8f8"');
    expect(smallChartSvg([1, 1])).toContain('stroke="#16a34a"');
    expect(new DOMParser().parseFromString(falling, "image/svg+xml").querySelectorAll("path")).toHaveLength(2);
  });
});
