/**
 * The workspace as an .xlsx workbook: one sheet "Workspace" holding what the 20 × 50 grid shows
 * (results, not formulas; no styles, widths, chat or charts).
 */
import type { SheetData } from "write-excel-file/browser";
import { COLS, ROWS, type WorkspaceCells } from "./formula";

export const EXPORT_FILE_NAME = "orvantide_workspace.xlsx";
export const EXPORT_SHEET_NAME = "Workspace";

/** A whole text that is a plain decimal number: sign, digits, decimal point, exponent. */
const PLAIN_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/**
 * What a cell's shown text becomes in the workbook: a number when the whole text (trimmed) is a
 * finite decimal number, otherwise the text exactly as shown. So "12.5" is the number 12.5, while
 * "12abc", "1,234", "2024-06-20", "3/4", "#ERROR!" and "Infinity" stay the texts they are.
 */
export function exportValue(text: string): string | number {
  const trimmed = text.trim();
  if (PLAIN_NUMBER.test(trimmed)) {
    const n = Number(trimmed);
    if (Number.isFinite(n)) return n;
  }
  return text;
}

/**
 * The table to export: 50 rows of 20 values (each cell's computed text, else its raw text), with
 * the trailing rows whose texts are all empty dropped; empty rows between filled ones stay.
 */
export function exportTable(cells: Readonly<WorkspaceCells>, computed: Readonly<Record<string, string>>): (string | number)[][] {
  const rows = ROWS.map((row) =>
    COLS.map((col) => {
      const id = `${col}${row}`;
      const shown = computed[id] ?? "";
      const text = shown !== "" ? shown : (cells[id]?.value ?? "");
      return text === "" ? "" : exportValue(String(text));
    }),
  );
  let kept = rows.length;
  while (kept > 0 && rows[kept - 1].every((value) => value === "")) kept--;
  return rows.slice(0, kept);
}

/** The table as the workbook writer takes it: numbers typed as numbers, texts as texts. */
export function sheetData(table: (string | number)[][]): SheetData {
  return table.map((row) =>
    row.map((value) => (typeof value === "number" ? { value, type: Number } : value === "" ? null : { value, type: String })),
  );
}

export const SHEET_OPTIONS = { sheet: EXPORT_SHEET_NAME } as const;

/** Writes the workbook and hands it to the web view's download as "orvantide_workspace.xlsx". */
export async function downloadWorkspace(cells: Readonly<WorkspaceCells>, computed: Readonly<Record<string, string>>): Promise<void> {
  const { default: writeXlsxFile } = await import("write-excel-file/browser");
  await writeXlsxFile(sheetData(exportTable(cells, computed)), SHEET_OPTIONS).toFile(EXPORT_FILE_NAME);
}
