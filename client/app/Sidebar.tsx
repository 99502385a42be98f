import {
  Bot,
  Briefcase,
  Eye,
  Globe,
  Grid3x3,
  LayoutDashboard,
  LifeBuoy,
  Lock,
  PanelLeftClose,
  PanelLeftOpen,
  Settings,
  SquareTerminal,
  TrendingUp,
  type LucideIcon,
} from "lucide-react";
import { LayoutGroup, motion } from "motion/react";
import { useEffect, useState, type ReactNode } from "react";
import { NavLink, useLocation } from "react-router";
import { useAIGeneration } from "./AIGenerationProvider";
import { useAppAuth } from "./auth/AuthProvider";
import { InductionHelpMenu } from "./induction/InductionHelpMenu";
import { SUPPORT_TRIGGER_ID } from "./induction/steps";
import { useSidebar } from "./SidebarProvider";
import { Tooltip } from "./Tooltip";

export interface SidebarRoute {
  path: string;
  label: string;
  icon: LucideIcon;
}

/** The navigation entries, in display order. */
export const routes: readonly SidebarRoute[] = [
  { path: "/dashboard", label: "Dashboard", icon: LayoutDashboard },
  { path: "/terminal", label: "Alpha Terminal", icon: SquareTerminal },
  { path: "/workspace", label: "Workspace", icon: Grid3x3 },
  { path: "/stocks", label: "Stocks", icon: TrendingUp },
  { path: "/whales", label: "Whale Watch", icon: Eye },
  { path: "/explore", label: "Market Hub", icon: Globe },
  { path: "/ai", label: "Neural Bots", icon: Bot },
  { path: "/portfolio", label: "Portfolio", icon: Briefcase },
];

export const SETTINGS_ROUTE: SidebarRoute = { path: "/settings", label: "Settings", icon: Settings };

export const LOCKED_TOOLTIP = "Navigation locked during AI generation";

/** The update states in which the Settings entry carries its dot. */
export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "ready" | "error" | (string & {});

export function settingsShowsUpdateDot(status: UpdateStatus | null | undefined): boolean {
  return status === "available" || status === "ready";
}

/** An entry is current on its own path and on every path below it ("/ai/risk" keeps "/ai"). */
export function isCurrentEntry(entryPath: string, pathname: string): boolean {
  return pathname === entryPath || pathname.startsWith(`${entryPath}/`);
}

/**
 * What hovering an entry shows: collapsed, its label (a locked Settings entry reads "Settings
 * (Locked)"); locked, why it cannot be used. Expanded and open entries show nothing.
 */
export function entryTooltipLines(route: SidebarRoute, { collapsed, locked }: { collapsed: boolean; locked: boolean }): string[] {
  const lines: string[] = [];
  if (collapsed) lines.push(locked && route.path === SETTINGS_ROUTE.path ? "Settings (Locked)" : route.label);
  if (locked) lines.push(LOCKED_TOOLTIP);
  return lines;
}

const FILL_TRANSITION = { type: "spring", bounce: 0.18, duration: 0.6 } as const;

type EntryState = "open" | "locked" | "signed-out";

function EntryBody({ route, current, collapsed, locked, dot }: { route: SidebarRoute; current: boolean; collapsed: boolean; locked: boolean; dot: boolean }) {
  const Icon = route.icon;
  return (
    <>
      {current && (
        <motion.span
          layoutId="sidebar-current-fill"
          transition={FILL_TRANSITION}
          data-current-fill=""
          className="absolute inset-0 rounded-lg bg-primary"
        />
      )}
      <span className="relative flex size-5 shrink-0 items-center justify-center">
        <Icon className="size-[18px]" strokeWidth={1.75} aria-hidden="true" />
        {dot && <span data-update-dot="" className="absolute -right-0.5 -top-0.5 size-2 rounded-full bg-primary ring-2 ring-background" />}
      </span>
      {!collapsed && <span className="relative truncate">{route.label}</span>}
      {locked && <Lock aria-hidden="true" className={`relative size-3 shrink-0 ${collapsed ? "absolute right-1 top-1" : "ml-auto"}`} />}
    </>
  );
}

function SidebarEntry({
  route,
  state,
  collapsed,
  pathname,
  dot = false,
}: {
  route: SidebarRoute;
  state: EntryState;
  collapsed: boolean;
  pathname: string;
  dot?: boolean;
}) {
  const current = isCurrentEntry(route.path, pathname);
  const base = `relative flex h-10 shrink-0 items-center gap-3 rounded-lg text-sm transition-colors ${collapsed ? "justify-center px-0" : "px-3"}`;
  const colour = current ? "text-primary-foreground" : "text-muted-foreground";
  const body = <EntryBody route={route} current={current} collapsed={collapsed} locked={state === "locked"} dot={dot} />;

  let element: ReactNode;
  if (state === "open") {
    element = (
      <NavLink
        to={route.path}
        aria-label={route.label}
        className={`${base} ${colour} ${current ? "" : "hover:bg-accent hover:text-accent-foreground"}`}
      >
        {body}
      </NavLink>
    );
  } else {
    element = (
      <span
        role="link"
        aria-disabled="true"
        aria-label={route.label}
        aria-current={current ? "page" : undefined}
        className={`${base} ${colour} cursor-not-allowed opacity-50`}
      >
        {body}
      </span>
    );
  }

  const lines = entryTooltipLines(route, { collapsed, locked: state === "locked" });
  const tooltip =
    lines.length === 0 ? null : (
      <span className="flex flex-col gap-0.5">
        {lines.map((line) => (
          <span key={line} data-tooltip-line="">
            {line}
          </span>
        ))}
      </span>
    );
  return tooltip ? (
    <Tooltip content={tooltip} side="right" className="block w-full shrink-0">
      <span className="block w-full">{element}</span>
    </Tooltip>
  ) : (
    element
  );
}

/**
 * The collapsible navigation column. The current entry is filled in the primary colour and the fill
 * slides to the new entry on navigation. While an AI generation runs, every entry is locked; while
 * signed out, every entry is dimmed and inert.
 *
 * `updateStatus` is the application update status; the Settings entry carries a dot while a
 * release is available or ready. The frame passes it once it holds an update status.
 */
export function Sidebar({ updateStatus = null }: { updateStatus?: UpdateStatus | null }) {
  const { isCollapsed, toggleSidebar } = useSidebar();
  const { isGenerating } = useAIGeneration();
  const { isLoaded, isSignedIn } = useAppAuth();
  const { pathname } = useLocation();

  // A focused entry or button must not stay usable by keyboard while the lock holds.
  useEffect(() => {
    if (!isGenerating) return;
    const focused = document.activeElement;
    if (focused instanceof HTMLElement) focused.blur();
  }, [isGenerating]);

  const state: EntryState = isGenerating ? "locked" : isLoaded && !isSignedIn ? "signed-out" : "open";
  const toggleLabel = isCollapsed ? "Expand Sidebar" : "Collapse Sidebar";
  const ToggleIcon = isCollapsed ? PanelLeftOpen : PanelLeftClose;

  return (
    <aside
      aria-label="Sidebar"
      data-collapsed={isCollapsed}
      className={`flex h-full shrink-0 flex-col border-r border-border/70 bg-background transition-[width] duration-300 ease-in-out ${isCollapsed ? "w-16" : "w-64"}`}
    >
      <div className={`flex h-12 shrink-0 items-center ${isCollapsed ? "justify-center" : "justify-between pl-5 pr-3"}`}>
        {!isCollapsed && <span className="font-mono text-[10px] tracking-[0.25em] text-muted-foreground">NAVIGATION</span>}
        <Tooltip content={toggleLabel} side="right">
          <button
            type="button"
            aria-label={toggleLabel}
            onClick={toggleSidebar}
            className="flex size-8 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-accent hover:text-accent-foreground"
          >
            <ToggleIcon className="size-4" aria-hidden="true" />
          </button>
        </Tooltip>
      </div>

      <LayoutGroup id="sidebar">
        <nav aria-label="Main" className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-3 py-2">
          {routes.map((route) => (
            <SidebarEntry key={route.path} route={route} state={state} collapsed={isCollapsed} pathname={pathname} />
          ))}
        </nav>

        <div className="flex shrink-0 flex-col gap-1 border-t border-border/70 px-3 py-3">
          <SupportEntry collapsed={isCollapsed} usable={state === "open"} />
          <SidebarEntry
            route={SETTINGS_ROUTE}
            state={state}
            collapsed={isCollapsed}
            pathname={pathname}
            dot={settingsShowsUpdateDot(updateStatus)}
          />
        </div>
      </LayoutGroup>
    </aside>
  );
}

/**
 * The "Support" button and the help menu it opens. Unusable (like the entries) while an AI
 * generation runs, since the menu's tour replay would lead away from the page that asked.
 */
function SupportEntry({ collapsed, usable }: { collapsed: boolean; usable: boolean }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const open = menuOpen && usable;
  return (
    <>
      <Tooltip content="Help & Support" side="right" className="block w-full shrink-0">
        <button
          id={SUPPORT_TRIGGER_ID}
          type="button"
          aria-label="Support"
          aria-haspopup="menu"
          aria-expanded={open}
          disabled={!usable}
          onClick={() => setMenuOpen((current) => !current)}
          className={`flex h-10 w-full items-center gap-3 rounded-lg text-sm transition-colors disabled:pointer-events-none disabled:opacity-50 ${
            open ? "bg-accent text-accent-foreground" : "text-muted-foreground hover:bg-accent hover:text-accent-foreground"
          } ${collapsed ? "justify-center" : "px-3"}`}
        >
          <span className="flex size-5 shrink-0 items-center justify-center">
            <LifeBuoy className="size-[18px]" strokeWidth={1.75} aria-hidden="true" />
          </span>
          {!collapsed && <span>Support</span>}
        </button>
      </Tooltip>
      {open && <InductionHelpMenu isOpen={open} onToggle={setMenuOpen} />}
    </>
  );
}
