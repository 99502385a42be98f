import { ChevronDown } from "lucide-react";
import { useEffect, useId, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";

/** Gap between the button and its option list. */
const LIST_GAP_PX = 8;
/** The option list scrolls beyond this height, or beyond the room left below the button. */
const LIST_MAX_HEIGHT_PX = 224;
const EDGE_PX = 8;

export interface CustomSelectProps<T extends string> {
  value: T;
  onChange: (value: T) => void;
  options: readonly T[];
  placeholder: string;
  /** Labels by value; a value without one shows as itself. */
  labels?: Partial<Record<T, string>>;
  /** The accessible name of the opener. */
  ariaLabel?: string;
  className?: string;
}

/**
 * A drop-down whose option list floats above everything (attached to the page body, stacking
 * order 9999), so no scrolling or clipping container of the page can cut it. The empty value
 * shows the placeholder.
 */
export function CustomSelect<T extends string>({ value, onChange, options, placeholder, labels, ariaLabel, className = "" }: CustomSelectProps<T>) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<CSSProperties>({});
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const listId = useId();

  const labelOf = (option: T) => labels?.[option] ?? (option === "" ? placeholder : option);
  const current = value === "" ? null : (labels?.[value] ?? value);

  const openList = () => {
    const button = buttonRef.current;
    if (!button) return;
    const rect = button.getBoundingClientRect();
    const top = rect.bottom + LIST_GAP_PX;
    const room = Math.max(96, window.innerHeight - top - EDGE_PX);
    setPosition({ left: rect.left, top, width: rect.width, maxHeight: Math.min(LIST_MAX_HEIGHT_PX, room) });
    setOpen(true);
  };

  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (buttonRef.current?.contains(target) || listRef.current?.contains(target));
    const onPointerDown = (event: MouseEvent) => {
      if (!inside(event.target)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        setOpen(false);
        buttonRef.current?.focus();
      }
    };
    // The list is placed once when it opens: a scroll of the page or a new window size closes it
    // rather than leaving it floating away from its button.
    const onScroll = (event: Event) => {
      if (!inside(event.target)) setOpen(false);
    };
    const close = () => setOpen(false);
    document.addEventListener("mousedown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", close);
    return () => {
      document.removeEventListener("mousedown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", close);
    };
  }, [open]);

  const choose = (option: T) => {
    onChange(option);
    setOpen(false);
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-label={ariaLabel}
        onClick={() => (open ? setOpen(false) : openList())}
        className={`flex h-9 items-center justify-between gap-2 rounded-lg border border-border bg-secondary/40 px-3 text-sm transition-colors hover:bg-accent ${className}`}
      >
        <span className={`truncate ${current === null ? "text-muted-foreground" : "text-foreground"}`}>{current ?? placeholder}</span>
        <ChevronDown className={`size-4 shrink-0 text-muted-foreground transition-transform ${open ? "rotate-180" : ""}`} aria-hidden="true" />
      </button>
      {open &&
        createPortal(
          <ul
            ref={listRef}
            id={listId}
            role="listbox"
            aria-label={ariaLabel}
            style={{ ...position, zIndex: 9999 }}
            className="fixed overflow-y-auto rounded-lg border border-border bg-background p-1 text-sm text-foreground shadow-2xl"
          >
            {options.map((option) => {
              const selected = option === value;
              return (
                <li
                  key={option === "" ? "(empty)" : option}
                  role="option"
                  aria-selected={selected}
                  tabIndex={-1}
                  onClick={() => choose(option)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter" || event.key === " ") {
                      event.preventDefault();
                      choose(option);
                    }
                  }}
                  className={`cursor-pointer truncate rounded-md px-3 py-1.5 transition-colors ${
                    selected ? "bg-foreground text-background" : "hover:bg-accent"
                  }`}
                >
                  {labelOf(option)}
                </li>
              );
            })}
          </ul>,
          document.body,
        )}
    </>
  );
}
