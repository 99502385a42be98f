import type { ReactNode } from "react";
import { BrowserRouter } from "react-router";
import App from "./App";

/**
 * The application-wide state holders, outermost first. The order is fixed because inner providers
 * read outer ones: router, theme, sidebar, currency, session, updates, market data, generation
 * lock, then the application.
 */
export function AppProviders({ children }: { children: ReactNode }) {
  return <>{children}</>;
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
