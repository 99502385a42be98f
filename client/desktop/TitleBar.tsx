import { Minus, Moon, RefreshCw, Square, Sun, X } from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { useLocation } from "react-router";
import { useAIGeneration } from "../app/AIGenerationProvider";
import { useAppAuth } from "../app/auth/AuthProvider";
import { useMarketData } from "../app/MarketDataProvider";
import { useSidebar } from "../app/SidebarProvider";
import { THEME_LOGOS } from "../app/theme";
import { useTheme } from "../app/ThemeProvider";
import { Tooltip } from "../app/Tooltip";
import { callsService } from "../services/callsService";
import { clearMarketCacheAndReload, remainingCooldownMs } from "./clearMarketCache";
import { hostWindow } from "./host";
import { pageTitlePartsFor, type PageTitle } from "./pageTitle";
import { SignalIndicator } from "./SignalIndicator";

export const COOLDOWN_POLL_MS = 1000;

/** A press that moves this far (in CSS pixels) becomes a window drag. */
const DRAG_THRESHOLD_PX = 3;

/** The cache button's tooltip, first match wins. */
export function cacheButtonTooltip({
  isGenerating,
  isInitializing,
  remainingMs,
}: {
  isGenerating: boolean;
  isInitializing: boolean;
  remainingMs: number;
}): string {
  if (isGenerating) return "Locked during AI generation";
  if (isInitializing) return "Locked during initialization";
  if (remainingMs > 0) return `Cooldown active (${Math.ceil(remainingMs / 1000)}s)`;
  return "Clear market data cache";
}

/**
 * The remaining cooldown, read back from session storage at mount and then every second while it
 * lasts. A clearing always reloads the page, so an idle bar with no cooldown has nothing to watch.
 */
function useCacheCooldown(): number {
  const [remaining, setRemaining] = useState(() => remainingCooldownMs(Date.now()) ?? 0);
  const counting = remaining > 0;
  useEffect(() => {
    if (!counting) return;
    const timer = setInterval(() => {
      const stored = remainingCooldownMs(Date.now());
      if (stored !== null) setRemaining(stored);
    }, COOLDOWN_POLL_MS);
    return () => clearInterval(timer);
  }, [counting]);
  return remaining;
}

/** Ctrl+B or Meta+B (either case) toggles the sidebar while the bar is mounted. */
function useSidebarShortcut(toggleSidebar: () => void) {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "b") return;
      event.preventDefault();
      event.stopPropagation();
      toggleSidebar();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [toggleSidebar]);
}

const ignoreHostFailure = () => undefined;

function isDragSurface(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target.dataset.dragRegion !== undefined;
}

/**
 * Makes the bar's own background the window's drag region: a left press that moves a few pixels
 * hands the move to the host window, a double-click toggles maximise. The host moves the window
 * from the press it recorded, so the window follows the pointer from where it was pressed.
 */
function useDragRegion() {
  const press = useRef<{ x: number; y: number } | null>(null);
  return {
    onMouseDown(event: MouseEvent) {
      press.current = event.button === 0 && event.detail < 2 && isDragSurface(event.target) ? { x: event.clientX, y: event.clientY } : null;
    },
    onMouseMove(event: MouseEvent) {
      const start = press.current;
      if (!start) return;
      if ((event.buttons & 1) === 0) {
        press.current = null;
        return;
      }
      if (Math.hypot(event.clientX - start.x, event.clientY - start.y) < DRAG_THRESHOLD_PX) return;
      press.current = null;
      hostWindow.startDragging().catch(ignoreHostFailure);
    },
    onMouseUp() {
      press.current = null;
    },
    onDoubleClick(event: MouseEvent) {
      if (event.button !== 0 || !isDragSurface(event.target)) return;
      press.current = null;
      hostWindow.toggleMaximize().catch(ignoreHostFailure);
    },
  };
}

function BarButton({
  label,
  tooltip,
  onClick,
  disabled = false,
  danger = false,
  children,
}: {
  label: string;
  tooltip?: string;
  onClick: () => void;
  disabled?: boolean;
  danger?: boolean;
  children: ReactNode;
}) {
  const button = (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      disabled={disabled}
      className={`flex h-7 w-8 items-center justify-center rounded-md text-muted-foreground transition-colors disabled:pointer-events-none disabled:opacity-40 ${
        danger ? "hover:bg-fall hover:text-white" : "hover:bg-accent hover:text-accent-foreground"
      }`}
    >
      {children}
    </button>
  );
  return tooltip ? <Tooltip content={tooltip}>{button}</Tooltip> : button;
}

/**
 * The page title in small spaced capitals; the part taken from the path (a stock symbol typed in
 * lower case, an AI path without a tool name) keeps the case it was written in.
 */
function TitleText({ title }: { title: PageTitle }) {
  const { text, asWritten } = title;
  const lead = asWritten === null ? text : text.slice(0, text.length - asWritten.length);
  return (
    <span data-page-title="" title={text} className="pointer-events-auto max-w-[200px] truncate text-[11px] font-medium tracking-[0.18em] text-muted-foreground">
      <span className="uppercase">{lead}</span>
      {asWritten ? <span className="normal-case">{asWritten}</span> : null}
    </span>
  );
}

/**
 * The window's own title bar: the host window has no system frame, so this bar moves, minimises,
 * maximises and hides it, and shows where the user is. It is drawn on every face of the frame.
 */
export function TitleBar() {
  const { theme, toggleTheme } = useTheme();
  const { isSignedIn } = useAppAuth();
  const { isGenerating } = useAIGeneration();
  const { isInitializing, lastUpdated } = useMarketData();
  const { toggleSidebar } = useSidebar();
  const { pathname } = useLocation();
  const cooldownMs = useCacheCooldown();
  const drag = useDragRegion();
  useSidebarShortcut(toggleSidebar);

  const title = pageTitlePartsFor(pathname);
  const cacheLocked = isGenerating || isInitializing || cooldownMs > 0;

  return (
    <header
      data-drag-region=""
      {...drag}
      className="relative z-40 flex h-11 shrink-0 select-none items-center justify-between border-b border-border/70 bg-background pl-4 pr-2"
    >
      {/* The group lets presses between its pieces through to the bar, which drags; the logo and the
          title themselves take the pointer and do not. */}
      <div className="pointer-events-none flex h-full min-w-0 items-center gap-3">
        <img src={THEME_LOGOS[theme]} alt="Orvantide" draggable={false} className="pointer-events-auto h-5 w-auto" />
        {title && (
          <>
            <span aria-hidden="true" className="text-xs text-border">
              /
            </span>
            <TitleText title={title} />
          </>
        )}
      </div>

      <div data-drag-region="" className="h-full min-w-8 flex-1" />

      <div className="flex items-center gap-1">
        {isSignedIn && <SignalIndicator isInitializing={isInitializing} lastUpdated={lastUpdated} />}
        <BarButton label="Toggle theme" onClick={toggleTheme}>
          {theme === "light" ? <Moon className="size-4" aria-hidden="true" /> : <Sun className="size-4" aria-hidden="true" />}
        </BarButton>
        {isSignedIn && (
          <BarButton
            label="Clear cache"
            tooltip={cacheButtonTooltip({ isGenerating, isInitializing, remainingMs: cooldownMs })}
            disabled={cacheLocked}
            onClick={() => void clearMarketCacheAndReload({ clearCallsLocalData: () => callsService.clearLocalData() })}
          >
            <RefreshCw className={`size-4 ${cooldownMs > 0 ? "animate-pulse" : ""}`} aria-hidden="true" />
          </BarButton>
        )}
        <span aria-hidden="true" className="mx-1 h-4 w-px bg-border" />
        <BarButton label="Minimize" onClick={() => void hostWindow.minimize().catch(ignoreHostFailure)}>
          <Minus className="size-4" aria-hidden="true" />
        </BarButton>
        <BarButton label="Maximize" onClick={() => void hostWindow.toggleMaximize().catch(ignoreHostFailure)}>
          <Square className="size-3.5" aria-hidden="true" />
        </BarButton>
        <BarButton label="Close" danger onClick={() => void hostWindow.hide().catch(ignoreHostFailure)}>
          <X className="size-4" aria-hidden="true" />
        </BarButton>
      </div>
    </header>
  );
}
