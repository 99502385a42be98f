import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useSidebar } from "../app/SidebarProvider";
import type { AppAuth } from "../app/auth/AuthProvider";
import type { MarketDataState } from "../app/MarketDataProvider";
import { installFakeBackend } from "../test/fakeBackend";
import { MARKET_READY, SIGNED_IN, SIGNED_OUT, renderInFrame, tooltipOf } from "../test/frame";
import { installFakeHost } from "../test/host";
import { cacheButtonTooltip, TitleBar } from "./TitleBar";
import { clearMarketCacheAndReload } from "./clearMarketCache";

const NOW = new Date("2026-03-02T12:00:00Z").getTime();
const MARKET_KEYS = ["market:snapshot:v1", "market:stocks:v1", "ticker:watchlist:v1", "fx:rates:v1"];

/** Runs the bar inside a fake host; answers the host's window operations. */
const fakeHost = () => vi.mocked(installFakeHost().window);

function SidebarProbe() {
  return <output data-testid="sidebar">{useSidebar().isCollapsed ? "collapsed" : "expanded"}</output>;
}

function renderBar({ path = "/dashboard", auth = SIGNED_IN, market = MARKET_READY }: { path?: string; auth?: AppAuth; market?: MarketDataState } = {}) {
  installFakeBackend();
  return renderInFrame(
    <>
      <TitleBar />
      <SidebarProbe />
    </>,
    { path, auth, marketData: market },
  );
}

const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const cacheButton = () => screen.getByRole("button", { name: "Clear cache" });

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("title bar layout", () => {
  it.each([
    ["/stocks/aapl", "Market View > aapl"],
    ["/ai/sector-rotation", "Neural Bots > Sector Rotation"],
    ["/ai/unknown-tool", "Neural Bots > unknown-tool"],
    ["/nowhere", null],
  ])("on %s shows the title %j", (path, title) => {
    renderBar({ path });
    const shown = document.querySelector("[data-page-title]");
    expect(shown?.textContent ?? null).toBe(title);
  });

  it("signed in: signal, theme, cache, minimise, maximise, close in that order", () => {
    renderBar();
    const labels = screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(labels).toEqual(["Toggle theme", "Clear cache", "Minimize", "Maximize", "Close"]);
    expect(screen.getByRole("img", { name: "Delayed / Reconnecting" })).toBeInTheDocument();
  });

  it("signed out: no signal and no cache button", () => {
    renderBar({ auth: SIGNED_OUT });
    const labels = screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(labels).toEqual(["Toggle theme", "Minimize", "Maximize", "Close"]);
    expect(document.querySelector("[data-signal-level]")).toBeNull();
  });

  it("switches the theme and the logo drawn on it", () => {
    renderBar();
    expect(screen.getByRole("img", { name: "Orvantide" })).toHaveAttribute("src", "/logo-dark.png");
    fireEvent.click(screen.getByRole("button", { name: "Toggle theme" }));
    expect(document.documentElement).toHaveClass("dark");
    expect(screen.getByRole("img", { name: "Orvantide" })).toHaveAttribute("src", "/logo.png");
  });
});

describe("window controls", () => {
  it.each([
    ["Minimize", "minimize"],
    ["Maximize", "toggleMaximize"],
    ["Close", "hide"],
  ] as const)("%s calls the host window's %s", (label, operation) => {
    const host = fakeHost();
    renderBar();
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(host[operation]).toHaveBeenCalledTimes(1);
    const others = Object.entries(host).filter(([name]) => name !== operation);
    for (const [, fn] of others) expect(fn).not.toHaveBeenCalled();
  });

  // The bar's own background: its edges and the space between the groups.
  const backgrounds = [
    ["the bar", () => screen.getByRole("banner")],
    ["the space between the groups", () => screen.getByRole("banner").querySelector<HTMLElement>(":scope > div[data-drag-region]")!],
  ] as const;

  it.each(backgrounds)("a press that moves on %s drags the window, once", (_name, surface) => {
    const host = fakeHost();
    renderBar();
    const bar = surface();
    fireEvent.mouseDown(bar, { button: 0, buttons: 1, detail: 1, clientX: 300, clientY: 10 });
    fireEvent.mouseMove(bar, { buttons: 1, clientX: 301, clientY: 10 });
    expect(host.startDragging).not.toHaveBeenCalled();
    fireEvent.mouseMove(bar, { buttons: 1, clientX: 310, clientY: 12 });
    fireEvent.mouseMove(bar, { buttons: 1, clientX: 330, clientY: 12 });
    expect(host.startDragging).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the logo", () => screen.getByRole("img", { name: "Orvantide" })],
    ["the page title", () => document.querySelector<HTMLElement>("[data-page-title]")!],
    ["the words of the page title", () => document.querySelector<HTMLElement>("[data-page-title] > span")!],
    ["a window button", () => screen.getByRole("button", { name: "Minimize" })],
  ])("pressing and moving on %s does not drag", (_name, target) => {
    const host = fakeHost();
    renderBar();
    fireEvent.mouseDown(target(), { button: 0, buttons: 1, detail: 1, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(target(), { buttons: 1, clientX: 60, clientY: 10 });
    fireEvent.doubleClick(target(), { button: 0 });
    expect(host.startDragging).not.toHaveBeenCalled();
    expect(host.toggleMaximize).not.toHaveBeenCalled();
  });

  it("a right press, or a move after the button was let go, does not drag", () => {
    const host = fakeHost();
    renderBar();
    const bar = screen.getByRole("banner");
    fireEvent.mouseDown(bar, { button: 2, buttons: 2, detail: 1, clientX: 300, clientY: 10 });
    fireEvent.mouseMove(bar, { buttons: 2, clientX: 340, clientY: 10 });
    fireEvent.mouseDown(bar, { button: 0, buttons: 1, detail: 1, clientX: 300, clientY: 10 });
    fireEvent.mouseUp(bar, { button: 0 });
    fireEvent.mouseMove(bar, { buttons: 0, clientX: 340, clientY: 10 });
    expect(host.startDragging).not.toHaveBeenCalled();
  });

  it.each(backgrounds)("a double-click on %s toggles maximise", (_name, surface) => {
    const host = fakeHost();
    renderBar();
    fireEvent.doubleClick(surface(), { button: 0 });
    expect(host.toggleMaximize).toHaveBeenCalledTimes(1);
    expect(host.startDragging).not.toHaveBeenCalled();
  });

  it("a host that refuses the drag does not break the bar", async () => {
    const host = fakeHost();
    host.startDragging.mockRejectedValue("no pointer press to drag the window with");
    renderBar();
    const bar = screen.getByRole("banner");
    fireEvent.mouseDown(bar, { button: 0, buttons: 1, detail: 1, clientX: 300, clientY: 10 });
    fireEvent.mouseMove(bar, { buttons: 1, clientX: 320, clientY: 10 });
    await advance(0);
    expect(screen.getByRole("banner")).toBeInTheDocument();
  });
});

describe("Ctrl+B", () => {
  it.each([
    ["Ctrl+b", true, { key: "b", ctrlKey: true }],
    ["Ctrl+Shift+B", true, { key: "B", ctrlKey: true, shiftKey: true }],
    ["Meta+b", true, { key: "b", metaKey: true }],
    ["b alone", false, { key: "b" }],
    ["Alt+b", false, { key: "b", altKey: true }],
    ["Ctrl+n", false, { key: "n", ctrlKey: true }],
  ])("%s toggles the sidebar: %s", (_name, toggles, keys) => {
    renderBar();
    const event = new KeyboardEvent("keydown", { ...keys, bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(event));
    expect(screen.getByTestId("sidebar")).toHaveTextContent(toggles ? "collapsed" : "expanded");
    expect(event.defaultPrevented).toBe(toggles);
  });

  it("stops listening when the bar goes away", () => {
    const { unmount } = renderBar();
    unmount();
    const event = new KeyboardEvent("keydown", { key: "b", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });
});

describe("cache button", () => {
  it.each([
    [true, true, 5000, "Locked during AI generation"],
    [false, true, 5000, "Locked during initialization"],
    [false, false, 7001, "Cooldown active (8s)"],
    [false, false, 7000, "Cooldown active (7s)"],
    [false, false, 1, "Cooldown active (1s)"],
    [false, false, 0, "Clear market data cache"],
  ])("generating %s, initialising %s, %i ms left: %s", (isGenerating, isInitializing, remainingMs, text) => {
    expect(cacheButtonTooltip({ isGenerating, isInitializing, remainingMs })).toBe(text);
  });

  it("is locked while the market data initialises", () => {
    renderBar({ market: { ...MARKET_READY, isInitializing: true } });
    expect(cacheButton()).toBeDisabled();
    expect(tooltipOf(cacheButton())).toBe("Locked during initialization");
  });

  it("after a clearing 3 s ago counts the cooldown down to 1 s, then opens again", async () => {
    sessionStorage.setItem("last_refresh_time", String(NOW - 3000));
    renderBar();
    expect(cacheButton()).toBeDisabled();
    expect(tooltipOf(cacheButton())).toBe("Cooldown active (7s)");
    const seen: string[] = [];
    for (let i = 0; i < 7; i++) {
      seen.push(tooltipOf(cacheButton())!);
      await advance(1000);
    }
    expect(seen).toEqual([7, 6, 5, 4, 3, 2, 1].map((s) => `Cooldown active (${s}s)`));
    expect(cacheButton()).toBeEnabled();
    expect(tooltipOf(cacheButton())).toBe("Clear market data cache");
  });

  it.each([
    ["nothing stored", null],
    ["text that is no time", "soon"],
    ["a clearing long ago", String(NOW - 60_000)],
  ])("is open with %s, and an idle bar stops reading the cooldown", async (_name, stored) => {
    if (stored !== null) sessionStorage.setItem("last_refresh_time", stored);
    renderBar();
    expect(cacheButton()).toBeEnabled();
    const reads = vi.spyOn(window.sessionStorage, "getItem");
    await advance(5000);
    expect(reads.mock.calls.filter(([key]) => key === "last_refresh_time")).toEqual([]);
  });

  it("a clearing stamped in the future (clock set back) locks for at most the cooldown", async () => {
    sessionStorage.setItem("last_refresh_time", String(NOW + 3_600_000));
    renderBar();
    expect(tooltipOf(cacheButton())).toBe("Cooldown active (10s)");
  });

  it("pressing it clears the market caches and the calls store, stamps the cooldown and reloads; the reloaded bar stays locked", async () => {
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => undefined);
    for (const key of MARKET_KEYS) localStorage.setItem(key, "{}");
    localStorage.setItem("calls:v0", JSON.stringify([{ id: "call_1", symbol: "AAPL" }]));
    localStorage.setItem("orvantide_session_token", "kept");
    const { unmount } = renderBar();
    fireEvent.click(cacheButton());
    await advance(0);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(sessionStorage.getItem("last_refresh_time")).toBe(String(NOW));
    expect(MARKET_KEYS.map((key) => localStorage.getItem(key))).toEqual([null, null, null, null]);
    expect(localStorage.getItem("calls:v0")).toBeNull();
    expect(localStorage.getItem("orvantide_session_token")).toBe("kept");

    unmount();
    await advance(2000);
    renderBar();
    expect(cacheButton()).toBeDisabled();
    expect(tooltipOf(cacheButton())).toBe("Cooldown active (8s)");
  });
});

describe("clearing the caches", () => {
  it("empties the calls store when one is given, and reloads even when that fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const reload = vi.fn();
    const clearCallsLocalData = vi.fn(async () => {
      throw new Error("store busy");
    });
    localStorage.setItem("market:stocks:v1", "{}");
    await clearMarketCacheAndReload({ now: () => 42, clearCallsLocalData, reload });
    expect(clearCallsLocalData).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith("Failed clearing callsService local data", expect.any(Error));
    expect(localStorage.getItem("market:stocks:v1")).toBeNull();
    expect(sessionStorage.getItem("last_refresh_time")).toBe("42");
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("still removes the caches and reloads when session storage refuses the stamp", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(window.sessionStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const reload = vi.fn();
    localStorage.setItem("fx:rates:v1", "{}");
    await clearMarketCacheAndReload({ reload });
    expect(localStorage.getItem("fx:rates:v1")).toBeNull();
    expect(warn).toHaveBeenCalledWith("Error clearing caches", expect.any(DOMException));
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe("signal indicator", () => {
  const lit = () => document.querySelectorAll('[data-lit="true"]').length;
  const signalTooltip = () => tooltipOf(document.querySelector<HTMLElement>("[data-signal-level]")!);

  it("market data updated 20 s ago: two bars, Stale (20s ago); it ages every 5 s", async () => {
    renderBar({ market: { ...MARKET_READY, lastUpdated: NOW - 20_000 } });
    expect(lit()).toBe(2);
    expect(signalTooltip()).toBe("Stale (20s ago)");
    await advance(5000);
    expect(signalTooltip()).toBe("Stale (25s ago)");
    await advance(20_000);
    expect(lit()).toBe(1);
    expect(signalTooltip()).toBe("Delayed / Reconnecting");
  });

  it("goes dark with Offline within 5 seconds of losing the network, and comes back", async () => {
    renderBar({ market: { ...MARKET_READY, lastUpdated: NOW } });
    expect(lit()).toBe(3);
    expect(signalTooltip()).toBe("Live (0s ago)");
    const online = vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    await advance(5000);
    expect(lit()).toBe(0);
    expect(signalTooltip()).toBe("Offline");
    online.mockReturnValue(true);
    await act(async () => void window.dispatchEvent(new Event("online")));
    expect(lit()).toBe(3);
    expect(signalTooltip()).toBe("Live (5s ago)");
  });

  it("shows Initializing... with one bar while the market data loads", () => {
    renderBar({ market: { ...MARKET_READY, isInitializing: true, lastUpdated: NOW } });
    expect(lit()).toBe(1);
    expect(signalTooltip()).toBe("Initializing...");
  });
});
