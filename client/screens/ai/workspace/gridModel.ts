/**
 * The grid's rules as plain functions: cell positions, the selection rectangle, where a key moves
 * the focus, and what the styling buttons do to the selected cells.
 */
import type { CellStyle, WorkspaceCells } from "./formula";
import { COLS, ROWS } from "./formula";

export const LAST_ROW = ROWS.length;

export interface Position {
  col: number; // 0-based index into COLS
  row: number; // 1-based row number
}

export interface Selection {
  start: string;
  end: string;
}

const CELL_ID = /^([A-T])([1-9][0-9]?)$/;

/** Position of a grid id ("B12"), or null for anything outside A1–T50. */
export function positionOf(id: string): Position | null {
  const match = CELL_ID.exec(id);
  if (!match) return null;
  const row = Number(match[2]);
  return row <= LAST_ROW ? { col: COLS.indexOf(match[1]), row } : null;
}

export function idOf(col: number, row: number): string {
  return `${COLS[col]}${row}`;
}

/** The rectangle a selection spans, inclusive, in either order; null without one. */
export function selectionBounds(selection: Selection | null): { top: number; bottom: number; left: number; right: number } | null {
  if (!selection) return null;
  const a = positionOf(selection.start);
  const b = positionOf(selection.end);
  if (!a || !b) return null;
  return {
    top: Math.min(a.row, b.row),
    bottom: Math.max(a.row, b.row),
    left: Math.min(a.col, b.col),
    right: Math.max(a.col, b.col),
  };
}

/** Every cell id inside the selection rectangle, row by row. */
export function selectedIds(selection: Selection | null): string[] {
  const bounds = selectionBounds(selection);
  if (!bounds) return [];
  const ids: string[] = [];
  for (let row = bounds.top; row <= bounds.bottom; row++) {
    for (let col = bounds.left; col <= bounds.right; col++) ids.push(idOf(col, row));
  }
  return ids;
}

/** What the editor of the focused cell reports about its caret. */
export interface Caret {
  start: number | null;
  end: number | null;
  length: number;
}

export interface KeyMove {
  /** The neighbour the key aims at; null when the key is not a move (the editor handles it). */
  target: string | null;
  /**
   * Whether the key's usual effect (focus change, submit) is stopped even where it moves nothing;
   * a key that moves the focus or the selection always stops it.
   */
  suppress: boolean;
}

const NOT_A_MOVE: KeyMove = { target: null, suppress: false };

/**
 * Where a key pressed in the focused cell aims. Up and Down stay within rows 1–50; Left and Right
 * leave the cell only from the very start or end of its text with nothing marked; Tab goes right
 * (left with Shift) without wrapping; Enter goes down. Tab and Enter never do their usual thing.
 */
export function keyMove(key: string, focused: string, shiftKey: boolean, caret: Caret): KeyMove {
  const at = positionOf(focused);
  if (!at) return NOT_A_MOVE;
  const stay = (suppress: boolean): KeyMove => ({ target: focused, suppress });
  switch (key) {
    case "ArrowUp":
      return { target: idOf(at.col, Math.max(1, at.row - 1)), suppress: false };
    case "ArrowDown":
      return { target: idOf(at.col, Math.min(LAST_ROW, at.row + 1)), suppress: false };
    case "ArrowLeft": {
      const atStart = caret.start === 0 && caret.end === 0;
      if (!atStart || at.col === 0) return NOT_A_MOVE;
      return { target: idOf(at.col - 1, at.row), suppress: false };
    }
    case "ArrowRight": {
      const atEnd = caret.start === caret.length && caret.end === caret.length;
      if (!atEnd || at.col === COLS.length - 1) return NOT_A_MOVE;
      return { target: idOf(at.col + 1, at.row), suppress: false };
    }
    case "Tab":
      if (shiftKey) return at.col === 0 ? stay(true) : { target: idOf(at.col - 1, at.row), suppress: true };
      return at.col === COLS.length - 1 ? stay(true) : { target: idOf(at.col + 1, at.row), suppress: true };
    case "Enter":
      return at.row === LAST_ROW ? stay(true) : { target: idOf(at.col, at.row + 1), suppress: true };
    default:
      return NOT_A_MOVE;
  }
}

/** Focus and selection after a move: Shift keeps the focus and marks the target as the end. */
export function applyMove(
  focused: string,
  selection: Selection | null,
  target: string,
  shiftKey: boolean,
): { focused: string; selection: Selection } {
  if (!shiftKey) return { focused: target, selection: { start: target, end: target } };
  return { focused, selection: { start: selection?.start ?? focused, end: target } };
}

export type StyleAction = "bold" | "italic" | "border" | "green" | "red" | "header" | "clear";

const PRESETS: Partial<Record<StyleAction, CellStyle>> = {
  green: { color: "#22c55e", bg: "rgba(34, 197, 94, 0.1)" },
  red: { color: "#ef4444", bg: "rgba(239, 68, 68, 0.1)" },
  header: { color: "inherit", bg: "rgba(255, 255, 255, 0.05)" },
};

/**
 * The cells after a styling button: every cell of the selection gets an entry (with an empty
 * value when it had none). The flags become the opposite of the selection's start cell's flag,
 * for every selected cell alike; the colour presets merge into each style; "clear" drops it.
 * Without a selection nothing changes (the same object is returned).
 */
export function applyStyleAction(cells: WorkspaceCells, selection: Selection | null, action: StyleAction): WorkspaceCells {
  const ids = selectedIds(selection);
  if (ids.length === 0 || !selection) return cells;
  const next: WorkspaceCells = { ...cells };
  let change: CellStyle | null = null;
  if (action === "bold" || action === "italic" || action === "border") {
    change = { [action]: !cells[selection.start]?.style?.[action] };
  } else if (action !== "clear") {
    change = PRESETS[action] ?? null;
  }
  for (const id of ids) {
    const cell = cells[id] ?? { value: "" };
    if (change === null) {
      next[id] = { value: cell.value };
    } else {
      next[id] = { value: cell.value, style: { ...cell.style, ...change } };
    }
  }
  return next;
}
