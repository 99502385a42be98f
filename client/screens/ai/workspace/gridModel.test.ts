import { describe, expect, it } from "vitest";
import type { WorkspaceCells } from "./formula";
import { applyMove, applyStyleAction, keyMove, selectedIds, selectionBounds, type Caret } from "./gridModel";

const caretAt = (position: number, length = 4): Caret => ({ start: position, end: position, length });
const marked: Caret = { start: 1, end: 3, length: 4 };

describe("where a key moves the focus", () => {
  it.each([
    // key, focused, shift, caret, target, suppressed even without a move
    ["ArrowUp", "B5", false, caretAt(2), "B4", false],
    ["ArrowUp", "B1", false, caretAt(2), "B1", false], // stays in row 1
    ["ArrowDown", "B5", false, caretAt(2), "B6", false],
    ["ArrowDown", "B50", false, caretAt(2), "B50", false], // stays in row 50
    ["ArrowLeft", "B5", false, caretAt(0), "A5", false],
    ["ArrowLeft", "B5", false, caretAt(2), null, false], // caret not at the start: only the caret moves
    ["ArrowLeft", "B5", false, { start: 0, end: 2, length: 4 }, null, false], // text marked
    ["ArrowLeft", "A5", false, caretAt(0), null, false], // column A
    ["ArrowRight", "B5", false, caretAt(4), "C5", false],
    ["ArrowRight", "B5", false, marked, null, false],
    ["ArrowRight", "B5", false, caretAt(3), null, false],
    ["ArrowRight", "T5", false, caretAt(4), null, false], // column T
    ["ArrowRight", "B5", false, { start: 0, end: 0, length: 0 }, "C5", false], // empty cell: start is end
    ["Tab", "B5", false, caretAt(2), "C5", true],
    ["Tab", "T5", false, caretAt(2), "T5", true], // no wrap, and no leaving the grid
    ["Tab", "B5", true, caretAt(2), "A5", true],
    ["Tab", "A5", true, caretAt(2), "A5", true],
    ["Enter", "B5", false, caretAt(2), "B6", true],
    ["Enter", "B50", false, caretAt(2), "B50", true], // row 50: nothing
    ["a", "B5", false, caretAt(2), null, false],
  ] as const)("%s in %s (shift %s)", (key, focused, shift, caret, target, suppress) => {
    expect(keyMove(key, focused, shift, caret)).toEqual({ target, suppress });
  });
});

describe("focus and selection after a move", () => {
  it("moves the focus and collapses the selection without Shift", () => {
    expect(applyMove("A1", { start: "A1", end: "C3" }, "A2", false)).toEqual({ focused: "A2", selection: { start: "A2", end: "A2" } });
  });

  it("keeps the focus with Shift and marks at most one cell beyond it, however often repeated", () => {
    let state = applyMove("A1", null, keyMove("ArrowDown", "A1", true, caretAt(0)).target!, true);
    state = applyMove(state.focused, state.selection, keyMove("ArrowDown", state.focused, true, caretAt(0)).target!, true);
    expect(state).toEqual({ focused: "A1", selection: { start: "A1", end: "A2" } });
    expect(selectedIds(state.selection)).toEqual(["A1", "A2"]);
  });

  it("spans the rectangle of the two corners in either order", () => {
    expect(selectionBounds({ start: "C3", end: "A2" })).toEqual({ top: 2, bottom: 3, left: 0, right: 2 });
    expect(selectedIds({ start: "B2", end: "A1" })).toEqual(["A1", "B1", "A2", "B2"]);
    expect(selectedIds(null)).toEqual([]);
  });
});

describe("styling buttons", () => {
  const cells: WorkspaceCells = {
    A1: { value: "head", style: { bold: true, color: "#fff" } },
    A2: { value: "2" },
    B1: { value: "x", style: { bold: false, italic: true } },
  };

  it("sets each flag to the opposite of the start cell's, for every selected cell alike", () => {
    const unbolded = applyStyleAction(cells, { start: "A1", end: "B2" }, "bold");
    expect(unbolded.A1.style).toEqual({ bold: false, color: "#fff" });
    expect(unbolded.A2.style).toEqual({ bold: false });
    expect(unbolded.B1.style).toEqual({ bold: false, italic: true });
    // B2 had no entry: it gets one with an empty value.
    expect(unbolded.B2).toEqual({ value: "", style: { bold: false } });

    const bolded = applyStyleAction(cells, { start: "A2", end: "A1" }, "bold");
    expect(bolded.A1.style?.bold).toBe(true);
    expect(bolded.A2.style?.bold).toBe(true);
  });

  it("merges the colour presets, removes the style on Clear, and ignores a missing selection", () => {
    const green = applyStyleAction(cells, { start: "A1", end: "A1" }, "green");
    expect(green.A1.style).toEqual({ bold: true, color: "#22c55e", bg: "rgba(34, 197, 94, 0.1)" });
    expect(applyStyleAction(cells, { start: "A1", end: "A1" }, "header").A1.style).toEqual({
      bold: true,
      color: "inherit",
      bg: "rgba(255, 255, 255, 0.05)",
    });
    expect(applyStyleAction(cells, { start: "A1", end: "B1" }, "clear")).toMatchObject({ A1: { value: "head" }, B1: { value: "x" } });
    expect(applyStyleAction(cells, { start: "A1", end: "B1" }, "clear").A1).not.toHaveProperty("style");
    expect(applyStyleAction(cells, null, "bold")).toBe(cells);
  });
});
