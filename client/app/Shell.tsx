import { Suspense, useEffect, useState, type ReactNode } from "react";
import { TitleBar } from "../desktop/TitleBar";
import { useDeepLinkHandler } from "../desktop/useDeepLinkHandler";
import { useAppAuth } from "./auth/AuthProvider";
import { SignInScreen } from "./auth/SignInScreen";
import { useMarketData } from "./MarketDataProvider";
import { FailureBoundary, FailureNotice, lazyNamed } from "./lazyContent";
import { TerminalLoadingScreen } from "./TerminalLoadingScreen";

/** The loading face stays at least this long from the frame's first display. */
export const MINIMUM_LOADING_MS = 3000;

export type ShellFace = "loading" | "sign-in" | "app";

export interface ShellInputs {
  isLoaded: boolean;
  isSignedIn: boolean;
  /** The market data's sign-in load is running (or the session has not settled). */
  isInitializing: boolean;
  /** The minimum loading time since the frame's first display has passed. */
  minimumElapsed: boolean;
}

/**
 * Which face the window shows. A signed-in user waits for the market data and for the minimum
 * loading time; the minimum counts from the frame's first display, so a sign-in later in the run
 * waits only for the market data.
 */
export function decideFace({ isLoaded, isSignedIn, isInitializing, minimumElapsed }: ShellInputs): ShellFace {
  if (!isLoaded || (isSignedIn && (isInitializing || !minimumElapsed))) return "loading";
  return isSignedIn ? "app" : "sign-in";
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
      <TitleBar />
      {children}
    </div>
  );
}

/** The working frame's code (ticker, sidebar and what only they use) is fetched after the first paint. */
const loadWorkingFrame = () => import("./WorkingFrame");
const WorkingFrame = lazyNamed(loadWorkingFrame, "WorkingFrame");

/**
 * The frame around every page. It decides between the loading face, the sign-in screen and the
 * working application, and runs the deep-link handling for its whole life.
 */
export function Shell() {
  const { isLoaded, isSignedIn } = useAppAuth();
  const { isInitializing } = useMarketData();
  const minimumElapsed = useMinimumElapsed(MINIMUM_LOADING_MS);
  useDeepLinkHandler();
  // Fetched while the first face shows, so that the working frame is ready when it is due.
  useEffect(() => void loadWorkingFrame(), []);

  const face = decideFace({ isLoaded, isSignedIn, isInitializing, minimumElapsed });
  return (
    <Frame face={face}>
      {face === "loading" && <TerminalLoadingScreen />}
      {face === "sign-in" && <SignInScreen />}
      {face === "app" && (
        <FailureBoundary fallback={<FailureNotice title="The window could not be shown." hint="Restart Orvantide." />}>
          <Suspense fallback={<TerminalLoadingScreen />}>
            <WorkingFrame />
          </Suspense>
        </FailureBoundary>
      )}
    </Frame>
  );
}
