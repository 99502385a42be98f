import { describe, expect, it } from "vitest";
import { getRelativeAge, normalizeAISignalResponse, normalizeStringList, plainAnalysisText } from "./aiSignal";

describe("normalizeStringList", () => {
  it.each([
    ["texts are trimmed and blanks dropped", [" a ", "", "   ", "b"], ["a", "b"]],
    ["other elements are dropped", ["a", 3, null, { x: 1 }, ["b"]], ["a"]],
    ["not a list", "a, b", []],
    ["missing", undefined, []],
  ])("%s", (_name, value, list) => {
    expect(normalizeStringList(value)).toEqual(list);
  });
});

describe("normalizeAISignalResponse", () => {
  it.each([
    [
      "a blank driver is dropped and an empty outlook reads as unavailable",
      { keyFactors: ["  ", "Momentum is strong"], outlook: "" },
      { bias: "Neutral", confidence: "Low", keyDrivers: ["Momentum is strong"], riskFlags: [], timeHorizon: "Medium", explanation: "AI signal unavailable" },
    ],
    [
      "bias in capitals with spaces, confidence of another word",
      { bias: "  BULLISH ", confidence: "VERY HIGH", key_factors: ["x"] },
      { bias: "Bullish", confidence: "Low", keyDrivers: ["x"], riskFlags: [], timeHorizon: "Medium", explanation: "AI signal unavailable" },
    ],
    [
      "snake-case fields and the summary before the outlook",
      { bias: "bearish", confidence: "Medium", key_drivers: ["d"], risk_flags: ["r1", 7, " r2 "], outlook_summary: "**sum**", outlook: "long" },
      { bias: "Bearish", confidence: "Medium", keyDrivers: ["d"], riskFlags: ["r1", "r2"], timeHorizon: "Medium", explanation: "**sum**" },
    ],
    [
      "an explanation alone is enough; the first present list wins even when empty",
      { keyFactors: [], keyDrivers: ["ignored"], risks: ["a"], riskFlags: ["ignored"], explanation: "Why", confidence: "HIGH" },
      { bias: "Neutral", confidence: "High", keyDrivers: [], riskFlags: ["a"], timeHorizon: "Medium", explanation: "Why" },
    ],
    ["the time horizon is always medium", { keyDrivers: ["a"], timeHorizon: "Long" }, expect.objectContaining({ timeHorizon: "Medium" })],
  ])("%s", (_name, raw, signal) => {
    expect(normalizeAISignalResponse(raw)).toEqual(signal);
  });

  it.each([
    ["neither drivers nor explanation", { bias: "bullish", keyFactors: [" "], outlook: "   " }],
    ["a list", [{ keyFactors: ["a"] }]],
    ["text", "bullish"],
    ["null", null],
  ])("gives nothing for %s", (_name, raw) => {
    expect(normalizeAISignalResponse(raw)).toBeNull();
  });
});

describe("getRelativeAge", () => {
  const NOW = Date.UTC(2025, 0, 10, 12, 0, 0);
  it.each([
    ["3 hours ago as text", new Date(NOW - 3 * 3_600_000).toISOString(), "3h ago"],
    ["59 minutes in milliseconds", NOW - 59 * 60_000, "59m ago"],
    ["two and a half days", NOW - 60 * 3_600_000, "2d ago"],
    ["unreadable", "soon", ""],
    ["missing", undefined, ""],
  ])("%s", (_name, cachedAt, text) => {
    expect(getRelativeAge(cachedAt, NOW)).toBe(text);
  });
});

describe("plain text of an analysis", () => {
  it("drops marks, keeps link texts and joins lines", () => {
    expect(plainAnalysisText("## Outlook\n**Bullish** on [strong demand](https://x.example/a) and `RSI`~~x~~_y_\n- next  ")).toBe(
      " Outlook Bullish on strong demand and RSIxy - next".trim(),
    );
  });
});
