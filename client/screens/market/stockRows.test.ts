import { describe, expect, it } from "vitest";
import type { StockRecord } from "../../services/marketStocksService";
import { applyFundamentals, buildRowIndex, mergeWithSnapshot, needsDetails, selectRows } from "./stockRows";

const rec = (symbol: string, fields: Partial<StockRecord> = {}): StockRecord => ({ symbol, price: 10, ...fields });

describe("mergeWithSnapshot", () => {
  const snapshot = {
    stocks: [
      { symbol: "AAPL", name: "Apple Inc.", marketCap: "2,950,000.5" },
      { symbol: "MSFT", name: "Microsoft", marketCap: "3,100,000" },
      { symbol: "NOCAP", name: "No Cap Co" },
      { symbol: "BADCAP", name: "Bad", marketCap: "n/a" },
    ],
  };

  it.each([
    ["keeps its own name and capitalisation", rec("MSFT", { name: "Microsoft Corp", marketCap: 5 }), { name: "Microsoft Corp", marketCap: 5 }],
    ["takes the snapshot's name and text capitalisation", rec("AAPL"), { name: "Apple Inc.", marketCap: 2_950_000.5 }],
    ["takes the snapshot's name when its own is empty", rec("AAPL", { name: "", marketCap: 1 }), { name: "Apple Inc.", marketCap: 1 }],
    ["replaces a null capitalisation", rec("MSFT", { name: "M", marketCap: null }), { name: "M", marketCap: 3_100_000 }],
    ["keeps a capitalisation of 0 (it is not missing)", rec("MSFT", { name: "M", marketCap: 0 }), { name: "M", marketCap: 0 }],
    ["gets null when the snapshot has no capitalisation", rec("NOCAP"), { name: "No Cap Co", marketCap: null }],
    ["gets null when the snapshot's capitalisation is not a number", rec("BADCAP"), { name: "Bad", marketCap: null }],
    ["compares symbols exactly", rec("aapl"), { name: undefined, marketCap: undefined }],
  ])("a record %s", (_name, record, want) => {
    const [merged] = mergeWithSnapshot([record], snapshot);
    expect({ name: merged.name, marketCap: merged.marketCap }).toEqual(want);
  });

  it("keeps the list's order, drops records without a symbol and works without a snapshot", () => {
    const list = [rec("B"), { name: "nameless" }, rec("A"), null, rec("  ")];
    expect(mergeWithSnapshot(list, null).map((r) => r.symbol)).toEqual(["B", "A"]);
    expect(mergeWithSnapshot(list, { stocks: "nope" as never }).map((r) => r.symbol)).toEqual(["B", "A"]);
  });
});

describe("applyFundamentals", () => {
  it("fills only what is missing and leaves failures alone", () => {
    const list = [rec("A"), rec("B", { name: "Bee", marketCap: null }), rec("C", { name: "Sea", marketCap: 7 }), rec("D")];
    const lookedUp = new Map([
      ["A", { name: "Alpha", marketCap: 100 }],
      ["B", { name: "Other", marketCap: "2,000" as never }],
      ["C", { name: "Never", marketCap: 1 }],
      ["D", null],
    ]);
    const out = applyFundamentals(list, lookedUp);
    expect(out.map((r) => [r.symbol, r.name ?? null, r.marketCap ?? null])).toEqual([
      ["A", "Alpha", 100],
      ["B", "Bee", 2000],
      ["C", "Sea", 7],
      ["D", null, null],
    ]);
    expect(out[2]).toBe(list[2]);
  });

  it("answers the same list when nothing applies", () => {
    const list = [rec("A")];
    expect(applyFundamentals(list, new Map())).toBe(list);
    expect(applyFundamentals(list, new Map([["A", null]]))).toBe(list);
  });
});

describe("needsDetails", () => {
  it.each([
    [rec("A", { name: "a", marketCap: 1 }), false],
    [rec("A", { name: "a", marketCap: 0 }), false],
    [rec("A", { name: "a" }), true],
    [rec("A", { name: "a", marketCap: null }), true],
    [rec("A", { name: " ", marketCap: 1 }), true],
    [rec("A", { marketCap: 1 }), true],
  ])("%j → %s", (record, want) => {
    expect(needsDetails(record)).toBe(want);
  });
});

describe("selectRows", () => {
  const list = [rec("AAPL", { name: "Apple Inc." }), rec("PINE"), rec("MSFT", { name: "Microsoft" }), rec("APLE", { name: "Apple Hospitality" })];
  const index = buildRowIndex(list);

  it("shows the whole list, in order, for an empty or blank query", () => {
    expect(selectRows(index, [rec("X")], "")).toBe(list);
    expect(selectRows(index, [], "   ")).toBe(list);
  });

  it("filters by symbol or name without regard to case", () => {
    expect(selectRows(index, [], " APPLE ").map((r) => r.symbol)).toEqual(["AAPL", "APLE"]);
    expect(selectRows(index, [], "soft").map((r) => r.symbol)).toEqual(["MSFT"]);
    expect(selectRows(index, [], "pine").map((r) => r.symbol)).toEqual(["PINE"]);
  });

  it("adds matching results after the list's matches and lets a named result replace an unnamed row in place", () => {
    const results = [
      rec("pine", { name: "Pineapple Corp", price: 3 }),
      rec("AAPL", { name: "Apple (search)" }),
      rec("APPN", { name: "Appian" }),
      rec("ZZZ", { name: "Unrelated" }),
    ];
    const rows = selectRows(index, results, "p");
    expect(rows.map((r) => [r.symbol, r.name ?? null])).toEqual([
      ["AAPL", "Apple Inc."],
      ["pine", "Pineapple Corp"],
      ["APLE", "Apple Hospitality"],
      ["APPN", "Appian"],
    ]);
  });
});
