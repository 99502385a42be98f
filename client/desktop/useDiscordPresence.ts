import { useEffect } from "react";
import { useLocation } from "react-router";
import { discordService } from "./discordService";

/** Sends the presence lines for a route path; the first matching row wins. Returns nothing to wait for. */
export function presenceForPath(path: string): (() => Promise<void>) | null {
  if (path === "/dashboard" || path === "/") return () => discordService.setViewingDashboard();
  if (path.startsWith("/stocks/")) {
    const symbol = path.slice("/stocks/".length).toUpperCase();
    return symbol === "" ? null : () => discordService.setViewingStock(symbol);
  }
  if (path === "/stocks") return () => discordService.updatePresence("Browsing Stocks", "Market Overview");
  if (path === "/portfolio") return () => discordService.setViewingPortfolio();
  if (path === "/explore") return () => discordService.setViewingSignals();
  if (path === "/whales") return () => discordService.setViewingWhales();
  if (path === "/terminal") return () => discordService.setViewingTerminal();
  if (path.startsWith("/ai")) return () => discordService.updatePresence("AI Analysis Tools", "Using AI Features");
  if (path === "/settings") return () => discordService.updatePresence("Settings", "Configuring App");
  return () => discordService.setIdle();
}

/**
 * Tells Discord which part of the program the user is in, on mount and on every change of the
 * route path. Each update is fired without waiting for the one before.
 */
export function useDiscordPresence(): void {
  const { pathname } = useLocation();
  useEffect(() => {
    void presenceForPath(pathname)?.();
  }, [pathname]);
}
