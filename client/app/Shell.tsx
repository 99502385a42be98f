import { useEffect, useState, type ReactNode } from "react";
import { Outlet } from "react-router";
import { useDeepLinkHandler } from "../desktop/useDeepLinkHandler";
import { useAppAuth } from "./auth/AuthProvider";
import { SignOutButton } from "./auth/SessionButtons";
import { SignInScreen } from "./auth/SignInScreen";
import { TerminalLoadingScreen } from "./TerminalLoadingScreen";

/** The loading face stays at least this long from the frame's first display. */
export const MINIMUM_LOADING_MS = 3000;

export type ShellFace = "loading" | "sign-in" | "app";

export function decideFace(session: { isLoaded: boolean; isSignedIn: boolean }, minimumElapsed: boolean): ShellFace {
  if (!session.isLoaded || (session.isSignedIn && !minimumElapsed)) return "loading";
  return session.isSignedIn ? "app" : "sign-in";
}

function useMinimumElapsed(ms: number): boolean {
  const [elapsed, setElapsed] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setElapsed(true), ms);
    return () => clearTimeout(timer);
  }, [ms]);
  return elapsed;
}

/** Every face fills the window and clips to rounded corners: the window itself has no frame. */
function Frame({ children, face }: { children: ReactNode; face: ShellFace }) {
  return (
    <div
      data-face={face}
      className="flex h-screen w-screen flex-col overflow-hidden rounded-[var(--radius-window)] border border-border/60 bg-background text-foreground"
    >
      {children}
    </div>
  );
}

function WorkingFrame() {
  return (
    <>
      <header className="flex h-11 shrink-0 items-center justify-between border-b border-border/70 px-4">
        <img src="/logo.png" alt="Orvantide" className="h-5 w-auto" />
        <SignOutButton>
          <button
            type="button"
            className="rounded-md border border-border px-3 py-1 text-xs text-muted-foreground transition hover:bg-accent hover:text-accent-foreground"
          >
            Sign out
          </button>
        </SignOutButton>
      </header>
      <main className="min-h-0 flex-1 overflow-y-auto">
        <Outlet />
      </main>
    </>
  );
}

/**
 * The frame around every page. It decides between the loading face, the sign-in screen and the
 * working application, and runs the deep-link handling for its whole life.
 */
export function Shell() {
  const session = useAppAuth();
  const minimumElapsed = useMinimumElapsed(MINIMUM_LOADING_MS);
  useDeepLinkHandler();

  const face = decideFace(session, minimumElapsed);
  return (
    <Frame face={face}>
      {face === "loading" && <TerminalLoadingScreen />}
      {face === "sign-in" && <SignInScreen />}
      {face === "app" && <WorkingFrame />}
    </Frame>
  );
}
