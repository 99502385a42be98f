import { describe, expect, it } from "vitest";
import { capitalizeFirst, formatExpectedChange, normalizeSignal, parseExpectedChange } from "./predictionSignal";

describe("normalizeSignal", () => {
  it("keeps only the trimmed texts of the key factors, from either key", () => {
    expect(normalizeSignal({ keyFactors: ["  Strong volume  ", 42, "", "   "] }).keyFactors).toEqual(["Strong volume"]);
    // The snake-case list wins when both are lists; a non-list falls through to the other key.
    expect(normalizeSignal({ key_factors: ["a"], keyFactors: ["b"] }).keyFactors).toEqual(["a"]);
    expect(normalizeSignal({ key_factors: "a", keyFactors: ["b"] }).keyFactors).toEqual(["b"]);
  });

  it("capitalises risks and drops blank or non-text ones", () => {
    expect(normalizeSignal({ risks: ["earnings miss", "   ", 7, " rate hikes "] }).risks).toEqual(["Earnings miss", "Rate hikes"]);
  });

  it.each([
    [{ expectedChangePercent: "3.5%" }, 3.5],
    [{ expectedChangePercent: 0 }, 0],
    [{ expectedChangePercent: -1.234 }, -1.234],
    [{ expectedChangePercent: "n/a", expected_change_percent: 2 }, 2],
    [{ expected_change_percent: " -2e1 points" }, -20],
    [{ expectedChangePercent: Number.NaN }, null],
    [{ expectedChangePercent: null, expected_change_percent: "soon" }, null],
    [{}, null],
  ])("reads the expected change of %j as %j", (raw, expected) => {
    expect(normalizeSignal(raw).expectedChangePercent).toBe(expected);
  });

  it("falls back to Neutral, Medium and an empty outlook, and prefers outlook_summary", () => {
    expect(normalizeSignal({ bias: 3, confidence: null })).toEqual({
      bias: "Neutral",
      confidence: "Medium",
      keyFactors: [],
      risks: [],
      outlook: "",
      expectedChangePercent: null,
    });
    expect(normalizeSignal({ outlook_summary: "### A", outlook: "B" }).outlook).toBe("### A");
    expect(normalizeSignal({ outlook_summary: 1, outlook: "B" }).outlook).toBe("B");
    expect(normalizeSignal("not an object").bias).toBe("Neutral");
  });
});

describe("small readers", () => {
  it.each([
    [" hello", "Hello"],
    ["", ""],
    ["   ", ""],
    [5, ""],
  ])("capitalizeFirst(%j) is %j", (value, expected) => expect(capitalizeFirst(value)).toBe(expected));

  it.each([
    [Infinity, null],
    [".5", 0.5],
    ["+7", 7],
    ["abc", null],
    [true, null],
  ])("parseExpectedChange(%j) is %j", (value, expected) => expect(parseExpectedChange(value)).toBe(expected));

  it.each([
    [3.5, "+3.50%"],
    [0, "0.00%"],
    [-1.234, "-1.23%"],
  ])("formatExpectedChange(%j) is %j", (value, expected) => expect(formatExpectedChange(value)).toBe(expected));
});
