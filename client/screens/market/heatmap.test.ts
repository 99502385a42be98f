import { describe, expect, it } from "vitest";
import { buildHeatmapTiles, computeTreemapLayout, getHeatmapColor, tileLabel, type Rect } from "./heatmap";

const rectOf = ({ x, y, width, height }: Rect) => ({ x, y, width, height });

describe("getHeatmapColor", () => {
  it.each([
    [0, "#222222"],
    [-0, "#222222"],
    [1, "rgb(26, 73, 65)"],
    [-1, "rgb(101, 41, 46)"],
    [5, "rgb(8, 153, 129)"],
    [12, "rgb(8, 153, 129)"],
    [-5, "rgb(242, 54, 69)"],
    [-40, "rgb(242, 54, 69)"],
    // The faintest colour of a tiny move is already 15 % of the way to the target.
    [0.0001, "rgb(31, 53, 49)"],
    [Number.NaN, "#222222"],
    [Number.POSITIVE_INFINITY, "#222222"],
  ])("a move of %s percent is %s", (move, colour) => {
    expect(getHeatmapColor(move)).toBe(colour);
  });

  it("grows in intensity with the size of the move up to 5 %", () => {
    const greens = [0.5, 1, 2, 3, 4, 5].map((p) => Number(/rgb\(\d+, (\d+),/.exec(getHeatmapColor(p))![1]));
    expect(greens).toEqual([...greens].sort((a, b) => a - b));
    expect(new Set(greens).size).toBe(greens.length);
  });
});

describe("computeTreemapLayout", () => {
  it.each([
    {
      name: "three stocks in 300 × 100 split side by side, then stacked",
      items: [{ id: "a", weight: 50 }, { id: "b", weight: 30 }, { id: "c", weight: 20 }],
      rect: { x: 0, y: 0, width: 300, height: 100 },
      want: [
        { id: "a", x: 0, y: 0, width: 150, height: 100 },
        { id: "b", x: 150, y: 0, width: 150, height: 60 },
        { id: "c", x: 150, y: 60, width: 150, height: 40 },
      ],
    },
    {
      name: "two equal weights in a 200 × 200 square sit side by side",
      items: [{ id: "a", weight: 7 }, { id: "b", weight: 7 }],
      rect: { x: 0, y: 0, width: 200, height: 200 },
      want: [
        { id: "a", x: 0, y: 0, width: 100, height: 200 },
        { id: "b", x: 100, y: 0, width: 100, height: 200 },
      ],
    },
    {
      name: "a tall rectangle starts stacked",
      items: [{ id: "a", weight: 1 }, { id: "b", weight: 3 }],
      rect: { x: 10, y: 20, width: 100, height: 150 },
      want: [
        { id: "b", x: 10, y: 20, width: 100, height: 112.5 },
        { id: "a", x: 10, y: 132.5, width: 100, height: 37.5 },
      ],
    },
    {
      name: "one item takes the whole rectangle, whatever its weight",
      items: [{ id: "a", weight: 0 }],
      rect: { x: 5, y: 6, width: 70, height: 80 },
      want: [{ id: "a", x: 5, y: 6, width: 70, height: 80 }],
    },
    {
      name: "zero total weight gives no tiles",
      items: [{ id: "a", weight: 0 }, { id: "b", weight: 0 }, { id: "c", weight: 0 }],
      rect: { x: 0, y: 0, width: 300, height: 100 },
      want: [],
    },
    {
      name: "no items give no tiles",
      items: [],
      rect: { x: 0, y: 0, width: 300, height: 100 },
      want: [],
    },
    {
      name: "four equal weights in a square make quarters, in input order",
      items: [{ id: "a", weight: 1 }, { id: "b", weight: 1 }, { id: "c", weight: 1 }, { id: "d", weight: 1 }],
      rect: { x: 0, y: 0, width: 100, height: 100 },
      want: [
        { id: "a", x: 0, y: 0, width: 50, height: 50 },
        { id: "b", x: 0, y: 50, width: 50, height: 50 },
        { id: "c", x: 50, y: 0, width: 50, height: 50 },
        { id: "d", x: 50, y: 50, width: 50, height: 50 },
      ],
    },
    {
      name: "a first item heavier than half still forms the first group alone",
      items: [{ id: "s", weight: 10 }, { id: "b", weight: 90 }],
      rect: { x: 0, y: 0, width: 100, height: 100 },
      want: [
        { id: "b", x: 0, y: 0, width: 90, height: 100 },
        { id: "s", x: 90, y: 0, width: 10, height: 100 },
      ],
    },
  ])("$name", ({ items, rect, want }) => {
    const placed = computeTreemapLayout(items, rect);
    expect(placed.map((p) => ({ id: p.id, ...rectOf(p) }))).toEqual(want);
  });

  it("keeps the other fields, leaves the input untouched and covers the rectangle exactly", () => {
    const items = Array.from({ length: 37 }, (_, i) => ({ id: i, weight: ((i * 7919) % 97) + 1, extra: `x${i}` }));
    const before = JSON.stringify(items);
    const placed = computeTreemapLayout(items, { x: 0, y: 0, width: 640, height: 360 });
    expect(JSON.stringify(items)).toBe(before);
    expect(placed).toHaveLength(items.length);
    expect(placed.every((p) => p.extra === `x${p.id}`)).toBe(true);
    const area = placed.reduce((sum, p) => sum + p.width * p.height, 0);
    expect(area).toBeCloseTo(640 * 360, 6);
    // Each tile's share of the area is its share of the weight.
    const total = items.reduce((s, i) => s + i.weight, 0);
    for (const p of placed) expect((p.width * p.height) / (640 * 360)).toBeCloseTo(p.weight / total, 9);
    for (const p of placed) {
      expect(p.x).toBeGreaterThanOrEqual(0);
      expect(p.y).toBeGreaterThanOrEqual(0);
      expect(p.x + p.width).toBeLessThanOrEqual(640 + 1e-9);
      expect(p.y + p.height).toBeLessThanOrEqual(360 + 1e-9);
    }
  });

  it("treats broken weights as 0 instead of spreading NaN", () => {
    const placed = computeTreemapLayout(
      [{ id: "a", weight: Number.NaN }, { id: "b", weight: 2 }, { id: "c", weight: -5 }, { id: "d", weight: 2 }],
      { x: 0, y: 0, width: 100, height: 100 },
    );
    expect(placed.every((p) => [p.x, p.y, p.width, p.height].every(Number.isFinite))).toBe(true);
    expect(placed.filter((p) => p.width * p.height > 0).map((p) => p.id)).toEqual(["b", "d"]);
  });
});

describe("buildHeatmapTiles", () => {
  it("gives equal tiles when every capitalisation is missing, and drops stocks without a symbol", () => {
    const tiles = buildHeatmapTiles(
      [{ symbol: "A" }, { symbol: "B", marketCap: null }, { name: "no symbol" } as never, { symbol: "C", marketCap: "n/a" }, { symbol: "D", marketCap: 0 }],
      200,
      200,
    );
    expect(tiles.map((t) => t.symbol).sort()).toEqual(["A", "B", "C", "D"]);
    expect(new Set(tiles.map((t) => t.width * t.height))).toEqual(new Set([10_000]));
  });

  it("keeps the 50 largest, reads text capitalisations and colours by the day move", () => {
    const stocks = Array.from({ length: 80 }, (_, i) => ({ symbol: `S${i}`, marketCap: i + 1, percentChange: i % 2 ? 2 : -2 }));
    stocks.push({ symbol: "TXT", marketCap: "1,000" as never, percentChange: undefined as never, change: 5 } as never);
    const tiles = buildHeatmapTiles(stocks, 400, 300);
    expect(tiles).toHaveLength(50);
    expect(tiles[0].symbol).toBe("TXT");
    expect(tiles[0].changePercent).toBe(5);
    expect(tiles[0].color).toBe("rgb(8, 153, 129)");
    expect(tiles.some((t) => t.symbol === "S30")).toBe(false);
    expect(tiles.some((t) => t.symbol === "S31")).toBe(true);
  });

  it.each([
    [[], 300, 200],
    [[{ symbol: "A" }], 0, 200],
    [[{ symbol: "A" }], 300, 0],
  ])("has no tiles for %j in %i × %i", (stocks, w, h) => {
    expect(buildHeatmapTiles(stocks, w, h)).toEqual([]);
  });
});

describe("tileLabel", () => {
  it.each([
    { w: 50, h: 30, p: 1.234, symbol: Math.min(50 / 4, 30 / 3), move: null },
    { w: 30, h: 80, p: 1, symbol: null, move: null },
    { w: 80, h: 20, p: 1, symbol: null, move: null },
    { w: 61, h: 41, p: 1.234, symbol: Math.min(61 / 4, 41 / 3), move: { text: "+1.23%", fontSize: Math.min(61 / 5, 41 / 4) } },
    { w: 300, h: 200, p: -3.456, symbol: 16, move: { text: "-3.46%", fontSize: 12 } },
    { w: 300, h: 200, p: 0, symbol: 16, move: { text: "0.00%", fontSize: 12 } },
  ])("a $w × $h tile moving $p%", ({ w, h, p, symbol, move }) => {
    const label = tileLabel({ width: w, height: h, changePercent: p });
    expect(label.symbol?.fontSize ?? null).toBe(symbol);
    expect(label.move).toEqual(move);
  });
});
