// The frame's providers for screen tests, in the application's order. The session and the market
// data state can be the real providers or fixed values; theme, sidebar, currency and the generation
// lock are always the real ones. `fetch` must be faked by the test (the currency provider asks for
// FX rates once per page).
import { fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { afterAll, beforeAll } from "vitest";
import { AIGenerationProvider, useAIGeneration } from "../app/AIGenerationProvider";
import { AuthContext, AuthProvider, type AppAuth } from "../app/auth/AuthProvider";
import { CurrencyProvider, resetCurrencyStartup } from "../app/CurrencyProvider";
import { MarketDataContext, MarketDataProvider, type MarketDataState } from "../app/MarketDataProvider";
import { SidebarProvider } from "../app/SidebarProvider";
import { ThemeProvider } from "../app/ThemeProvider";
import { UpdateContext, type UpdateState } from "../desktop/UpdateProvider";
import type { DesktopAuthService } from "../services/desktopAuthService";

export const SIGNED_IN: AppAuth = {
  isSignedIn: true,
  isLoaded: true,
  getToken: async () => "session",
  user: null,
  openSignIn: async () => undefined,
  signOut: async () => undefined,
};

export const SIGNED_OUT: AppAuth = { ...SIGNED_IN, isSignedIn: false, getToken: async () => null };

export const MARKET_READY: MarketDataState = { snapshot: null, lastUpdated: null, isInitializing: false };

/** An update state that has not checked and does nothing when asked. */
export const UPDATE_IDLE: UpdateState = {
  status: "idle",
  updateInfo: null,
  error: null,
  checkForUpdates: async () => undefined,
  installUpdate: async () => undefined,
  applyAndRelaunch: async () => undefined,
};

export interface FrameOptions {
  /** A fixed session state; without it the real session provider runs with `authService`. */
  auth?: AppAuth;
  authService?: DesktopAuthService;
  /** A fixed market data state; without it the real market data provider loads. */
  marketData?: MarketDataState;
  /** The update state; a fixed idle one unless given (the real provider has tests of its own). */
  update?: UpdateState;
}

/** Call before each render that should start the currency provider afresh. */
export function resetFrameProviders() {
  resetCurrencyStartup();
}

export function FrameProviders({ children, auth, authService, marketData, update = UPDATE_IDLE }: FrameOptions & { children: ReactNode }) {
  const locked = <AIGenerationProvider>{children}</AIGenerationProvider>;
  const market = marketData ? (
    <MarketDataContext.Provider value={marketData}>{locked}</MarketDataContext.Provider>
  ) : (
    <MarketDataProvider>{locked}</MarketDataProvider>
  );
  const updates = <UpdateContext.Provider value={update}>{market}</UpdateContext.Provider>;
  const session = auth ? (
    <AuthContext.Provider value={auth}>{updates}</AuthContext.Provider>
  ) : (
    <AuthProvider service={authService}>{updates}</AuthProvider>
  );
  return (
    <ThemeProvider>
      <SidebarProvider>
        <CurrencyProvider>{session}</CurrencyProvider>
      </SidebarProvider>
    </ThemeProvider>
  );
}

export interface RenderInFrameOptions {
  /** Where the memory router starts. */
  path?: string;
  auth?: AppAuth;
  marketData?: MarketDataState;
  update?: UpdateState;
}

/**
 * Renders `ui` inside the frame's providers (started afresh) and a memory router at `path`: signed
 * in with the market data ready unless told otherwise. `rerenderWith` renders the same `ui` under
 * another session state.
 */
export function renderInFrame(ui: ReactNode, { path = "/", auth = SIGNED_IN, marketData = MARKET_READY, update }: RenderInFrameOptions = {}) {
  resetFrameProviders();
  const tree = (session: AppAuth) => (
    <MemoryRouter initialEntries={[path]}>
      <FrameProviders auth={session} marketData={marketData} update={update}>
        {ui}
      </FrameProviders>
    </MemoryRouter>
  );
  const view = render(tree(auth));
  return { ...view, rerenderWith: (next: AppAuth) => view.rerender(tree(next)) };
}

/** A checkbox labelled "lock" that sets and clears the AI generation lock. */
export function LockSwitch() {
  const { isGenerating, setGenerating } = useAIGeneration();
  return <input aria-label="lock" type="checkbox" checked={isGenerating} onChange={(e) => setGenerating(e.target.checked)} />;
}

/** The tooltip text shown while the pointer rests on `element`, or null when it has none. */
export function tooltipOf(element: HTMLElement): string | null {
  const anchor = element.closest("[data-tooltip-anchor]");
  if (!anchor) return null;
  fireEvent.pointerEnter(anchor);
  const text = screen.queryByRole("tooltip")?.textContent ?? null;
  fireEvent.pointerLeave(anchor);
  return text;
}

/**
 * Turns motion's animations off for the tests of this file: happy-dom's animations reject when
 * cancelled, and what a page shows does not depend on its entrance animations.
 */
export function skipMotionAnimations() {
  beforeAll(() => {
    MotionGlobalConfig.skipAnimations = true;
  });
  afterAll(() => {
    MotionGlobalConfig.skipAnimations = false;
  });
}

/**
 * Loads the modules of the lazily loaded parts of the window (the working frame and the pages) once,
 * so that a render under fake timers finds them after a flush of pending promises, the way the
 * program finds its embedded chunks at once. For `beforeAll`.
 */
export async function loadLazyParts(): Promise<void> {
  await Promise.all([
    import("../app/WorkingFrame"),
    import("../screens/market/DashboardPage"),
    import("../screens/market/StocksPage"),
    import("../screens/ai/AIToolsPage"),
    import("../screens/ai/StockPredictionPage"),
    import("../screens/ai/PortfolioOptimizationPage"),
    import("../screens/ai/RiskAssessmentPage"),
    import("../screens/ai/PatternRecognitionPage"),
    import("../screens/ai/NewsImpactPage"),
    import("../screens/ai/MarketRegimePage"),
    import("../screens/ai/OptionsStrategyPage"),
    import("../screens/ai/SectorRotationPage"),
    import("../screens/market/ExplorePage"),
    import("../screens/market/PortfolioPage"),
    import("../screens/feeds/TerminalPage"),
    import("../screens/feeds/WhaleWatchPage"),
    import("../app/settings/SettingsPage"),
    import("../screens/market/StockDetailPage"),
    import("../screens/ai/workspace/WorkspacePage"),
  ]);
}
