import type { ReactNode } from "react";
import { BrowserRouter } from "react-router";
import App from "./App";
import { UpdateProvider } from "../desktop/UpdateProvider";
import { AIGenerationProvider } from "./AIGenerationProvider";
import { AuthProvider } from "./auth/AuthProvider";
import { CurrencyProvider } from "./CurrencyProvider";
import { MarketDataProvider } from "./MarketDataProvider";
import { SidebarProvider } from "./SidebarProvider";
import { ThemeProvider } from "./ThemeProvider";

/**
 * The application-wide state holders, outermost first. The order is fixed because inner providers
 * read outer ones: router, theme, sidebar, currency, session, updates, market data, generation
 * lock, then the application. Each holder takes its place in that order when it is built.
 */
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ThemeProvider>
      <SidebarProvider>
        <CurrencyProvider>
          <AuthProvider>
            <UpdateProvider>
              <MarketDataProvider>
                <AIGenerationProvider>{children}</AIGenerationProvider>
              </MarketDataProvider>
            </UpdateProvider>
          </AuthProvider>
        </CurrencyProvider>
      </SidebarProvider>
    </ThemeProvider>
  );
}

export function AppRoot() {
  return (
    <BrowserRouter>
      <AppProviders>
        <App />
      </AppProviders>
    </BrowserRouter>
  );
}
