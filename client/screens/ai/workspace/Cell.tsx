import { memo, useEffect, useRef, type CSSProperties, type KeyboardEvent, type MouseEvent } from "react";
import type { CellStyle } from "./formula";
import { exportValue } from "./workspaceExport";

export interface CellHandlers {
  onPress(id: string, event: MouseEvent): void;
  onHover(id: string, event: MouseEvent): void;
  onEdit(id: string, value: string): void;
  onKey(id: string, event: KeyboardEvent<HTMLInputElement>): void;
}

export interface CellProps {
  id: string;
  /** Horizontal place and width in the row, pixels. */
  left: number;
  width: number;
  /** The text as entered (shown while focused). */
  raw: string;
  /** The computed text (shown otherwise). */
  shown: string;
  style: CellStyle | undefined;
  focused: boolean;
  selected: boolean;
  locked: boolean;
  handlers: CellHandlers;
}

function cellStyle(style: CellStyle | undefined): CSSProperties {
  if (!style) return {};
  return {
    // Colours only: a background colour cannot load anything, whatever text it is given.
    backgroundColor: style.bg,
    color: style.color,
    fontWeight: style.bold ? 700 : undefined,
    fontStyle: style.italic ? "italic" : undefined,
    boxShadow: style.border ? "inset 0 0 0 1px hsl(var(--primary))" : undefined,
  };
}

/**
 * One cell of the grid. It repaints only when its own texts, focus, selection, lock, place or
 * style change; its size is fixed, so a new text never moves another cell. The focused cell holds
 * the editor, which takes the keyboard focus when the cell becomes focused.
 */
export const Cell = memo(function Cell({ id, left, width, raw, shown, style, focused, selected, locked, handlers }: CellProps) {
  const editor = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focused && !locked) editor.current?.focus();
  }, [focused, locked]);

  const numeric = !focused && typeof exportValue(shown) === "number";
  return (
    <div
      role="gridcell"
      data-cell={id}
      aria-selected={focused || selected}
      className={`absolute top-0 h-7 overflow-hidden border-b border-r border-border/60 text-[13px] [contain:strict] ${
        focused ? "z-[1] outline outline-2 -outline-offset-2 outline-primary" : ""
      }`}
      style={{ left, width, ...cellStyle(style) }}
      onMouseDown={(event) => handlers.onPress(id, event)}
      onMouseEnter={(event) => handlers.onHover(id, event)}
    >
      {selected && !focused ? <span aria-hidden="true" className="pointer-events-none absolute inset-0 bg-primary/10" /> : null}
      {focused ? (
        <input
          ref={editor}
          aria-label={`Cell ${id}`}
          value={raw}
          disabled={locked}
          spellCheck={false}
          autoComplete="off"
          className="h-full w-full bg-transparent px-2 font-mono text-[13px] outline-none"
          onChange={(event) => handlers.onEdit(id, event.target.value)}
          onKeyDown={(event) => handlers.onKey(id, event)}
        />
      ) : (
        <div className={`truncate px-2 leading-7 ${numeric ? "text-right tabular-nums" : ""}`}>{shown}</div>
      )}
    </div>
  );
});
