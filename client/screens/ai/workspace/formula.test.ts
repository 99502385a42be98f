import { describe, expect, it } from "vitest";
import {
  COLS,
  ROWS,
  computeAll,
  computeFormula,
  getCellValue,
  leadingNumber,
  type WorkspaceCells,
} from "./formula";

/** Builds a cells map from id -> raw text. */
function sheet(values: Record<string, string>): WorkspaceCells {
  const cells: WorkspaceCells = {};
  for (const [id, value] of Object.entries(values)) cells[id] = { value };
  return cells;
}

describe("grid", () => {
  it("has columns A to T and rows 1 to 50", () => {
    expect(COLS.join("")).toBe("ABCDEFGHIJKLMNOPQRST");
    expect(ROWS).toHaveLength(50);
    expect(ROWS[0]).toBe(1);
    expect(ROWS[49]).toBe(50);
  });
});

describe("leading number", () => {
  it.each<[string, number | null]>([
    ["12abc", 12],
    ["5%", 5],
    ["abc", null],
    ["", null],
    ["#ERROR!", null],
    ["Err: SL=0", null],
    ["  7", 7],
    ["\t\n 8", 8],
    ["-3.5x", -3.5],
    ["+4", 4],
    [".5", 0.5],
    ["5.", 5],
    ["1e3", 1000],
    ["1E3", 1000],
    ["2e", 2],
    ["1e-2x", 0.01],
    ["1,000", 1],
    ["0x10", 0],
    ["1e999", Infinity],
    ["Infinity", Infinity],
    ["-Infinityx", -Infinity],
    ["infinity", null],
    ["NaN", null],
    ["- 5", null],
    ["--5", null],
    [" =1+1", null],
  ])("%j reads %s", (text, expected) => {
    expect(leadingNumber(text)).toBe(expected);
    // A plain cell reads its leading number, 0 when there is none.
    expect(getCellValue("A1", sheet({ A1: text }))).toBe(expected ?? 0);
  });

  it.each<[string, number]>([
    ["=1/0", Infinity],
    ["=-1/0", -Infinity],
    ["=0/0", 0],
    ["=RISK(50000,2)", 1000],
    ["=AVERAGE(1,2,2)", 1.67],
    ["=POSITION_SIZE(1,1,0)", 0],
    ["=foo", 0],
    ["=1000000*1000000*1000000*1000", 1e21],
  ])("a formula cell %j reads %s", (formula, expected) => {
    expect(getCellValue("A1", sheet({ A1: formula }))).toBe(expected);
  });

  it("a cell without an entry reads 0, also outside the grid", () => {
    expect(getCellValue("B7", sheet({ A1: "3" }))).toBe(0);
    expect(getCellValue("Z99", {})).toBe(0);
    expect(getCellValue("Z99", sheet({ Z99: "4" }))).toBe(4);
  });
});

describe("formula results", () => {
  const cells = sheet({
    A1: "2",
    A2: "-3",
    A3: "12abc",
    A4: "#ERROR!",
    A5: " =1+1",
    A6: "abc",
    A7: "=A1*10",
    A8: "=POSITION_SIZE(1,1,0)",
    A9: "=1/0",
    B2: "",
    C1: "5%",
    A60: "6",
  });

  it.each<[string, string]>([
    // SUM: valued pieces summed, others skipped
    ["=SUM(A1,B1,7)", "9"],
    ["=SUM()", "0"],
    ["=SUM(A1:A3)", "0"],
    ["=SUM(x,y)", "0"],
    ["=sum(a1, a7)", "22"],
    ["=SUM( A1 , A2 )", "-1"],
    ["=SUM(A3,A4,A5,A6,C1)", "17"],
    ["=SUM(1e3, 5abc)", "1005"],
    ["=SUM(-A1)", "0"],
    ["=SUM(0.1,0.2)", "0.30000000000000004"],
    ["=SUM(A9,1)", "Infinity"],
    ["=SUM(A60)", "6"],
    ["=SUM(A01)", "2"],
    // argument text runs to the last character, whatever it is; calls do not nest
    ["=SUM(A1,A2)+5", "2"],
    ["=SUM(1,2", "1"],
    ["=SUM(", "0"],
    ["=SUM(SUM(1,2))", "2"],
    // RISK
    ["=RISK(50000,2)", "1000.00"],
    ["=risk(a7, 10)", "2.00"],
    ["=RISK(A1,-25)", "-0.50"],
    ["=RISK(50000,2,99)", "1000.00"],
    ["=RISK(x,2)", "#ERROR!"],
    ["=RISK(50000)", "#ERROR!"],
    // POSITION_SIZE: a zero stop is tested before anything else
    ["=POSITION_SIZE(10000,1,2)", "5000.00"],
    ["=POSITION_SIZE(10000,1,0)", "Err: SL=0"],
    ["=POSITION_SIZE(x,y,0)", "Err: SL=0"],
    ["=POSITION_SIZE(10000,1,B1)", "Err: SL=0"],
    ["=POSITION_SIZE(10000,1)", "#ERROR!"],
    ["=POSITION_SIZE(10000,x,2)", "#ERROR!"],
    // PNL
    ["=PNL(100,110,5)", "50.00"],
    ["=PNL(110,100,5)", "-50.00"],
    ["=PNL(100,110)", "#ERROR!"],
    // RR
    ["=RR(100,95,115)", "3.00"],
    ["=RR(100,110,90)", "1.00"],
    ["=RR(100,100,120)", "0.0"],
    ["=RR(100,100)", "#ERROR!"],
    ["=RR(100,x,120)", "#ERROR!"],
    // AVERAGE
    ["=AVERAGE(4,x)", "4.00"],
    ["=AVERAGE(1,2)", "1.50"],
    ["=AVERAGE(A1,B1)", "1.00"],
    ["=AVERAGE()", "0"],
    ["=AVERAGE(x)", "0"],
    // COUNT: every reference counts, an empty cell included
    ["=COUNT(A1,A2,x)", "2"],
    ["=COUNT(B1,B2,A4)", "3"],
    ["=COUNT(1,,2)", "2"],
    ["=COUNT()", "0"],
    // a function name anywhere but at the start, or not followed by "(", is an unknown name
    ["=1+SUM(1)", "#ERROR!"],
    ["=SUM (1)", "#ERROR!"],
    ["=SUMX(1)", "#ERROR!"],
    // arithmetic: precedence, left to right, unary signs, references as operands
    ["=1+2*3", "7"],
    ["=(1+2)*3", "9"],
    ["=10-4-3", "3"],
    ["=16/4/2", "2"],
    ["=-A2", "3"],
    ["=5-A2", "8"],
    ["=A2*A2", "9"],
    ["=--2", "2"],
    ["=+2", "2"],
    ["=1--1", "2"],
    ["=2*-3", "-6"],
    ["=-(1+2)*3", "-9"],
    ["=.5+5.", "5.5"],
    ["=  1 +\t2  ", "3"],
    ["=a1*A7", "40"],
    ["=A3+A4+A5+A6+B2", "12"],
    ["=A8+1", "1"],
    ["=A9", "Infinity"],
    ["=-A9", "-Infinity"],
    ["=Z99+A60", "6"],
    ["=E5", "0"],
    // number formats
    ["=1/0", "Infinity"],
    ["=-1/0", "-Infinity"],
    ["=0/0", "NaN"],
    ["=0.1+0.2", "0.30000000000000004"],
    ["=1/3", "0.3333333333333333"],
    ["=-0", "0"],
    ["=0*-1", "0"],
    ["=1000000*1000000*1000000*1000", "1e+21"],
    ["=999999999999999900000", "999999999999999900000"],
    ["=0.000001", "0.000001"],
    ["=0.0000001", "1e-7"],
    ["=AVERAGE(1,2,2)", "1.67"],
    ["=AVERAGE(1e21,1e21)", "1000000000000000000000.00"],
    ["=PNL(1e22,0,1)", "-10000000000000000000000.00"],
    // errors
    ["=foo", "#ERROR!"],
    ["=1E5", "#ERROR!"],
    ["=1 2", "#ERROR!"],
    ["=A1A2", "#ERROR!"],
    ["=A1 2", "#ERROR!"],
    ["=(1)(2)", "#ERROR!"],
    ["=2(3)", "#ERROR!"],
    ["=1+", "#ERROR!"],
    ["=*2", "#ERROR!"],
    ["=(1+2", "#ERROR!"],
    ["=1+2)", "#ERROR!"],
    ["=()", "#ERROR!"],
    ["=1%", "#ERROR!"],
    ["=2^3", "#ERROR!"],
    ["=.", "#ERROR!"],
    ["=1..2", "#ERROR!"],
    ["=A1:A3", "#ERROR!"],
    ["=1;2", "#ERROR!"],
    ["=é1", "#ERROR!"],
    ["=", "#ERROR!"],
    ["=   ", "#ERROR!"],
  ])("%j gives %j", (formula, expected) => {
    expect(computeFormula(formula, cells)).toBe(expected);
  });

  it("reads formulas case-insensitively", () => {
    expect(computeFormula("=sum(a1)", cells)).toBe(computeFormula("=SUM(A1)", cells));
    expect(computeFormula("=pnl(a1, a7, 2)", cells)).toBe("36.00");
  });

  it("computes the text of every entry, in and outside the grid", () => {
    expect(computeAll(cells)).toEqual({
      A1: "2",
      A2: "-3",
      A3: "12abc",
      A4: "#ERROR!",
      A5: " =1+1",
      A6: "abc",
      A7: "20",
      A8: "Err: SL=0",
      A9: "Infinity",
      B2: "",
      C1: "5%",
      A60: "6",
    });
  });

  it("recalculates when a cell changes", () => {
    const before = sheet({ A1: "1", A2: "=A1*2", A3: "=SUM(A1,A2)" });
    expect(computeAll(before).A3).toBe("3");
    expect(computeAll({ ...before, A1: { value: "5", style: { bold: true } } }).A3).toBe("15");
  });

  it("tolerates entries that are not well-formed cells", () => {
    const odd = { A1: { value: 5 }, A2: null, A3: {}, A4: { value: "=A1+A2+A3+1" } };
    expect(computeAll(odd as unknown as WorkspaceCells)).toEqual({ A1: "5", A3: "", A4: "6" });
  });
});

describe("cycles", () => {
  it.each<[string, Record<string, string>, Record<string, string>]>([
    ["self reference", { A1: "=A1+1" }, { A1: "1" }],
    ["self reference in a function", { A1: "=SUM(A1,5)", A2: "=COUNT(A2)" }, { A1: "5", A2: "1" }],
    ["two-cell cycle", { A1: "=B1", B1: "=A1" }, { A1: "0", B1: "0" }],
    ["two-cell cycle adding", { A1: "=B1+1", B1: "=A1+1" }, { A1: "2", B1: "2" }],
    ["asymmetric two-cell cycle", { A1: "=B1+10", B1: "=A1+1" }, { A1: "11", B1: "11" }],
    [
      "cycle reached from outside by two paths",
      { C1: "=A1+B1", A1: "=B1+1", B1: "=A1+1" },
      { C1: "4", A1: "2", B1: "2" },
    ],
    [
      "three-cell cycle with a reader",
      { A1: "=B1*2", B1: "=C1+1", C1: "=A1+3", D1: "=C1" },
      { A1: "8", B1: "4", C1: "5", D1: "5" },
    ],
    [
      "cycle through a zero stop",
      { A1: "=POSITION_SIZE(1,1,B1)", B1: "=A1" },
      { A1: "Err: SL=0", B1: "0" },
    ],
    [
      "cycle between a cell and one outside the grid",
      { A1: "=Z99+1", Z99: "=A1*3" },
      { A1: "1", Z99: "3" },
    ],
  ])("%s", (_name, values, expected) => {
    const cells = sheet(values);
    expect(computeAll(cells)).toEqual(expected);
    for (const [id, text] of Object.entries(expected)) {
      expect(computeFormula(values[id], cells, id)).toBe(text);
      expect(getCellValue(id, cells)).toBe(leadingNumber(text) ?? 0);
    }
  });

  it("a formula outside the grid reads each cycle member's own value", () => {
    const cells = sheet({ A1: "=B1+1", B1: "=A1+1" });
    expect(computeFormula("=A1+B1", cells)).toBe("4");
    // Held by a cell, the same formula takes part in the cycle.
    expect(computeFormula("=B1+1", cells, "A1")).toBe("2");
    expect(computeFormula("=B1*10", cells, "A1")).toBe("10");
  });

  it("a ring of 32 cells shows its exact values", () => {
    const values: Record<string, string> = {};
    for (let r = 1; r <= 32; r++) values[`A${r}`] = `=A${(r % 32) + 1}+1`;
    const texts = computeAll(sheet(values));
    for (let r = 1; r <= 32; r++) expect(texts[`A${r}`]).toBe("32");
  });

  it("a long cycle with a chord matches the literal evaluation", () => {
    // 24 cells in a ring with a chord, reading a separate two-cell loop; mixed formula kinds.
    const values: Record<string, string> = { Z1: "4", Y1: "=Y2-Z1", Y2: "=Y1*2+3" };
    for (let r = 1; r <= 24; r++) {
      const next = `A${(r % 24) + 1}`;
      const kinds = [`=${next}+1`, `=SUM(${next},Z1)`, `=${next}*1.5-Z1`, `=AVERAGE(${next},2)`];
      values[`A${r}`] = kinds[r % kinds.length];
    }
    values.A10 = "=A11+A20/2";
    values.A17 = "=RR(A18,Y1,3)";
    const cells = sheet(values);
    const texts = computeAll(cells);
    for (const id of Object.keys(values)) {
      expect(texts[id], id).toBe(values[id].startsWith("=") ? literalFormula(values[id], cells, [], id) : values[id]);
    }
  });

  it.each<[string, number]>([
    ["a ring of 33 cells", 33],
    ["a ring through the whole grid", 1000],
  ])("%s, too large to evaluate exactly, fails instead of freezing", (_name, size) => {
    const ids = ROWS.flatMap((row) => COLS.map((col) => `${col}${row}`)).slice(0, size);
    const values: Record<string, string> = { Z1: "=A1+1", Z2: "=Z1*2" };
    ids.forEach((id, k) => (values[id] = `=${ids[(k + 1) % ids.length]}+1`));
    const texts = computeAll(sheet(values));
    for (const id of ids) expect(texts[id]).toBe("#ERROR!");
    // Readers outside the cycle read its members as 0, like any failing cell.
    expect(texts.Z1).toBe("1");
    expect(texts.Z2).toBe("2");
  });

  it.each<[number, string]>([
    [6, "326"],
    [7, "#ERROR!"],
  ])("groups of %i cells that all read each other, filling the grid, give %j", (size, expected) => {
    // Each cell adds all others of its group and 1. With k members left to visit a cell reads
    // 1 + k × (its value with k − 1 left): 1, 2, 5, 16, 65, 326 for 0…5 left. A group of 7 needs
    // 7 × 2^6 states, more than its budget.
    const ids = ROWS.flatMap((row) => COLS.map((col) => `${col}${row}`));
    const values: Record<string, string> = {};
    for (let g = 0; g + size <= ids.length; g += size) {
      const group = ids.slice(g, g + size);
      for (const id of group) values[id] = "=" + [...group.filter((x) => x !== id), "1"].join("+");
    }
    const texts = computeAll(sheet(values));
    expect(texts.A1).toBe(expected);
    expect(texts[ids[Math.floor(ids.length / size) * size - 1]]).toBe(expected);
  });
});

describe("shared references", () => {
  it("a 49-deep doubling chain recalculates", () => {
    const values: Record<string, string> = { A1: "1" };
    for (let r = 2; r <= 50; r++) values[`A${r}`] = `=A${r - 1}+A${r - 1}`;
    const cells = sheet(values);
    expect(computeAll(cells).A50).toBe(String(2 ** 49));
    expect(getCellValue("A50", cells)).toBe(2 ** 49);
    expect(computeFormula("=A50/A49", cells)).toBe("2");
  });

  it("a full grid where each cell adds its left and upper neighbours holds binomial counts", () => {
    // Every cell is reached along a binomial number of paths; each must still be evaluated once.
    const values: Record<string, string> = {};
    const expected: number[][] = [];
    ROWS.forEach((row, r) => {
      expected.push([]);
      COLS.forEach((col, c) => {
        const id = `${col}${row}`;
        if (r === 0 || c === 0) {
          values[id] = "1";
          expected[r].push(1);
        } else {
          values[id] = `=${COLS[c - 1]}${row}+${col}${row - 1}`;
          expected[r].push(expected[r][c - 1] + expected[r - 1][c]);
        }
      });
    });
    const texts = computeAll(sheet(values));
    expect(texts.B2).toBe("2");
    expect(texts.C3).toBe("6");
    expect(texts.T50).toBe(String(expected[49][19]));
  });
});

describe("hostile input", () => {
  const deep = 100_000;
  it.each<[string, string, string]>([
    ["100,000 open parentheses", "=" + "(".repeat(deep), "#ERROR!"],
    ["100,000 balanced parentheses", "=" + "(".repeat(deep) + "1" + ")".repeat(deep), "1"],
    ["100,000 unary minus signs", "=" + "-".repeat(deep) + "7", "7"],
    ["100,000 closing parentheses", "=1" + ")".repeat(deep), "#ERROR!"],
    ["a 10,000-character sum", "=" + Array(5000).fill("1").join("+"), "5000"],
    ["a 10,000-character SUM call", "=SUM(" + Array(5000).fill("1").join(",") + ")", "5000"],
    ["references outside A1–T50", "=U1+A0+A51+Z999999999999999999999", "0"],
    ["stray characters", "=1+2 # 3", "#ERROR!"],
    ["control characters", "=1+\u0000", "#ERROR!"],
    ["unbalanced inside a function", "=SUM((((", "0"],
  ])("%s", (_name, formula, expected) => {
    expect(computeFormula(formula, {})).toBe(expected);
    expect(computeAll({ A1: { value: formula } }).A1).toBe(expected);
  });

  it("a reference chain far longer than the grid evaluates without exhausting the stack", () => {
    const n = 30_000;
    const values: Record<string, string> = { [`A${n}`]: "1" };
    for (let r = 1; r < n; r++) values[`A${r}`] = `=A${r + 1}+1`;
    const cells = sheet(values);
    expect(computeAll(cells).A1).toBe(String(n));
    expect(getCellValue("A1", cells)).toBe(n);
    // 30,000 cells are a second's work; the bound only keeps a busy machine from failing it.
  }, 30_000);
});

// ---------------------------------------------------------------------------------------------
// Property check against a direct evaluator that follows the rules literally: every formula is
// evaluated afresh, every reference re-evaluates the formula it reaches, and a reference to a cell
// already being evaluated makes that inner evaluation fail.

class CycleReached extends Error {}

/** How often the literal evaluator's guard fired (to check that the random sheets do cycle). */
let guardHits = 0;

const LEADING = /^\s*[+-]?(?:Infinity|(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)/;
function literalLeading(text: string): number | null {
  const m = LEADING.exec(text);
  return m ? Number(m[0].trim()) : null;
}

function literalRefId(text: string): string {
  return text[0] + String(BigInt(text.slice(1)));
}

function literalValue(id: string, cells: WorkspaceCells, busy: readonly string[]): number {
  if (!Object.prototype.hasOwnProperty.call(cells, id)) return 0;
  const value = cells[id].value;
  if (!value.startsWith("=")) return literalLeading(value) ?? 0;
  return literalLeading(literalFormula(value, cells, busy, id)) ?? 0;
}

function literalFormula(
  formula: string,
  cells: WorkspaceCells,
  busy: readonly string[],
  own?: string,
): string {
  try {
    if (own !== undefined && busy.includes(own)) {
      guardHits++;
      throw new CycleReached();
    }
    const inner = own === undefined ? busy : [...busy, own];
    const ref = (id: string) => literalValue(literalRefId(id), cells, inner);
    const body = formula.slice(1).trim().toUpperCase();
    for (const name of ["SUM", "RISK", "POSITION_SIZE", "PNL", "RR", "AVERAGE", "COUNT"]) {
      if (!body.startsWith(name + "(")) continue;
      const pieces = body
        .slice(name.length + 1, -1)
        .split(",")
        .map((p) => p.trim());
      const val = (i: number): number | null => {
        const p = pieces[i];
        if (p === undefined) return null;
        return /^[A-Z]\d+$/.test(p) ? ref(p) : literalLeading(p);
      };
      const all = pieces.map((_, i) => val(i)).filter((v): v is number => v !== null);
      // Two fraction digits at every size (toFixed alone turns to exponent form from 1e21).
      const fixed = (x: number) => (Math.abs(x) >= 1e21 && isFinite(x) ? `${BigInt(x)}.00` : x.toFixed(2));
      if (name === "SUM") return String(all.reduce((s, v) => s + v, 0));
      if (name === "COUNT") return String(all.length);
      if (name === "AVERAGE") return all.length ? fixed(all.reduce((s, v) => s + v, 0) / all.length) : "0";
      if (name === "POSITION_SIZE" && val(2) === 0) return "Err: SL=0";
      const a = val(0);
      const b = val(1);
      const c = name === "RISK" ? 0 : val(2);
      if (a === null || b === null || c === null) return "#ERROR!";
      if (name === "RISK") return fixed((a * b) / 100);
      if (name === "POSITION_SIZE") return fixed((a * (b / 100)) / (c / 100));
      if (name === "PNL") return fixed((b - a) * c);
      return a - b === 0 ? "0.0" : fixed((c - a) / (a - b));
    }
    // Recursive descent over the tokens; any mismatch throws.
    const tokens: string[] = [];
    const lexer = /\s*(?:(\d+\.?\d*|\.\d+)|([A-Z]\d+)|([-+*/()]))/y;
    while (lexer.lastIndex < body.length) {
      const m = lexer.exec(body);
      if (!m) throw new Error("bad token");
      tokens.push(m[0].trim());
    }
    let pos = 0;
    const peek = () => tokens[pos];
    const factor = (): number => {
      const t = tokens[pos++];
      if (t === undefined) throw new Error("end");
      if (t === "-") return -factor();
      if (t === "+") return factor();
      if (t === "(") {
        const v = expr();
        if (tokens[pos++] !== ")") throw new Error("paren");
        return v;
      }
      if (/^[A-Z]/.test(t)) return ref(t);
      if (/^[\d.]/.test(t)) return Number(t);
      throw new Error("operand expected");
    };
    const term = (): number => {
      let v = factor();
      while (peek() === "*" || peek() === "/") v = tokens[pos++] === "*" ? v * factor() : v / factor();
      return v;
    };
    const expr = (): number => {
      let v = term();
      while (peek() === "+" || peek() === "-") v = tokens[pos++] === "+" ? v + term() : v - term();
      return v;
    };
    const v = expr();
    if (pos !== tokens.length) throw new Error("trailing");
    return String(v);
  } catch {
    return "#ERROR!";
  }
}

/** Small deterministic generator (mulberry32). */
function rng(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T,>(xs: readonly T[]): T => xs[int(xs.length)];
  return { next, int, pick };
}

const IDS = ["A1", "A2", "A3", "B1", "B2", "C7", "T50", "A51"];
const PLAIN = ["1", "2.5", "-3", "12abc", "", "abc", "#ERROR!", "1e3", " =1+1", "Infinity", "0", "5%", "-0"];
const NUMBERS = ["0", "1", "2", "3", "2.5", ".5", "4.", "10", "100", "0.1"];
const NAMES = ["SUM", "RISK", "POSITION_SIZE", "PNL", "RR", "AVERAGE", "COUNT"];

function randomFormula(r: ReturnType<typeof rng>, refs: readonly string[]): string {
  const ref = () => {
    const id = refs.length > 0 && r.next() < 0.85 ? r.pick(refs) : "D9";
    return r.next() < 0.2 ? id.toLowerCase() : id;
  };
  let text: string;
  if (r.next() < 0.4) {
    const pieces = Array.from({ length: r.int(5) }, () =>
      r.pick([ref, ref, ref, () => r.pick(NUMBERS), () => "x", () => "", () => "A1:A2", () => "1e2", () => "-1"])(),
    );
    text = `${r.pick(NAMES)}(${pieces.join(r.pick([",", ", "]))}${r.pick([")", ")", ")", ")+5", ""])}`;
  } else {
    const expr = (depth: number): string => {
      const roll = r.next();
      if (depth <= 0 || roll < 0.3) return r.next() < 0.5 ? ref() : r.pick(NUMBERS);
      if (roll < 0.4) return r.pick(["-", "+"]) + expr(depth - 1);
      if (roll < 0.5) return `(${expr(depth - 1)})`;
      return expr(depth - 1) + r.pick(["+", "-", "*", "/", " + ", " * "]) + expr(depth - 1);
    };
    text = expr(3);
    const fault = r.next();
    if (fault < 0.05) text += "$";
    else if (fault < 0.1) text = "(" + text;
    else if (fault < 0.15) text += " 2";
  }
  return "=" + (r.next() < 0.2 ? ` ${text} ` : text);
}

function randomSheet(seed: number, acyclic: boolean): WorkspaceCells {
  const r = rng(seed);
  const ids = [...IDS].sort(() => r.next() - 0.5).slice(0, 3 + r.int(IDS.length - 2));
  const values: Record<string, string> = {};
  ids.forEach((id, k) => {
    // Without cycles a formula refers only to cells later in the order (or to absent cells).
    const reachable = acyclic ? [...ids.slice(k + 1), "D9"] : [...ids, ...ids, ...IDS, "D9"];
    values[id] = r.next() < 0.3 ? r.pick(PLAIN) : randomFormula(r, reachable);
  });
  return sheet(values);
}

function checkAgainstLiteral(cells: WorkspaceCells, seed: number): void {
  const literal: Record<string, string> = {};
  for (const [id, { value }] of Object.entries(cells)) {
    literal[id] = value === "" ? "" : value.startsWith("=") ? literalFormula(value, cells, [], id) : value;
  }
  expect(computeAll(cells)).toEqual(literal);
  for (const id of [...IDS, "D9"]) expect(getCellValue(id, cells)).toBe(literalValue(id, cells, []));
  const r = rng(seed ^ 0x5bd1e995);
  for (let k = 0; k < 3; k++) {
    const formula = randomFormula(r, IDS);
    expect(computeFormula(formula, cells)).toBe(literalFormula(formula, cells, []));
    const holder = r.pick(IDS);
    const placed = { ...cells, [holder]: { value: formula } };
    expect(computeFormula(formula, cells, holder)).toBe(literalFormula(formula, placed, [], holder));
  }
}

describe("recalculation matches the literal evaluation", () => {
  const seeds = Array.from({ length: 300 }, (_, i) => i + 1);

  it("on random sheets without cycles", () => {
    for (const seed of seeds) checkAgainstLiteral(randomSheet(seed, true), seed);
  });

  it("on random sheets with cycles", () => {
    for (const seed of seeds) checkAgainstLiteral(randomSheet(seed * 7919, false), seed);
  });

  it("the random sheets hold formulas that evaluate, that fail and that cycle", () => {
    let numeric = 0;
    let failed = 0;
    let cyclicSheets = 0;
    for (const seed of seeds) {
      const cells = randomSheet(seed * 7919, false);
      for (const text of Object.values(computeAll(cells))) {
        if (text === "#ERROR!") failed++;
        else if (leadingNumber(text) !== null) numeric++;
      }
      const before = guardHits;
      for (const [id, { value }] of Object.entries(cells)) {
        if (value.startsWith("=")) literalFormula(value, cells, [], id);
      }
      if (guardHits > before) cyclicSheets++;
    }
    expect(numeric).toBeGreaterThan(300);
    expect(failed).toBeGreaterThan(30);
    expect(cyclicSheets).toBeGreaterThan(100);
  });
});
