import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { LOCAL_KEYS, localStore } from "../services/storage";

export interface SidebarState {
  isCollapsed: boolean;
  toggleSidebar: () => void;
  setCollapsed: (collapsed: boolean) => void;
}

export const SidebarContext = createContext<SidebarState | null>(null);

export function useSidebar(): SidebarState {
  const state = useContext(SidebarContext);
  if (!state) throw new Error("useSidebar must be used within SidebarProvider");
  return state;
}

const KEY = LOCAL_KEYS.sidebarCollapsed;

/** Stored as the text "true" or "false"; anything else (or nothing) means expanded. */
function readCollapsed(): boolean {
  return localStore.read(KEY) === "true";
}

/**
 * Whether the sidebar is collapsed. The value survives restarts in local storage, and a change made
 * by another window of the same web view (a "storage" event for the key) is applied here too.
 */
export function SidebarProvider({ children }: { children: ReactNode }) {
  const [isCollapsed, setIsCollapsed] = useState(readCollapsed);
  const current = useRef(isCollapsed);
  current.current = isCollapsed;

  const setCollapsed = useCallback((collapsed: boolean) => {
    current.current = collapsed;
    setIsCollapsed(collapsed);
    localStore.write(KEY, String(collapsed));
  }, []);

  const toggleSidebar = useCallback(() => setCollapsed(!current.current), [setCollapsed]);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== KEY) return;
      current.current = event.newValue === "true";
      setIsCollapsed(current.current);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  const value = useMemo(() => ({ isCollapsed, toggleSidebar, setCollapsed }), [isCollapsed, toggleSidebar, setCollapsed]);
  return <SidebarContext.Provider value={value}>{children}</SidebarContext.Provider>;
}
