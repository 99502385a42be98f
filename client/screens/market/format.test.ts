import { describe, expect, it } from "vitest";
import { formatLargeNumber, formatRelativeAge, formatShortDate } from "./format";
import { readMarketCap } from "./marketCap";

describe("formatLargeNumber", () => {
  it.each([
    [2_850_000_000_000, "$", "$2.85T"],
    [1_000_000_000_000, "", "1.00T"],
    [999_999_999_999, "", "1000.00B"],
    [1_500_000_000, "€", "€1.50B"],
    [-1_500_000, "", "-1.50M"],
    [-1_500_000, "₹", "-₹1.50M"],
    [1_000_000, "", "1.00M"],
    [999_999.456, "", "999,999.46"],
    [12.5, "$", "$12.5"],
    [0, "", "0"],
    [Number.NaN, "$", "—"],
    [Number.POSITIVE_INFINITY, "", "—"],
    [null, "$", "—"],
    [undefined, "", "—"],
  ])("%s with prefix %j gives %s", (value, prefix, text) => {
    expect(formatLargeNumber(value as number, prefix)).toBe(text);
  });

  it("has no prefix by default", () => {
    expect(formatLargeNumber(2_500_000)).toBe("2.50M");
  });
});

describe("formatRelativeAge", () => {
  const now = Date.UTC(2025, 11, 14, 12, 0, 0);
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const MIN = 60_000;
  it.each([
    [ago(1 * MIN), "1 min ago"],
    [ago(0), "0 mins ago"],
    [ago(59 * MIN + 59_000), "59 mins ago"],
    [ago(60 * MIN), "1 hr ago"],
    [ago(90 * MIN), "1 hr ago"],
    [ago(2 * 60 * MIN), "2 hrs ago"],
    [ago(23 * 60 * MIN + 59 * MIN), "23 hrs ago"],
    [ago(24 * 60 * MIN), "1 d ago"],
    [ago(49 * 60 * MIN), "2 d ago"],
    [ago(-5 * MIN), "0 mins ago"],
    ["not a date", ""],
    [undefined, ""],
  ])("%s reads %j", (publishedAt, text) => {
    expect(formatRelativeAge(publishedAt, now)).toBe(text);
  });
});

describe("formatShortDate", () => {
  it("writes the month abbreviation and day", () => {
    expect(formatShortDate(new Date(2025, 11, 14, 15, 30).toISOString())).toBe("Dec 14");
    expect(formatShortDate(new Date(2026, 0, 3, 1, 0).toISOString())).toBe("Jan 3");
  });
  it("is empty for an unreadable time", () => {
    expect(formatShortDate("soon")).toBe("");
    expect(formatShortDate(null)).toBe("");
  });
});

describe("readMarketCap", () => {
  it.each([
    [2_850_000, 2_850_000],
    ["2,850,000.5", 2_850_000.5],
    [" 1,234 ", 1234],
    ["", null],
    ["n/a", null],
    [null, null],
    [undefined, null],
    [Number.NaN, null],
    [{}, null],
  ])("%j reads as %j", (value, cap) => {
    expect(readMarketCap(value)).toBe(cap);
  });
});
