// The frame's providers for screen tests, in the application's order. The session and the market
// data state can be the real providers or fixed values; theme, sidebar, currency and the generation
// lock are always the real ones. `fetch` must be faked by the test (the currency provider asks for
// FX rates once per page).
import type { ReactNode } from "react";
import { AIGenerationProvider } from "../app/AIGenerationProvider";
import { AuthContext, AuthProvider, type AppAuth } from "../app/auth/AuthProvider";
import { CurrencyProvider, resetCurrencyStartup } from "../app/CurrencyProvider";
import { MarketDataContext, MarketDataProvider, type MarketDataState } from "../app/MarketDataProvider";
import { SidebarProvider } from "../app/SidebarProvider";
import { ThemeProvider } from "../app/ThemeProvider";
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

export interface FrameOptions {
  /** A fixed session state; without it the real session provider runs with `authService`. */
  auth?: AppAuth;
  authService?: DesktopAuthService;
  /** A fixed market data state; without it the real market data provider loads. */
  marketData?: MarketDataState;
}

/** Call before each render that should start the currency provider afresh. */
export function resetFrameProviders() {
  resetCurrencyStartup();
}

export function FrameProviders({ children, auth, authService, marketData }: FrameOptions & { children: ReactNode }) {
  const locked = <AIGenerationProvider>{children}</AIGenerationProvider>;
  const market = marketData ? (
    <MarketDataContext.Provider value={marketData}>{locked}</MarketDataContext.Provider>
  ) : (
    <MarketDataProvider>{locked}</MarketDataProvider>
  );
  const session = auth ? (
    <AuthContext.Provider value={auth}>{market}</AuthContext.Provider>
  ) : (
    <AuthProvider service={authService}>{market}</AuthProvider>
  );
  return (
    <ThemeProvider>
      <SidebarProvider>
        <CurrencyProvider>{session}</CurrencyProvider>
      </SidebarProvider>
    </ThemeProvider>
  );
}
