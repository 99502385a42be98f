// The export, read back by a spreadsheet reader that is not ours: Debian's python3-openpyxl
// (installed by scripts/install-deps).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import writeXlsxFile from "write-excel-file/node";
import { afterAll, describe, expect, it } from "vitest";
import { computeAll, type WorkspaceCells } from "./formula";
import { exportTable, exportValue, SHEET_OPTIONS, sheetData } from "./workspaceExport";

const folder = mkdtempSync(join(tmpdir(), "orvantide-export-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const READER = `
import json, sys, warnings
warnings.simplefilter("ignore")
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
cells = {c.coordinate: [c.value, c.data_type] for row in sheet.iter_rows() for c in row if c.value is not None}
print(json.dumps({"sheets": book.sheetnames, "maxRow": sheet.max_row, "maxColumn": sheet.max_column, "cells": cells}))
`;

interface ReadBack {
  sheets: string[];
  maxRow: number;
  maxColumn: number;
  /** coordinate -> [value, openpyxl data type: "n" number, "s" text] */
  cells: Record<string, [string | number, string]>;
}

let files = 0;
/** Writes the grid as the export does and reads the file back with openpyxl. */
async function exportAndRead(cells: WorkspaceCells): Promise<ReadBack> {
  const path = join(folder, `export-${++files}.xlsx`);
  await writeXlsxFile(sheetData(exportTable(cells, computeAll(cells))), SHEET_OPTIONS).toFile(path);
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", READER, path], { encoding: "utf8" })) as ReadBack;
}

describe("what each shown text becomes", () => {
  it.each([
    ["12.5", 12.5],
    [" 42 ", 42],
    ["-3", -3],
    ["1e3", 1000],
    [".5", 0.5],
    ["12abc", "12abc"],
    ["1,234", "1,234"],
    ["2024-06-20", "2024-06-20"],
    ["3/4", "3/4"],
    ["5%", "5%"],
    ["#ERROR!", "#ERROR!"],
    ["Infinity", "Infinity"],
    ["1e999", "1e999"],
    ["NaN", "NaN"],
    ["Err: SL=0", "Err: SL=0"],
  ])("%j -> %j", (text, expected) => {
    expect(exportValue(text)).toBe(expected);
  });
});

describe("the exported table", () => {
  it("holds computed texts, keeps empty rows between filled ones and drops trailing ones", () => {
    const cells: WorkspaceCells = { A1: { value: "=2*3" }, T3: { value: "end" }, B5: { value: "" } };
    const table = exportTable(cells, computeAll(cells));
    expect(table).toHaveLength(3);
    expect(table.every((row) => row.length === 20)).toBe(true);
    expect(table[0][0]).toBe(6);
    expect(table[1].every((v) => v === "")).toBe(true);
    expect(table[2][19]).toBe("end");
  });
});

// Writing and reading a workbook starts a Python process: allow for a busy machine.
describe("the workbook read back by openpyxl", { timeout: 30_000 }, () => {
  it("writes whole-text numbers as numbers and every other text as it shows", async () => {
    const book = await exportAndRead({
      A1: { value: "12.5" },
      B1: { value: "12abc" },
      C1: { value: "1,234" },
      D1: { value: "2024-06-20" },
      E1: { value: "=foo" },
      F1: { value: "=A1*2" },
      G1: { value: "=1/0" },
      A7: { value: "last" },
      T2: { value: "=SUM(A1,F1)" },
    });
    expect(book.sheets).toEqual(["Workspace"]);
    expect(book.cells).toEqual({
      A1: [12.5, "n"],
      B1: ["12abc", "s"],
      C1: ["1,234", "s"],
      D1: ["2024-06-20", "s"],
      E1: ["#ERROR!", "s"],
      F1: [25, "n"],
      G1: ["Infinity", "s"],
      T2: [37.5, "n"],
      A7: ["last", "s"],
    });
    // The last filled row is 7: 7 rows of the 20 columns, nothing below.
    expect([book.maxRow, book.maxColumn]).toEqual([7, 20]);
  });

  it("writes an empty Workspace sheet for an empty grid", async () => {
    const book = await exportAndRead({ Z1: { value: "outside the grid" } });
    expect(book.sheets).toEqual(["Workspace"]);
    expect(book.cells).toEqual({});
  });
});
