// Shared set-up of the analysis pages' screen tests: a page rendered in the frame's providers at its
// route (with a navigation state when given), the fake backend, and reading the generation lock.
import { act, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { expect, vi } from "vitest";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { callsService } from "../../services/callsService";
import { LOCAL_KEYS } from "../../services/storage";
import { installFakeBackend, type Answer, type RecordedRequest } from "../../test/fakeBackend";
import { FrameProviders, MARKET_READY, SIGNED_IN, resetFrameProviders } from "../../test/frame";

type Route = (request: RecordedRequest) => Answer | Promise<Answer>;

function LockProbe() {
  const { isGenerating } = useAIGeneration();
  return <output data-testid="lock">{isGenerating ? "locked" : "free"}</output>;
}

function WherePage() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

export interface ToolRenderOptions {
  path: string;
  state?: unknown;
  routes?: Record<string, Route | Answer>;
  /** The display currency (US dollars unless told). */
  currency?: string;
  /** FX rates the snapshot answers (units per US dollar). */
  rates?: Record<string, number>;
}

/** Renders `page` at `path` in the frame's providers, with the fake backend answering `routes`. */
export function renderTool(page: ReactNode, { path, state, routes = {}, currency = "USD", rates = { USD: 1, INR: 83, EUR: 0.9, JPY: 150 } }: ToolRenderOptions) {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  localStorage.setItem(LOCAL_KEYS.baseCurrency, currency);
  const fake = installFakeBackend({
    "/api/market/snapshot": { json: { stocks: [], fx: { base: "USD", rates } } },
    ...routes,
  });
  resetFrameProviders();
  const view = render(
    <MemoryRouter initialEntries={[{ pathname: path, state }]}>
      <FrameProviders auth={SIGNED_IN} marketData={MARKET_READY}>
        <Routes>
          <Route path={path} element={page} />
          <Route path="*" element={<WherePage />} />
        </Routes>
        <LockProbe />
      </FrameProviders>
    </MemoryRouter>,
  );
  return { ...view, fake };
}

/** Whether the generation lock is set. */
export const lockState = () => screen.getByTestId("lock").textContent;

/** The red box of the last failure. */
export const errorBox = () => screen.queryByRole("alert");

/** A route that never answers: the request stays open until the page's time limit. */
export const neverAnswers: Route = () => new Promise<Answer>(() => undefined);

/** Lets pending promises and effects settle under fake timers. */
export async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** The failures every analysis request must turn into its page's text. */
export const FAILURES: { name: string; answer: Answer }[] = [
  { name: "503 with a message", answer: { status: 503, json: { success: false, error: { message: "Feed is resting" } } } },
  { name: "503 without a message", answer: { status: 503, json: { success: false } } },
  { name: "500 with plain text", answer: { status: 500, text: "upstream exploded" } },
  { name: "500 with an empty body", answer: { status: 500, text: "" } },
];

/** The request recorded to `path`, exactly once. */
export function onlyRequest(fake: ReturnType<typeof installFakeBackend>, path: string): RecordedRequest {
  const sent = fake.requestsTo(path);
  expect(sent).toHaveLength(1);
  return sent[0];
}

/** Puts these calls in the calls store, as if the user had posted them on this machine. */
export function seedCalls(calls: { symbol: string; entryPrice: number; quantity?: number; status?: string; callType?: string }[]) {
  const records = calls.map((call, i) => ({
    id: `call-${i}`,
    callType: "BUY",
    status: "ACTIVE",
    createdAt: 1_700_000_000_000 + i,
    targetPrice: call.entryPrice * 1.1,
    stopLoss: call.entryPrice * 0.9,
    ...call,
  }));
  localStorage.setItem(LOCAL_KEYS.calls, JSON.stringify(records));
  callsService.hydrateFromStorage();
}
