import { describe, expect, it } from "vitest";
import type { Candle } from "../../services/candlesService";
import {
  chartBounds,
  closeTime,
  quoteFromCandles,
  signalLevels,
  thinChartPoints,
  timeAxisLabel,
  toChartPoints,
  volumeAxisTop,
  type ChartPoint,
  type ChartSignal,
} from "./priceChartModel";

const same = (usd: number) => usd;
const double = (usd: number) => usd * 2;

function candles(closes: (number | undefined)[], opens?: number[]): Candle[] {
  return closes.map((close, i) => ({ time: 1_700_000_000_000 + i * 86_400_000, open: opens?.[i] ?? (close as number), high: 0, low: 0, close: close as number }));
}

describe("chart points", () => {
  it("skips candles without a close, counts a missing volume as 0 and marks up when close ≥ open", () => {
    const series = candles([10, undefined, 12, 11], [11, 0, 12, 10]);
    series[2].volume = 500;
    const points = toChartPoints(series, double);
    expect(points.map((p) => [p.value, p.close, p.volume, p.up])).toEqual([
      [20, 10, 0, false],
      [24, 12, 500, true],
      [22, 11, 0, true],
    ]);
  });
});

describe("thinning a long series", () => {
  // A deterministic wandering series with volumes, like years of daily candles.
  function wander(count: number, seed = 7): Candle[] {
    let state = seed;
    const next = () => ((state = (state * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648);
    let close = 100;
    return Array.from({ length: count }, (_, i) => {
      const open = close;
      close = Math.max(1, close + (next() - 0.5) * 6);
      return { time: 1_000_000_000_000 + i * 86_400_000, open, high: 0, low: 0, close, volume: 1_000 + Math.floor(next() * 50_000) };
    });
  }
  const sum = (points: readonly ChartPoint[]) => points.reduce((total, p) => total + p.barVolume, 0);

  it.each([
    ["fewer points than the cap", 5, 10],
    ["exactly the cap", 10, 10],
    ["a cap too small to thin", 40, 3],
  ])("leaves %s unchanged", (_name, count, cap) => {
    const points = toChartPoints(wander(count), same);
    expect(thinChartPoints(points, cap)).toBe(points);
  });

  it.each([
    ["thousands of candles into 700 points", 6_700, 700],
    ["one more candle than the cap", 701, 700],
    ["an odd cap", 2_000, 65],
    ["the smallest cap that thins", 50, 4],
  ])("%s: first and last exact, low and high kept, volumes add up, order kept", (_name, count, cap) => {
    const points = toChartPoints(wander(count), same);
    const drawn = thinChartPoints(points, cap);
    expect(drawn.length).toBeLessThanOrEqual(cap);
    expect(drawn.length).toBeGreaterThan(cap / 2);
    expect(drawn[0]).toEqual(points[0]);
    expect(drawn.at(-1)).toEqual(points.at(-1));
    const closes = points.map((p) => p.close);
    expect(Math.min(...drawn.map((p) => p.close))).toBe(Math.min(...closes));
    expect(Math.max(...drawn.map((p) => p.close))).toBe(Math.max(...closes));
    expect(sum(drawn)).toBe(sum(points));
    for (let i = 1; i < drawn.length; i++) expect(drawn[i].time).toBeGreaterThan(drawn[i - 1].time);
    // Every drawn point is a real candle: the tooltip reads its own close, open and volume.
    const byTime = new Map(points.map((p) => [p.time, p]));
    for (const p of drawn) expect([p.close, p.open, p.volume]).toEqual([byTime.get(p.time)!.close, byTime.get(p.time)!.open, byTime.get(p.time)!.volume]);
  });

  it("draws each run by its low and high in time order, sharing the run's volume, coloured by its move", () => {
    // 2 runs of 3 between the first and the last candle.
    const closes = [10, 12, 8, 11, 20, 30, 25, 9];
    const series = candles(closes, [10, 13, 12, 9, 20, 19, 31, 10]);
    series.forEach((c, i) => (c.volume = (i + 1) * 100));
    const drawn = thinChartPoints(toChartPoints(series, same), 6);
    expect(drawn.map((p) => [p.close, p.barVolume, p.up])).toEqual([
      [10, 100, true],
      // 12, 8, 11 opened at 13 and closed at 11: a fall; the low 8 comes after the high 12.
      [12, 450, false],
      [8, 450, false],
      // 20, 30, 25 opened at 20 and closed at 25: a rise.
      [20, 900, true],
      [30, 900, true],
      [9, 800, false],
    ]);
  });

  it("draws a flat run by one point carrying its whole volume", () => {
    const series = candles([5, 5, 5, 5, 5, 5]);
    series.forEach((c) => (c.volume = 10));
    const drawn = thinChartPoints(toChartPoints(series, same), 4);
    expect(drawn.map((p) => [p.time, p.barVolume])).toEqual([
      [series[0].time, 10],
      [series[1].time, 40],
      [series[5].time, 10],
    ]);
  });
});

describe("chart bounds", () => {
  it.each([
    ["rising from the base: all green above it", [10, 12, 14], same, { base: 10, low: 10, high: 14, span: 4, split: 100 }],
    ["falling from the base: all red", [14, 12, 10], same, { base: 14, low: 10, high: 14, span: 4, split: 0 }],
    ["the base in the middle", [15, 20, 10], same, { base: 15, low: 10, high: 20, span: 10, split: 50 }],
    ["values in the display currency, base converted for the split", [15, 20, 10], double, { base: 15, low: 20, high: 40, span: 20, split: 50 }],
    ["a flat series: span 1, split 0 (a red line)", [7, 7, 7], same, { base: 7, low: 7, high: 7, span: 1, split: 0 }],
    ["a single candle", [42], same, { base: 42, low: 42, high: 42, span: 1, split: 0 }],
    ["no candles", [], same, { base: 0, low: 0, high: 100, span: 100, split: 100 }],
  ])("%s", (_name, closes, convert, bounds) => {
    expect(chartBounds(toChartPoints(candles(closes), convert), convert)).toEqual(bounds);
  });

  it("puts the volume axis top at five times the largest volume, or 1 without volumes", () => {
    const series = candles([1, 2, 3]);
    expect(volumeAxisTop(toChartPoints(series, same))).toBe(1);
    series[1].volume = 400;
    expect(volumeAxisTop(toChartPoints(series, same))).toBe(2000);
  });
});

describe("quote from candles", () => {
  it("takes the last close against the first", () => {
    expect(quoteFromCandles(candles([50, 55, 60]))).toEqual({
      price: 60,
      change: 10,
      percentChange: 20,
      currency: "USD",
      provider: "finnhub",
      timestamp: 1_700_000_000_000 + 2 * 86_400_000,
    });
  });

  it("gives 0 % when the first close is 0, and nothing without closes", () => {
    expect(quoteFromCandles(candles([0, 5]))?.percentChange).toBe(0);
    expect(quoteFromCandles([])).toBeNull();
  });
});

describe("signal levels", () => {
  const bounds = { low: 100, high: 200 };
  const active = (entryPrice: number | null, targetPrice: number | null, stopLoss: number | null): ChartSignal => ({
    status: "ACTIVE",
    entryPrice,
    targetPrice,
    stopLoss,
  });

  it.each([
    ["levels far apart sit on their lines", [active(120, 180, 150)], [["Entry", 120, 0], ["Target", 180, 0], ["Stop", 150, 0]]],
    ["two levels within 5 % of the range: the second 15 px up", [active(150, 154, 110)], [["Entry", 150, 0], ["Target", 154, 15], ["Stop", 110, 0]]],
    ["exactly 5 % apart still counts as close", [active(150, 155, null)], [["Entry", 150, 0], ["Target", 155, 15]]],
    ["a third close level goes up 30 px", [active(150, 152, 151)], [["Entry", 150, 0], ["Target", 152, 15], ["Stop", 151, 30]]],
    ["a stop below 90 % of the low is not drawn", [active(120, 180, 89)], [["Entry", 120, 0], ["Target", 180, 0]]],
    ["a target above 110 % of the high is not drawn", [active(120, 221, 95)], [["Entry", 120, 0], ["Stop", 95, 0]]],
    ["inactive signals draw nothing", [{ ...active(120, 180, 110), status: "CLOSED" }], []],
    ["levels of later signals count the earlier ones", [active(120, null, null), active(121, null, null)], [["Entry", 120, 0], ["Entry", 121, 15]]],
  ])("%s", (_name, signals, expected) => {
    expect(signalLevels(signals, bounds, same).map((l) => [l.kind, l.value, l.labelLift])).toEqual(expected);
  });

  it("compares levels in the display currency", () => {
    const levels = signalLevels([active(60, 95, 40)], { low: 100, high: 200 }, double);
    expect(levels.map((l) => [l.kind, l.value, l.price])).toEqual([
      ["Entry", 120, 60],
      ["Target", 190, 95],
    ]);
  });
});

describe("axis and header texts", () => {
  const time = new Date(2025, 2, 5, 14, 7).getTime();
  it.each([
    ["1D", "2:07 PM"],
    ["5D", "2:07 PM"],
    ["1M", "Mar 5"],
    ["YTD", "Mar 5"],
    ["1Y", "Mar 5"],
    ["5Y", "2025"],
    ["MAX", "2025"],
  ] as const)("%s labels read %s", (range, label) => {
    expect(timeAxisLabel(time, range)).toBe(label);
  });

  it("writes the close time with two-digit hour and minute and a zone name", () => {
    expect(closeTime(time)).toMatch(/^02:07 PM \S+/);
    expect(closeTime("2025-03-05T14:07:00")).toMatch(/^02:07 PM/);
  });
});
