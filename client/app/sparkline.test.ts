import { describe, expect, it } from "vitest";
import { sparklinePoints, toPolylinePoints } from "./sparkline";

describe("hover card sparkline", () => {
  it.each([
    ["rising three closes", [10, 15, 20], "12,68 110,40 208,12"],
    ["falling two closes", [5, 1], "12,12 208,68"],
    ["a flat series counts its range as 1", [7, 7, 7], "12,68 110,68 208,68"],
    ["one close draws a level line across the width", [42], "12,68 208,68"],
    ["closes that are not numbers are left out", [1, Number.NaN, 3], "12,68 208,12"],
    ["no closes draw nothing", [], ""],
  ])("%s", (_name, closes, points) => {
    expect(toPolylinePoints(sparklinePoints(closes))).toBe(points);
  });

  it("places point i at 12 + i / (n - 1) * 196 and scales the close over 56 px", () => {
    const points = sparklinePoints([100, 130, 110, 160, 120]);
    expect(points.map((p) => p.x)).toEqual([12, 61, 110, 159, 208]);
    expect(points.map((p) => p.y)).toEqual([68, 68 - 28, 68 - (10 / 60) * 56, 12, 68 - (20 / 60) * 56]);
  });
});
