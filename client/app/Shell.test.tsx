import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { processDeepLink } from "../desktop/useDeepLinkHandler";
import { API_BASE } from "../services/config";
import { AUTH_COMPLETE_EVENT, AUTH_PATHS, DesktopAuthService } from "../services/desktopAuthService";
import { installFakeBackend } from "../test/fakeBackend";
import { FrameProviders, loadLazyParts, resetFrameProviders, skipMotionAnimations } from "../test/frame";
import { installFakeHost } from "../test/host";
import App from "./App";
import { WELCOME_DELAY_MS } from "./induction/steps";
import { decideFace, MINIMUM_LOADING_MS, type ShellFace } from "./Shell";
import { LOADING_MESSAGES } from "./TerminalLoadingScreen";

const TOKEN_KEY = "orvantide_session_token";

beforeAll(loadLazyParts);
skipMotionAnimations();

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  delete window.__orvantide_getToken;
});

function start(storedToken: string | null) {
  if (storedToken !== null) localStorage.setItem(TOKEN_KEY, storedToken);
  const service = new DesktopAuthService();
  resetFrameProviders();
  const view = render(
    <MemoryRouter initialEntries={["/"]}>
      <FrameProviders authService={service}>
        <App />
      </FrameProviders>
    </MemoryRouter>,
  );
  return { service, ...view };
}

// Testing Library's async helpers wait on real timers; with fake timers clicks are fired directly.
const click = (element: HTMLElement) => act(async () => void fireEvent.click(element));
const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const loadingFace = () => screen.queryByRole("status");
/** The page the working frame shows, by the title bar's title; null while another face is up. */
const workingFrameOn = () => (screen.queryByRole("main") ? document.querySelector("[data-page-title]")?.textContent : null);

describe("shell decision", () => {
  it.each<[string, boolean, boolean, boolean, boolean, ShellFace]>([
    // name, isLoaded, isSignedIn, isInitializing, minimumElapsed, face
    ["session not settled", false, false, true, false, "loading"],
    ["session not settled after the minimum", false, false, false, true, "loading"],
    ["signed in, data loading", true, true, true, true, "loading"],
    ["signed in, data ready, minimum not passed", true, true, false, false, "loading"],
    ["signed in, data ready, minimum passed", true, true, false, true, "app"],
    ["signed out before the minimum", true, false, false, false, "sign-in"],
    ["signed out while data is said to load", true, false, true, false, "sign-in"],
    ["signed out after the minimum", true, false, false, true, "sign-in"],
  ])("%s", (_name, isLoaded, isSignedIn, isInitializing, minimumElapsed, face) => {
    expect(decideFace({ isLoaded, isSignedIn, isInitializing, minimumElapsed })).toBe(face);
  });
});

describe("shell faces", () => {
  it("without a stored token shows the sign-in screen at once, with no session request", async () => {
    const backend = installFakeBackend();
    start(null);
    await advance(0);
    expect(screen.getByRole("button", { name: "Authenticate" })).toBeEnabled();
    expect(screen.getByRole("heading", { name: "ORVANTIDE" })).toBeInTheDocument();
    expect(screen.getByText("Intelligent Market Analysis.")).toBeInTheDocument();
    expect(screen.getByText("April 2026")).toBeInTheDocument();
    expect(screen.getByText("Windows Desktop")).toBeInTheDocument();
    // Only the display currency's FX rates are asked for at start; nothing of the session.
    expect(backend.requests.filter((r) => r.path.startsWith("/api/auth/"))).toHaveLength(0);
  });

  it("with a valid session keeps the loading face for 3 seconds even when the backend is fast", async () => {
    installFakeBackend({ [AUTH_PATHS.validate]: { json: { data: { valid: true } } } });
    start("stored-session");
    await advance(0);
    expect(loadingFace()).toHaveTextContent(LOADING_MESSAGES[0]);
    await advance(MINIMUM_LOADING_MS - 10);
    expect(loadingFace()).toBeInTheDocument();
    expect(workingFrameOn()).toBeNull();
    await advance(10);
    expect(loadingFace()).toBeNull();
    expect(workingFrameOn()).toBe("Dashboard");
  });

  it("keeps the loading face past 3 seconds while the market data loads, then shows the whole frame", async () => {
    let answerSnapshot: (r: Response) => void = () => undefined;
    installFakeBackend({
      [AUTH_PATHS.validate]: { json: { data: { valid: true } } },
      "/api/market/snapshot": () => new Promise<Response>((resolve) => (answerSnapshot = resolve)),
    });
    start("stored-session");
    await advance(MINIMUM_LOADING_MS * 2);
    expect(loadingFace()).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Minimize" })).toBeInTheDocument();

    await act(async () => answerSnapshot(Response.json({ stocks: [], fx: { base: "USD", rates: { USD: 1 } } })));
    await advance(0);
    expect(loadingFace()).toBeNull();
    expect(document.querySelector("header[data-drag-region]")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Stock ticker" })).toBeInTheDocument();
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toBeInTheDocument();
    expect(workingFrameOn()).toBe("Dashboard");
    expect(document.querySelector("[data-face]")).toHaveClass("rounded-[var(--radius-window)]", "overflow-hidden");
  });

  it("after a sign-in later in the run only the market data load holds the loading face", async () => {
    let answerSnapshot: (r: Response) => void = () => undefined;
    installFakeBackend({
      [AUTH_PATHS.exchange]: { json: { data: { sessionToken: "new-session" } } },
      "/api/market/snapshot": () => new Promise<Response>((resolve) => (answerSnapshot = resolve)),
    });
    const { service } = start(null);
    await advance(MINIMUM_LOADING_MS);
    expect(screen.getByRole("button", { name: "Authenticate" })).toBeInTheDocument();

    await act(() => processDeepLink("orvantide://auth?token=later-sign-in", service));
    expect(loadingFace()).toBeInTheDocument();
    await act(async () => answerSnapshot(Response.json({ stocks: [] })));
    await advance(0);
    expect(loadingFace()).toBeNull();
    expect(workingFrameOn()).toBe("Dashboard");
  });

  it("keeps the loading face while the validation is unanswered", async () => {
    installFakeBackend({ [AUTH_PATHS.validate]: () => new Promise<Response>(() => undefined) });
    start("stored-session");
    await advance(MINIMUM_LOADING_MS * 3);
    expect(loadingFace()).toBeInTheDocument();
  });

  it.each([
    ["401", { status: 401, json: { error: "expired" } }, null],
    ["valid false", { json: { data: { valid: false } } }, "stored-session"],
    ["backend unreachable", { networkError: true as const }, "stored-session"],
  ])("a rejected start-up check (%s) shows the sign-in screen", async (_name, answer, tokenAfter) => {
    installFakeBackend({ [AUTH_PATHS.validate]: answer });
    start("stored-session");
    await advance(0);
    expect(screen.getByRole("button", { name: "Authenticate" })).toBeInTheDocument();
    expect(localStorage.getItem(TOKEN_KEY)).toBe(tokenAfter);
  });
});

describe("signing in and out", () => {
  it("waits after Authenticate, signs in from the link, and stops waiting on auth-complete", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const backend = installFakeBackend({ [AUTH_PATHS.exchange]: { json: { data: { sessionToken: "new-session" } } } });
    const { service } = start(null);
    await advance(MINIMUM_LOADING_MS);

    await click(screen.getByRole("button", { name: "Authenticate" }));
    expect(open).toHaveBeenCalledWith(`${API_BASE}/api/auth/desktop/initiate?manual=1`, "_blank", "noopener");
    const waitingButton = screen.getByRole("button", { name: "Opening browser..." });
    expect(waitingButton).toBeDisabled();
    expect(screen.getByText("Complete sign-in in your browser, then return here")).toBeInTheDocument();

    const completed = vi.fn();
    window.addEventListener(AUTH_COMPLETE_EVENT, completed);
    await act(() => processDeepLink("orvantide://auth?token=one-time", service));
    expect(backend.requestsTo(AUTH_PATHS.exchange).map((r) => r.body)).toEqual([{ token: "one-time" }]);
    expect(workingFrameOn()).toBe("Dashboard");
    expect(localStorage.getItem(TOKEN_KEY)).toBe("new-session");
    await expect(window.__orvantide_getToken!()).resolves.toBe("new-session");

    await advance(500);
    expect(completed).toHaveBeenCalledTimes(1);
    window.removeEventListener(AUTH_COMPLETE_EVENT, completed);
  });

  it("Cancel and auth-complete both end the waiting state", async () => {
    vi.spyOn(window, "open").mockReturnValue(null);
    installFakeBackend();
    start(null);
    await advance(0);

    await click(screen.getByRole("button", { name: "Authenticate" }));
    await click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Authenticate" })).toBeEnabled();
    expect(screen.queryByText("Complete sign-in in your browser, then return here")).toBeNull();

    await click(screen.getByRole("button", { name: "Authenticate" }));
    await act(async () => window.dispatchEvent(new Event(AUTH_COMPLETE_EVENT)));
    expect(screen.getByRole("button", { name: "Authenticate" })).toBeEnabled();
  });

  it("keeps waiting when the browser cannot be opened", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    installFakeHost({ openUrl: () => Promise.reject("not allowed") });
    installFakeBackend();
    start(null);
    await advance(0);
    await click(screen.getByRole("button", { name: "Authenticate" }));
    await advance(0);
    expect(screen.getByRole("button", { name: "Opening browser..." })).toBeDisabled();
    expect(console.error).toHaveBeenCalledWith("[AuthProvider] Failed to initiate auth:", expect.any(Error));
  });

  it("signs out from Settings with the backend down: sign-in screen, token and onboarding status gone", async () => {
    installFakeBackend({
      [AUTH_PATHS.validate]: { json: { valid: true } },
      [AUTH_PATHS.signout]: { networkError: true },
      [AUTH_PATHS.exchange]: { json: { data: { sessionToken: "next-session" } } },
    });
    localStorage.setItem("orvantide:induction_status", "complete");
    const { service } = start("stored-session");
    await advance(MINIMUM_LOADING_MS + WELCOME_DELAY_MS);
    expect(screen.queryByRole("dialog", { name: "Welcome to Orvantide" })).toBeNull();

    const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
    await click(within(sidebar).getByRole("link", { name: "Settings" }));
    await advance(0);
    await click(screen.getByRole("button", { name: "Sign out" }));
    expect(screen.getByRole("button", { name: "Authenticate" })).toBeInTheDocument();
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
    expect(localStorage.getItem("orvantide:induction_status")).toBeNull();
    expect(console.error).toHaveBeenCalledWith("[DesktopAuth] Signout error:", expect.any(TypeError));

    // Whoever signs in next is greeted by the tour again, 1.5 s after the frame appears.
    await act(() => processDeepLink("orvantide://auth?token=next", service));
    await advance(0);
    expect(screen.queryByRole("main")).toBeInTheDocument();
    await advance(WELCOME_DELAY_MS - 1);
    expect(screen.queryByRole("dialog", { name: "Welcome to Orvantide" })).toBeNull();
    await advance(1);
    expect(screen.getByRole("dialog", { name: "Welcome to Orvantide" })).toBeInTheDocument();
  });

  it("removes the token source when the provider unmounts", async () => {
    installFakeBackend({ [AUTH_PATHS.validate]: { json: { valid: true } } });
    const { unmount } = start("stored-session");
    await advance(0);
    await expect(window.__orvantide_getToken!()).resolves.toBe("stored-session");
    unmount();
    expect(window.__orvantide_getToken).toBeUndefined();
  });
});
