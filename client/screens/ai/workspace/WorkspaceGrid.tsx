import {
  Bold,
  Download,
  Eraser,
  Heading,
  Italic,
  PanelRightClose,
  PanelRightOpen,
  RotateCw,
  Square,
  type LucideIcon,
} from "lucide-react";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import {
  lazy,
  memo,
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
  type RefObject,
} from "react";
import { toast } from "sonner";
import { Spinner } from "../../../app/Spinner";
import { watchDownload } from "../../../desktop/downloads";
import type { WorkspaceDocument } from "../../../services/workspaceService";
import type { SaveStatus } from "./autosave";
import { Cell, type CellHandlers } from "./Cell";
import { chartPoints } from "./chartData";
import { COLS, ROWS, type WorkspaceCells } from "./formula";
import { applyMove, applyStyleAction, keyMove, positionOf, selectionBounds, type Position, type Selection, type StyleAction } from "./gridModel";
import { downloadWorkspace, EXPORT_FILE_NAME } from "./workspaceExport";
import { DEFAULT_COLUMN_WIDTH, MIN_COLUMN_WIDTH, type WorkspaceStore } from "./workspaceStore";

// Recharts comes with the first chart, not with the page.
const WorkspaceChart = lazy(() => import("./WorkspaceChart").then((m) => ({ default: m.WorkspaceChart })));

const ROW_HEADER_WIDTH = 44;
const HEADER_HEIGHT = 28;
const ROW_HEIGHT = 28;

const STYLE_BUTTONS: { action: StyleAction; title: string; icon?: LucideIcon; swatch?: string }[] = [
  { action: "bold", title: "Bold", icon: Bold },
  { action: "italic", title: "Italic", icon: Italic },
  { action: "border", title: "Border", icon: Square },
  { action: "green", title: "Green Style", swatch: "#22c55e" },
  { action: "red", title: "Red Style", swatch: "#ef4444" },
  { action: "header", title: "Header Style", icon: Heading },
  { action: "clear", title: "Clear Style", icon: Eraser },
];

export interface WorkspaceGridProps {
  store: WorkspaceStore;
  document: WorkspaceDocument;
  computed: Record<string, string>;
  saveStatus: SaveStatus;
  saveFailure: string | null;
  locked: boolean;
  panelShown: boolean;
  onTogglePanel(): void;
}

function SaveIndicator({ status, failure, onRetry }: { status: SaveStatus; failure: string | null; onRetry(): void }) {
  if (status === "saving") {
    return (
      <span data-save-status="saving" className="flex items-center gap-1.5 text-xs text-muted-foreground">
        <Spinner size="sm" /> autosaving...
      </span>
    );
  }
  if (status === "failed") {
    return (
      <span data-save-status="failed" role="alert" title={failure ?? undefined} className="flex items-center gap-2 text-xs text-fall">
        not saved
        <button type="button" onClick={onRetry} className="flex items-center gap-1 rounded border border-fall/50 px-1.5 py-0.5 hover:bg-fall/10">
          <RotateCw className="size-3" /> Retry
        </button>
      </span>
    );
  }
  return (
    <span data-save-status="saved" className="text-xs text-muted-foreground">
      saved
    </span>
  );
}

function columnWidth(widths: Record<string, number>, index: number): number {
  return widths[COLS[index]] ?? DEFAULT_COLUMN_WIDTH;
}

/** Where each column starts (after the row numbers) and the grid's whole width. */
function columnOffsets(widths: Record<string, number>): { offsets: number[]; totalWidth: number } {
  const offsets: number[] = [];
  let at = ROW_HEADER_WIDTH;
  COLS.forEach((_, c) => {
    offsets.push(at);
    at += columnWidth(widths, c);
  });
  return { offsets, totalWidth: at };
}

const ALL_ROWS = ROWS.map((_, r) => r);
const ALL_COLS = COLS.map((_, c) => c);

/** The rendered range, always holding `index` (the focused cell keeps its editor while scrolled away). */
function rangeWith(index: number | null): (range: Range) => number[] {
  return (range) => {
    const indexes = defaultRangeExtractor(range);
    if (index === null || indexes.includes(index)) return indexes;
    return [...indexes, index].sort((a, b) => a - b);
  };
}

/**
 * The rows and columns in view (with a margin), so a keystroke repaints only cells on screen.
 * Where nothing is laid out (the scroll area has no size yet) every row and column is rendered.
 */
function useVisibleRange(scroller: RefObject<HTMLDivElement | null>, widths: Record<string, number>, focusedAt: Position | null) {
  const rows = useVirtualizer({
    count: ROWS.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    paddingStart: HEADER_HEIGHT,
    scrollPaddingStart: HEADER_HEIGHT,
    overscan: 4,
    rangeExtractor: rangeWith(focusedAt ? focusedAt.row - 1 : null),
  });
  const cols = useVirtualizer({
    horizontal: true,
    count: COLS.length,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => columnWidth(widths, index),
    paddingStart: ROW_HEADER_WIDTH,
    scrollPaddingStart: ROW_HEADER_WIDTH,
    overscan: 2,
    rangeExtractor: rangeWith(focusedAt ? focusedAt.col : null),
  });
  useLayoutEffect(() => {
    cols.measure();
  }, [cols, widths]);
  const laidOut = (rows.scrollRect?.height ?? 0) > 0 && (cols.scrollRect?.width ?? 0) > 0;
  const scrollIntoView = useCallback(
    (id: string) => {
      const at = positionOf(id);
      if (!at || !laidOut) return;
      rows.scrollToIndex(at.row - 1, { align: "auto" });
      cols.scrollToIndex(at.col, { align: "auto" });
    },
    [rows, cols, laidOut],
  );
  return {
    visibleRows: laidOut ? rows.getVirtualItems().map((item) => item.index) : ALL_ROWS,
    visibleCols: laidOut ? cols.getVirtualItems().map((item) => item.index) : ALL_COLS,
    scrollIntoView,
  };
}

/** The column letters with their drag handles, kept at the top while the grid scrolls. */
const HeaderRow = memo(function HeaderRow({
  columns,
  totalWidth,
  locked,
  onResizeStart,
}: {
  columns: { col: string; left: number; width: number }[];
  totalWidth: number;
  locked: boolean;
  onResizeStart(col: string, event: PointerEvent<HTMLSpanElement>): void;
}) {
  return (
    <div role="row" className="sticky top-0 z-20 flex" style={{ width: totalWidth, height: HEADER_HEIGHT }}>
      <div className="sticky left-0 z-30 shrink-0 border-b border-r border-border bg-secondary" style={{ width: ROW_HEADER_WIDTH }} />
      <div className="relative flex-1">
        {columns.map(({ col, left, width }) => (
          <div
            key={col}
            role="columnheader"
            data-col-header={col}
            data-col-width={width}
            className="absolute top-0 h-full select-none border-b border-r border-border bg-secondary text-center text-xs font-medium leading-7 text-muted-foreground"
            style={{ left: left - ROW_HEADER_WIDTH, width }}
          >
            {col}
            {locked ? null : (
              <span
                role="separator"
                aria-orientation="vertical"
                aria-label={`Resize column ${col}`}
                data-resize={col}
                className="absolute right-0 top-0 h-full w-1.5 cursor-col-resize hover:bg-primary/40"
                onPointerDown={(event) => onResizeStart(col, event)}
              />
            )}
          </div>
        ))}
      </div>
    </div>
  );
});

/**
 * The spreadsheet: formula bar, styling toolbar with the save state and the export, the 20 × 50
 * grid with headers that stay in view (only the cells in view are rendered), and the charts
 * under it.
 */
export function WorkspaceGrid({ store, document, computed, saveStatus, saveFailure, locked, panelShown, onTogglePanel }: WorkspaceGridProps) {
  const [focused, setFocused] = useState<string | null>(null);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [exporting, setExporting] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);
  const widths = document.colWidths;
  const { offsets, totalWidth } = useMemo(() => columnOffsets(widths), [widths]);
  const totalHeight = HEADER_HEIGHT + ROWS.length * ROW_HEIGHT;
  const focusedAt = focused ? positionOf(focused) : null;
  const { visibleRows, visibleCols, scrollIntoView } = useVisibleRange(scroller, widths, focusedAt);

  // Handlers read the latest state through refs, so they stay the same objects and cells keep
  // their memoised rendering.
  const state = useRef({ focused, selection, locked, dragging: false, scrollIntoView });
  state.current.scrollIntoView = scrollIntoView;
  state.current.focused = focused;
  state.current.selection = selection;
  state.current.locked = locked;

  useEffect(() => {
    const stop = () => {
      state.current.dragging = false;
    };
    window.addEventListener("mouseup", stop);
    return () => window.removeEventListener("mouseup", stop);
  }, []);

  const handlers = useMemo<CellHandlers>(
    () => ({
      onPress(id: string, event: MouseEvent) {
        const s = state.current;
        if (s.locked || event.button !== 0) return;
        if (event.shiftKey) {
          event.preventDefault();
          setSelection({ start: s.selection?.start ?? id, end: id });
          return;
        }
        // The browser's own handling of the press would move the keyboard focus to the page and
        // away from the editor the cell is about to get (and start a text selection while
        // dragging); inside the focused cell's editor it places the caret and stays.
        if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
        s.dragging = true;
        setFocused(id);
        setSelection({ start: id, end: id });
      },
      onHover(id: string, event: MouseEvent) {
        const s = state.current;
        if (s.locked || !s.dragging || (event.buttons & 1) === 0) return;
        setSelection((current) => (current ? { start: current.start, end: id } : { start: id, end: id }));
      },
      onEdit(id: string, value: string) {
        if (state.current.locked) return;
        store.setCellValue(id, value);
      },
      onKey(id: string, event: KeyboardEvent<HTMLInputElement>) {
        const s = state.current;
        if (s.locked) return;
        const input = event.currentTarget;
        const move = keyMove(event.key, id, event.shiftKey, {
          start: input.selectionStart,
          end: input.selectionEnd,
          length: input.value.length,
        });
        if (move.target !== null && move.target !== id) {
          event.preventDefault();
          const next = applyMove(id, s.selection, move.target, event.shiftKey);
          setFocused(next.focused);
          setSelection(next.selection);
          s.scrollIntoView(move.target);
        } else if (move.suppress) {
          event.preventDefault();
        }
      },
    }),
    [store],
  );

  const onResizeStart = useCallback(
    (col: string, event: PointerEvent<HTMLSpanElement>) => {
      if (state.current.locked || event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      const handle = event.currentTarget;
      const startX = event.clientX;
      const startWidth = store.document.colWidths[col] ?? DEFAULT_COLUMN_WIDTH;
      handle.setPointerCapture?.(event.pointerId);
      const move = (e: globalThis.PointerEvent) => store.setColumnWidth(col, Math.max(MIN_COLUMN_WIDTH, startWidth + e.clientX - startX));
      const end = () => {
        handle.removeEventListener("pointermove", move);
        handle.removeEventListener("pointerup", end);
        handle.removeEventListener("pointercancel", end);
        store.commitColumnWidths();
      };
      handle.addEventListener("pointermove", move);
      handle.addEventListener("pointerup", end);
      handle.addEventListener("pointercancel", end);
    },
    [store],
  );

  const style = (action: StyleAction) => {
    if (locked) return;
    store.setCells(applyStyleAction(store.document.cells, selection, action));
  };

  const exportNow = async () => {
    setExporting(true);
    const id = toast.loading("Exporting workspace...");
    try {
      const where = watchDownload(EXPORT_FILE_NAME);
      await downloadWorkspace(store.document.cells, computed);
      const outcome = await where;
      if (outcome.kind === "failed") toast.error("Export failed", { id, description: outcome.reason });
      else toast.success("Workspace exported", { id, description: outcome.kind === "saved" ? `Saved to ${outcome.path}` : EXPORT_FILE_NAME });
    } catch (failure) {
      console.error("[Workspace] Export failed:", failure);
      toast.error("Export failed", { id, description: failure instanceof Error ? failure.message : String(failure) });
    } finally {
      setExporting(false);
    }
  };

  const clearOutsideGrid = (event: MouseEvent<HTMLDivElement>) => {
    if (locked) return;
    if (event.target instanceof Element && event.target.closest('[role="row"]')) return;
    setFocused(null);
    setSelection(null);
  };

  const bounds = selectionBounds(selection);
  const cells: WorkspaceCells = document.cells;
  const focusedRaw = focused ? (cells[focused]?.value ?? "") : "";
  const headerColumns = useMemo(
    () => visibleCols.map((c) => ({ col: COLS[c], left: offsets[c], width: columnWidth(widths, c) })),
    [visibleCols, offsets, widths],
  );

  return (
    <div data-workspace-grid="" className="flex h-full min-h-0 flex-col overflow-hidden rounded-lg border border-border bg-background">
      <div className="flex items-center gap-2 border-b border-border px-3 py-2">
        <span className="font-mono text-sm italic text-muted-foreground">fx</span>
        <div data-formula-bar="" className="min-w-0 flex-1 truncate rounded border border-border bg-secondary/40 px-2 py-1 font-mono text-xs">
          {focused ? focusedRaw || "\u00a0" : "\u00a0"}
        </div>
        {locked ? <Spinner size="sm" /> : null}
        <button
          type="button"
          title={panelShown ? "Collapse Assistant" : "Expand Assistant"}
          aria-label={panelShown ? "Collapse Assistant" : "Expand Assistant"}
          disabled={locked}
          onClick={onTogglePanel}
          className="rounded p-1.5 text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-40"
        >
          {panelShown ? <PanelRightClose className="size-4" /> : <PanelRightOpen className="size-4" />}
        </button>
      </div>
      <div className="flex items-center gap-1 border-b border-border px-3 py-1.5">
        {STYLE_BUTTONS.map(({ action, title, icon: Icon, swatch }) => (
          <button
            key={action}
            type="button"
            title={title}
            aria-label={title}
            disabled={locked}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => style(action)}
            className="flex size-7 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-40"
          >
            {Icon ? <Icon className="size-3.5" /> : <span className="size-3 rounded-sm" style={{ backgroundColor: swatch }} />}
          </button>
        ))}
        <div className="ml-auto flex items-center gap-3">
          <SaveIndicator status={saveStatus} failure={saveFailure} onRetry={() => store.saveNow()} />
          <button
            type="button"
            title="Export Workspace as XLSX"
            disabled={exporting}
            onClick={() => void exportNow()}
            className="flex items-center gap-1.5 rounded border border-border px-2 py-1 text-xs hover:bg-accent disabled:opacity-50"
          >
            <Download className="size-3.5" /> Export
          </button>
        </div>
      </div>
      <div
        ref={scroller}
        data-grid-scroll=""
        className={`relative min-h-0 flex-1 overflow-auto ${locked ? "pointer-events-none" : ""}`}
        onMouseDown={clearOutsideGrid}
      >
        <div role="grid" aria-label="Workspace" aria-rowcount={ROWS.length + 1} aria-colcount={COLS.length + 1} className="relative" style={{ width: totalWidth, height: totalHeight }}>
          <HeaderRow columns={headerColumns} totalWidth={totalWidth} locked={locked} onResizeStart={onResizeStart} />
          {visibleRows.map((r) => {
            const row = r + 1;
            return (
              <div key={row} role="row" aria-rowindex={row + 1} className="absolute left-0 flex" style={{ top: HEADER_HEIGHT + r * ROW_HEIGHT, width: totalWidth, height: ROW_HEIGHT }}>
                <div
                  role="rowheader"
                  className="sticky left-0 z-10 shrink-0 select-none border-b border-r border-border bg-secondary text-center text-xs font-medium leading-7 text-muted-foreground"
                  style={{ width: ROW_HEADER_WIDTH }}
                >
                  {row}
                </div>
                <div className="relative flex-1">
                  {visibleCols.map((c) => {
                    const id = `${COLS[c]}${row}`;
                    const entry = cells[id];
                    const inSelection = bounds !== null && row >= bounds.top && row <= bounds.bottom && c >= bounds.left && c <= bounds.right;
                    return (
                      <Cell
                        key={id}
                        id={id}
                        left={offsets[c] - ROW_HEADER_WIDTH}
                        width={columnWidth(widths, c)}
                        raw={entry?.value ?? ""}
                        shown={entry ? (computed[id] ?? "") : ""}
                        style={entry?.style}
                        focused={focused === id}
                        selected={inSelection && focused !== id}
                        locked={locked}
                        handlers={handlers}
                      />
                    );
                  })}
                </div>
              </div>
            );
          })}
        </div>
      </div>
      {document.charts.length > 0 ? (
        <div data-charts="" className="max-h-[45%] shrink-0 overflow-y-auto border-t border-border p-3">
          <div className="grid grid-cols-1 gap-3 xl:grid-cols-2">
            <Suspense fallback={<div className="flex h-[200px] items-center justify-center"><Spinner /></div>}>
              {document.charts.map((chart) => (
                <WorkspaceChart key={chart.id} config={chart} points={chartPoints(chart.range, cells, computed)} onRemove={(id) => store.removeChart(id)} />
              ))}
            </Suspense>
          </div>
        </div>
      ) : null}
    </div>
  );
}
