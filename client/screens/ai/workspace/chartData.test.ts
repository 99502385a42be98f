import { describe, expect, it } from "vitest";
import { barColor, chartPoints } from "./chartData";
import { computeAll, type WorkspaceCells } from "./formula";

function points(range: string, cells: WorkspaceCells) {
  return chartPoints(range, cells, computeAll(cells));
}

describe("chart points from a range", () => {
  it("labels from the first column, values from the last, rows first to last", () => {
    const cells: WorkspaceCells = {
      A1: { value: "Jan" },
      B1: { value: "ignored" },
      C1: { value: "10" },
      A2: { value: "Feb" },
      C2: { value: "=C1*2" },
      C3: { value: "7.5 units" },
    };
    expect(points("A1:C3", cells)).toEqual([
      { label: "Jan", value: 10 },
      { label: "Feb", value: 20 },
      { label: "A3", value: 7.5 }, // an empty label cell is named by its id
    ]);
  });

  it("reads a formula's result, the raw text when the result is empty, and 0 without a number", () => {
    const cells: WorkspaceCells = {
      B1: { value: "=foo" }, // "#ERROR!"
      B2: { value: "abc" },
      B3: { value: "=1/0" }, // "Infinity" cannot stand on an axis
    };
    expect(points("A1:B4", cells)?.map((p) => p.value)).toEqual([0, 0, 0, 0]);
  });

  it.each([
    ["B5:C2", []], // last row above the first: no points
    ["A1:A1", [{ label: "A1", value: 0 }]],
    ["a1:b2", [
      { label: "A1", value: 0 },
      { label: "A2", value: 0 },
    ]],
  ])("range %s", (range, expected) => {
    expect(points(range, {})).toEqual(expected);
  });

  it.each(["", "A1", "A1:B2:C3", "A1-B2", "AA1:B2", "SUM(A1:B2)"])("%j is not a range", (range) => {
    expect(points(range, {})).toBeNull();
  });

  it("colours bars green from 0 up and red below", () => {
    expect([-2, 0, 3].map(barColor)).toEqual(["#ef4444", "#22c55e", "#22c55e"]);
  });
});
