// Properties of the formula language over generated sheets: whatever the user types, every entry
// gets a text, nothing throws, and a recalculation of the same cells gives the same texts.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { computeAll, computeFormula, ERROR_TEXT, getCellValue, type WorkspaceCells } from "./formula";

// A small corner of the grid, so that generated references often meet filled cells and cycles.
const ids = ["A1", "A2", "A3", "B1", "B2", "B3", "C1", "C2"];
const ref = fc.constantFrom(...ids, "a1", "T50", "U1", "A0", "A51");
const range = fc.tuple(ref, ref).map(([a, b]) => `${a}:${b}`);
const number = fc.oneof(fc.integer({ min: -1000, max: 1000 }).map(String), fc.double({ noNaN: false }).map(String), fc.constantFrom("1e308", "-0", ".5", "5.", "1e-400"));
const call = fc
  .tuple(fc.constantFrom("SUM", "AVERAGE", "COUNT", "RISK", "POSITION_SIZE", "PNL", "RR", "sum", "NOPE"), fc.array(fc.oneof(ref, range, number), { maxLength: 5 }))
  .map(([name, args]) => `${name}(${args.join(",")})`);
const term = fc.oneof(ref, number, call);
const expression = fc
  .array(fc.tuple(term, fc.constantFrom("+", "-", "*", "/", "^", "%", "", " ", "(", ")", ",")), { minLength: 1, maxLength: 6 })
  .map((parts) => parts.map(([t, op]) => t + op).join(""));
const entry = fc.oneof(
  expression.map((e) => `=${e}`),
  number,
  fc.string({ maxLength: 12 }),
  fc.string({ maxLength: 12 }).map((s) => `=${s}`),
  fc.constant("="),
  fc.constant(""),
);
const sheet = fc.dictionary(fc.oneof(fc.constantFrom(...ids), fc.string({ maxLength: 4 })), entry, { maxKeys: 10 }).map((values) => {
  const cells: WorkspaceCells = {};
  for (const [id, value] of Object.entries(values)) cells[id] = { value };
  return cells;
});

describe("formula language on generated sheets", () => {
  it("gives every entry a text, throws nothing and recalculates to the same texts", () => {
    fc.assert(
      fc.property(sheet, (cells) => {
        const texts = computeAll(cells);
        expect(Object.keys(texts).sort()).toEqual(Object.keys(cells).sort());
        for (const text of Object.values(texts)) expect(typeof text).toBe("string");
        expect(computeAll(structuredClone(cells))).toEqual(texts);
      }),
      { numRuns: 400 },
    );
  });

  it("evaluates any formula text over any sheet without throwing", () => {
    fc.assert(
      fc.property(sheet, fc.oneof(expression, fc.string({ maxLength: 30 })), fc.constantFrom(undefined, ...ids), (cells, formula, cellId) => {
        const text = computeFormula(formula, cells, cellId);
        expect(typeof text).toBe("string");
        for (const id of ids) expect(Number.isNaN(getCellValue(id, cells))).toBe(false);
        // A formula in a cell shows what evaluating its own text there gives.
        if (cellId !== undefined && cells[cellId]?.value.startsWith("=")) {
          expect(computeAll(cells)[cellId]).toBe(computeFormula(cells[cellId].value, cells, cellId));
        }
      }),
      { numRuns: 400 },
    );
  });

  it("marks a formula it cannot read, rather than guessing", () => {
    fc.assert(
      fc.property(fc.string({ maxLength: 8 }).filter((s) => /[^A-Za-z0-9.+\-*/^()%,: ]/.test(s)), (garbage) => {
        expect(computeFormula(`=1+${garbage}`, {})).toBe(ERROR_TEXT);
      }),
    );
  });
});
