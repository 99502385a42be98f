import { bench, describe } from "vitest";
import { COLS, ROWS, computeAll, getCellValue, type WorkspaceCells } from "./formula";

/**
 * A full 20 × 50 sheet where every formula reads its neighbours: row 1 and column A hold inputs,
 * the rest cycles through the functions and arithmetic, each reading the cell to the left and the
 * cell above (so every cell is reached along very many paths).
 */
function chainedSheet(): WorkspaceCells {
  const cells: WorkspaceCells = {};
  ROWS.forEach((row, r) => {
    COLS.forEach((col, c) => {
      const id = `${col}${row}`;
      if (r === 0 || c === 0) {
        cells[id] = { value: String(100 + r + c) };
        return;
      }
      const left = `${COLS[c - 1]}${row}`;
      const up = `${col}${row - 1}`;
      const forms = [
        `=SUM(${left},${up},1)`,
        `=(${left}+${up})/2*1.01`,
        `=AVERAGE(${left},${up})`,
        `=RISK(${left},2)+${up}`,
        `=PNL(${up},${left},3)`,
        `=-${left}*0.5+${up}-(${left}-1)/4`,
      ];
      cells[id] = { value: forms[(r + c) % forms.length] };
    });
  });
  return cells;
}

/** A1 holds 1 and each cell below adds the one above twice: A50 is 2^49. */
function doublingChain(): WorkspaceCells {
  const cells: WorkspaceCells = { A1: { value: "1" } };
  for (let row = 2; row <= 50; row++) cells[`A${row}`] = { value: `=A${row - 1}+A${row - 1}` };
  return cells;
}

/**
 * Worst case for the cycle guard: 166 groups of 6 cells where every cell reads all others of its
 * group, each evaluated exactly (every member × set of members in progress).
 */
function cliqueSheet(): WorkspaceCells {
  const ids = ROWS.flatMap((row) => COLS.map((col) => `${col}${row}`));
  const cells: WorkspaceCells = {};
  for (let g = 0; g + 6 <= ids.length; g += 6) {
    const group = ids.slice(g, g + 6);
    for (const id of group) cells[id] = { value: "=" + [...group.filter((x) => x !== id), "1"].join("+") };
  }
  return cells;
}

const sheet = chainedSheet();
const cliques = cliqueSheet();
const chain = doublingChain();

describe("workspace recalculation (one frame is 16 ms)", () => {
  bench("computeAll: full 20 × 50 sheet of chained formulas", () => {
    computeAll(sheet);
  });

  bench("computeAll: 49-deep doubling chain", () => {
    computeAll(chain);
  });

  bench("getCellValue: bottom of the 49-deep doubling chain", () => {
    getCellValue("A50", chain);
  });

  bench("computeAll: 166 cycles of 6 mutually reading cells (worst case)", () => {
    computeAll(cliques);
  });
});
