// Properties of the heatmap's layout over generated weights and boxes: tiles stay inside the box,
// never overlap, fill it, and each takes the share of the area that its weight takes of the total.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { computeTreemapLayout, type Rect } from "./heatmap";

const box = fc.record({
  x: fc.double({ min: -500, max: 500, noNaN: true }),
  y: fc.double({ min: -500, max: 500, noNaN: true }),
  width: fc.double({ min: 1, max: 3000, noNaN: true }),
  height: fc.double({ min: 1, max: 3000, noNaN: true }),
});
const positive = fc.double({ min: 1e-3, max: 1e7, noNaN: true });
const anyWeight = fc.oneof(positive, fc.constantFrom(0, -5, NaN, Infinity, -Infinity));

const overlap = (a: Rect, b: Rect) =>
  Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) *
  Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));

describe("treemap layout on generated weights", () => {
  it("places every positive weight inside the box, without overlap, in proportion to its weight", () => {
    fc.assert(
      fc.property(fc.array(positive, { minLength: 1, maxLength: 60 }), box, (weights, rect) => {
        const items = weights.map((weight, i) => ({ weight, i }));
        const tiles = computeTreemapLayout(items, rect);
        expect(tiles.map((t) => t.i).sort((a, b) => a - b)).toEqual(items.map((t) => t.i));
        const area = rect.width * rect.height;
        const total = weights.reduce((s, w) => s + w, 0);
        const eps = 1e-6 * Math.max(rect.width, rect.height);
        let covered = 0;
        const faults: string[] = [];
        for (const t of tiles) {
          const inside =
            t.width >= 0 && t.height >= 0 && t.x >= rect.x - eps && t.y >= rect.y - eps &&
            t.x + t.width <= rect.x + rect.width + eps && t.y + t.height <= rect.y + rect.height + eps;
          if (!inside) faults.push(`tile ${t.i} leaves the box`);
          if (Math.abs((t.width * t.height) / area - t.weight / total) > 1e-6) faults.push(`tile ${t.i} has the wrong share`);
          covered += t.width * t.height;
        }
        for (let a = 0; a < tiles.length; a++)
          for (let b = a + 1; b < tiles.length; b++)
            if (overlap(tiles[a], tiles[b]) / area > 1e-9) faults.push(`tiles ${tiles[a].i} and ${tiles[b].i} overlap`);
        expect(faults).toEqual([]);
        expect(covered / area).toBeCloseTo(1, 6);
      }),
      { numRuns: 300 },
    );
  }, 30_000);

  it("never places a tile with a coordinate that is not a finite number, whatever the weights", () => {
    fc.assert(
      fc.property(fc.array(anyWeight, { maxLength: 30 }), box, (weights, rect) => {
        for (const t of computeTreemapLayout(weights.map((weight) => ({ weight })), rect))
          for (const v of [t.x, t.y, t.width, t.height]) expect(Number.isFinite(v)).toBe(true);
      }),
      { numRuns: 500 },
    );
  });
});
