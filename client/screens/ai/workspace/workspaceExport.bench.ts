import writeXlsxFile from "write-excel-file/node";
import { bench, describe } from "vitest";
import { COLS, ROWS, computeAll, type WorkspaceCells } from "./formula";
import { exportTable, SHEET_OPTIONS, sheetData } from "./workspaceExport";

/** A full 20 × 50 sheet: numbers, texts and formulas reading their neighbours. */
function fullSheet(): WorkspaceCells {
  const cells: WorkspaceCells = {};
  ROWS.forEach((row, r) => {
    COLS.forEach((col, c) => {
      const id = `${col}${row}`;
      if (r === 0) cells[id] = { value: `Heading ${col}` };
      else if (c === 0) cells[id] = { value: String(100 + r * 1.25) };
      else cells[id] = { value: (r + c) % 5 === 0 ? `note ${id}` : `=(${COLS[c - 1]}${row}+${col}${row - 1})/2+1` };
    });
  });
  return cells;
}

const cells = fullSheet();
const computed = computeAll(cells);

describe("workspace export of a full 20 × 50 sheet", () => {
  bench("the table of shown values", () => {
    exportTable(cells, computed);
  });

  bench("the table written as an .xlsx workbook", async () => {
    await writeXlsxFile(sheetData(exportTable(cells, computed)), SHEET_OPTIONS).toBuffer();
  });
});
