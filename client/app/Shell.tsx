import { useEffect, useState, type ComponentType, type ReactNode } from "react";
import { TitleBar } from "../desktop/TitleBar";
import { useDeepLinkHandler } from "../desktop/useDeepLinkHandler";
import { useDiscordPresence } from "../desktop/useDiscordPresence";
import { useAppAuth } from "./auth/AuthProvider";
import { SignInScreen } from "./auth/SignInScreen";
import { useMarketData } from "./MarketDataProvider";
import { FailureNotice } from "./lazyContent";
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

type WorkingFrameCode = { state: "loading" } | { state: "ready"; WorkingFrame: ComponentType } | { state: "failed" };

/**
 * The working frame's code (ticker, sidebar and what only they use) is not in the entry chunk: it
 * is fetched once the frame's first face is painted, while that face is up, so that it is there
 * when due. Fetching and running it earlier would hold the window's first frame back.
 */
function useWorkingFrameCode(): WorkingFrameCode {
  const [code, setCode] = useState<WorkingFrameCode>({ state: "loading" });
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const load = () =>
      import("./WorkingFrame").then(
        ({ WorkingFrame }) => live && setCode({ state: "ready", WorkingFrame }),
        (failure: unknown) => {
          console.error("[Frame] Failed to load the working frame:", failure);
          if (live) setCode({ state: "failed" });
        },
      );
    // The task after the next frame: the first face is on the screen by then.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => void load(), 0);
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return code;
}

/**
 * The frame around every page. It decides between the loading face, the sign-in screen and the
 * working application, and runs the deep-link handling and the Discord presence per route for its
 * whole life.
 */
export function Shell() {
  const { isLoaded, isSignedIn } = useAppAuth();
  const { isInitializing } = useMarketData();
  const minimumElapsed = useMinimumElapsed(MINIMUM_LOADING_MS);
  useDeepLinkHandler();
  useDiscordPresence();
  const workingFrame = useWorkingFrameCode();

  const decided = decideFace({ isLoaded, isSignedIn, isInitializing, minimumElapsed });
  // The loading face also covers the moment the working frame's code may still be on its way.
  const face = decided === "app" && workingFrame.state === "loading" ? "loading" : decided;
  return (
    <Frame face={face}>
      {face === "loading" && <TerminalLoadingScreen />}
      {face === "sign-in" && <SignInScreen />}
      {face === "app" &&
        (workingFrame.state === "ready" ? (
          <workingFrame.WorkingFrame />
        ) : (
          <FailureNotice title="The window could not be shown." hint="Restart Orvantide." />
        ))}
    </Frame>
  );
}
