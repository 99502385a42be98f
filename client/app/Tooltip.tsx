import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";

type Side = "right" | "bottom";

const GAP_PX = 8;
const EDGE_PX = 6;

/**
 * A small label shown beside its trigger while the pointer is over it or focus is inside it.
 * The label is attached to the page body so no clipping container (the window's rounded frame,
 * the collapsing sidebar) can cut it, and it is kept inside the window's edges.
 *
 * Disabled buttons get no pointer events in Chromium and WebKit; triggers that can be disabled
 * should carry `disabled:pointer-events-none` so the wrapper still hears the pointer.
 */
export function Tooltip({
  content,
  side = "bottom",
  children,
  className = "",
}: {
  content: ReactNode;
  side?: Side;
  children: ReactNode;
  className?: string;
}) {
  const anchor = useRef<HTMLSpanElement>(null);
  const bubble = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [style, setStyle] = useState<CSSProperties>({ visibility: "hidden" });

  useLayoutEffect(() => {
    if (!open || !anchor.current || !bubble.current) return;
    const target = anchor.current.getBoundingClientRect();
    const own = bubble.current.getBoundingClientRect();
    const maxLeft = Math.max(EDGE_PX, window.innerWidth - own.width - EDGE_PX);
    const clampLeft = (left: number) => Math.min(Math.max(left, EDGE_PX), maxLeft);
    if (side === "right") {
      setStyle({ left: clampLeft(target.right + GAP_PX), top: target.top + target.height / 2 - own.height / 2 });
    } else {
      setStyle({ left: clampLeft(target.left + target.width / 2 - own.width / 2), top: target.bottom + GAP_PX });
    }
  }, [open, side, content]);

  const show = () => setOpen(true);
  const hide = () => {
    setOpen(false);
    setStyle({ visibility: "hidden" });
  };

  return (
    <span
      ref={anchor}
      data-tooltip-anchor=""
      className={`inline-flex ${className}`}
      onPointerEnter={show}
      onPointerLeave={hide}
      onFocus={show}
      onBlur={hide}
    >
      {children}
      {open &&
        createPortal(
          <div
            ref={bubble}
            role="tooltip"
            style={style}
            className="pointer-events-none fixed z-[1000] whitespace-nowrap rounded-md border border-border bg-secondary px-2 py-1 text-[11px] font-medium text-secondary-foreground shadow-lg"
          >
            {content}
          </div>,
          document.body,
        )}
    </span>
  );
}
