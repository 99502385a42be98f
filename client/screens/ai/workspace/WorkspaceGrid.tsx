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
import { lazy, memo, Suspense, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import { toast } from "sonner";
import { Spinner } from "../../../app/Spinner";
import { watchDownload } from "../../../desktop/downloads";
import type { WorkspaceDocument } from "../../../services/workspaceService";
import type { SaveStatus } from "./autosave";
import { Cell, type CellHandlers } from "./Cell";
import { chartPoints } from "./chartData";
import { COLS, ROWS, type WorkspaceCells } from "./formula";
import { applyMove, applyStyleAction, keyMove, selectionBounds, type Selection, type StyleAction } from "./gridModel";
import { downloadWorkspace, EXPORT_FILE_NAME } from "./workspaceExport";
import { DEFAULT_COLUMN_WIDTH, MIN_COLUMN_WIDTH, type WorkspaceStore } from "./workspaceStore";

// Recharts comes with the first chart, not with the page.
const WorkspaceChart = lazy(() => import("./WorkspaceChart").then((m) => ({ default: m.WorkspaceChart })));

const ROW_HEADER_WIDTH = 44;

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

/** Column headers with their drag handles; repaints only when widths or the lock change. */
const HeaderRow = memo(function HeaderRow({
  widths,
  locked,
  onResizeStart,
}: {
  widths: Record<string, number>;
  locked: boolean;
  onResizeStart(col: string, event: PointerEvent<HTMLSpanElement>): void;
}) {
  return (
    <tr>
      <th className="sticky left-0 top-0 z-30 border-b border-r border-border bg-secondary" style={{ width: ROW_HEADER_WIDTH }} />
      {COLS.map((col) => (
        <th
          key={col}
          data-col-header={col}
          scope="col"
          className="sticky top-0 z-20 select-none border-b border-r border-border bg-secondary text-xs font-medium text-muted-foreground"
          style={{ width: widths[col] ?? DEFAULT_COLUMN_WIDTH }}
        >
          <div className="relative h-7 leading-7">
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
        </th>
      ))}
    </tr>
  );
});

/**
 * The spreadsheet: formula bar, styling toolbar with the save state and the export, the 20 × 50
 * table with sticky headers, and the charts under it.
 */
export function WorkspaceGrid({ store, document, computed, saveStatus, saveFailure, locked, panelShown, onTogglePanel }: WorkspaceGridProps) {
  const [focused, setFocused] = useState<string | null>(null);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [exporting, setExporting] = useState(false);

  // Handlers read the latest state through refs, so they stay the same objects and cells keep
  // their memoised rendering.
  const state = useRef({ focused, selection, locked, dragging: false });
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

  const clearOutsideTable = (event: MouseEvent<HTMLDivElement>) => {
    if (locked) return;
    if (event.target instanceof Element && event.target.closest("table")) return;
    setFocused(null);
    setSelection(null);
  };

  const bounds = selectionBounds(selection);
  const cells: WorkspaceCells = document.cells;
  const widths = document.colWidths;
  const tableWidth = ROW_HEADER_WIDTH + COLS.reduce((sum, col) => sum + (widths[col] ?? DEFAULT_COLUMN_WIDTH), 0);
  const focusedRaw = focused ? (cells[focused]?.value ?? "") : "";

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
        data-grid-scroll=""
        className={`min-h-0 flex-1 overflow-auto ${locked ? "pointer-events-none" : ""}`}
        onMouseDown={clearOutsideTable}
      >
        <table role="grid" aria-label="Workspace" className="table-fixed border-separate border-spacing-0" style={{ width: tableWidth }}>
          <colgroup>
            <col style={{ width: ROW_HEADER_WIDTH }} />
            {COLS.map((col) => (
              <col key={col} data-col={col} style={{ width: widths[col] ?? DEFAULT_COLUMN_WIDTH }} />
            ))}
          </colgroup>
          <thead>
            <HeaderRow widths={widths} locked={locked} onResizeStart={onResizeStart} />
          </thead>
          <tbody>
            {ROWS.map((row) => (
              <tr key={row}>
                <th
                  scope="row"
                  className="sticky left-0 z-10 select-none border-b border-r border-border bg-secondary text-center text-xs font-medium text-muted-foreground"
                >
                  {row}
                </th>
                {COLS.map((col, c) => {
                  const id = `${col}${row}`;
                  const entry = cells[id];
                  const inSelection = bounds !== null && row >= bounds.top && row <= bounds.bottom && c >= bounds.left && c <= bounds.right;
                  return (
                    <Cell
                      key={id}
                      id={id}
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
              </tr>
            ))}
          </tbody>
        </table>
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
