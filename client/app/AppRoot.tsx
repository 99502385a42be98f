import type { ReactNode } from "react";
import { BrowserRouter } from "react-router";
import App from "./App";
import { AuthProvider } from "./auth/AuthProvider";

/**
 * The application-wide state holders, outermost first. The order is fixed because inner providers
 * read outer ones: router, theme, sidebar, currency, session, updates, market data, generation
 * lock, then the application. Each holder takes its place in that order when it is built.
 */
export function AppProviders({ children }: { children: ReactNode }) {
  return <AuthProvider>{children}</AuthProvider>;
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
