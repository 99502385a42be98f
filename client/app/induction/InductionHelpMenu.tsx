import { BookOpen, Mail, RotateCcw, type LucideIcon } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { DOCS_URL, SUPPORT_EMAIL } from "../../services/config";
import { useInduction } from "./InductionProvider";
import { SUPPORT_TRIGGER_ID } from "./steps";

const GAP_PX = 10;
const EDGE_PX = 8;

const ITEM =
  "flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm text-foreground transition-colors hover:bg-accent hover:text-accent-foreground focus-visible:bg-accent focus-visible:outline-none";

function ItemBody({ icon: Icon, children }: { icon: LucideIcon; children: ReactNode }) {
  return (
    <>
      <Icon aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
      {children}
    </>
  );
}

/**
 * Beside the "Support" button and just above it, inside the window: the button's own tooltip
 * (shown while it has the focus) stays clear of the menu.
 */
function usePlacement(isOpen: boolean, panel: RefObject<HTMLDivElement | null>): CSSProperties {
  const [style, setStyle] = useState<CSSProperties>({ visibility: "hidden" });
  useLayoutEffect(() => {
    if (!isOpen) return;
    const place = () => {
      const trigger = document.getElementById(SUPPORT_TRIGGER_ID)?.getBoundingClientRect();
      const own = panel.current?.getBoundingClientRect();
      if (!trigger || !own) return;
      const top = Math.max(EDGE_PX, Math.min(trigger.top - own.height, window.innerHeight - own.height - EDGE_PX));
      setStyle({ left: trigger.right + GAP_PX, top });
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [isOpen, panel]);
  return style;
}

/**
 * The help menu: replay the tour, the documentation in the browser, or a mail to support. A press
 * anywhere outside closes it, except on the "Support" button, which toggles it itself; Escape
 * closes it too.
 */
export function InductionHelpMenu({ isOpen, onToggle }: { isOpen: boolean; onToggle: (open: boolean) => void }) {
  const { replayTour } = useInduction();
  const panel = useRef<HTMLDivElement>(null);
  const style = usePlacement(isOpen, panel);

  useEffect(() => {
    if (!isOpen) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (!target || panel.current?.contains(target)) return;
      if (document.getElementById(SUPPORT_TRIGGER_ID)?.contains(target)) return;
      onToggle(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      onToggle(false);
      document.getElementById(SUPPORT_TRIGGER_ID)?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [isOpen, onToggle]);

  // A link removed from the page during its own click would not open: close once the click is over.
  const closeAfterClick = () => setTimeout(() => onToggle(false), 0);

  if (!isOpen) return null;
  return createPortal(
    <div
      ref={panel}
      role="menu"
      aria-label="Help & Support"
      data-help-menu=""
      style={style}
      className="fixed z-[800] w-60 rounded-xl border border-border bg-background p-1.5 text-foreground shadow-2xl"
    >
      <button
        type="button"
        role="menuitem"
        className={ITEM}
        onClick={() => {
          replayTour();
          onToggle(false);
        }}
      >
        <ItemBody icon={RotateCcw}>Replay Induction</ItemBody>
      </button>
      <a role="menuitem" href={DOCS_URL} target="_blank" rel="noopener noreferrer" className={ITEM} onClick={closeAfterClick}>
        <ItemBody icon={BookOpen}>Documentation</ItemBody>
      </a>
      <a role="menuitem" href={`mailto:${SUPPORT_EMAIL}`} target="_blank" rel="noopener noreferrer" className={ITEM} onClick={closeAfterClick}>
        <ItemBody icon={Mail}>Contact Support</ItemBody>
      </a>
    </div>,
    document.body,
  );
}
