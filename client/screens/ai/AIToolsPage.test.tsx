import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { beforeAll, describe, expect, it, vi } from "vitest";
import App from "../../app/App";
import { MINIMUM_LOADING_MS } from "../../app/Shell";
import { installFakeBackend } from "../../test/fakeBackend";
import { FrameProviders, MARKET_READY, SIGNED_IN, loadLazyParts, resetFrameProviders, skipMotionAnimations } from "../../test/frame";

beforeAll(loadLazyParts);
skipMotionAnimations();

async function openApp(path: string) {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  installFakeBackend({ "/api/market/snapshot": { json: { fx: { base: "USD", rates: { USD: 1 } } } } });
  resetFrameProviders();
  render(
    <MemoryRouter initialEntries={[path]}>
      <FrameProviders auth={SIGNED_IN} marketData={MARKET_READY}>
        <App />
      </FrameProviders>
    </MemoryRouter>,
  );
  await act(async () => vi.advanceTimersByTimeAsync(MINIMUM_LOADING_MS));
}

const TOOL_TITLES: Record<string, string> = {
  "/ai/predictor": "Stock Prediction",
  "/ai/predict": "Stock Prediction",
  "/ai/portfolio": "Portfolio Optimization",
  "/ai/risk": "Risk Assessment",
  "/ai/patterns": "Pattern Recognition",
  "/ai/news-impact": "News Impact Analysis",
  "/ai/regime": "Market Regime Detection",
  "/ai/options": "Options Strategy Builder",
  "/ai/sector-rotation": "Sector Rotation Analysis",
};

describe("Neural Bots", () => {
  it("shows the eight tools in order, and each card leads to its page", async () => {
    await openApp("/ai");
    expect(screen.getByRole("heading", { level: 1, name: "Neural Bots" })).toBeInTheDocument();
    expect(document.getElementById("induction-ai-suite")).not.toBeNull();
    const cards = [...document.querySelectorAll<HTMLElement>("[data-tool-card]")];
    expect(cards.map((c) => c.dataset.toolCard)).toEqual([
      "predictor",
      "portfolio",
      "risk",
      "patterns",
      "news-impact",
      "regime",
      "options",
      "sector-rotation",
    ]);
    expect(cards[2]).toHaveTextContent("Risk AssessmentRisk-sizing tool for quick position sizing. Enter prices & capital, then Assess Risk.");

    fireEvent.click(cards[5]);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("heading", { level: 1, name: "Market Regime Detection" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Back to Neural Bots" }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("heading", { level: 1, name: "Neural Bots" })).toBeInTheDocument();
  });

  it.each(Object.entries(TOOL_TITLES))("%s shows %s", async (path, title) => {
    await openApp(path);
    expect(screen.getByRole("heading", { level: 1, name: title })).toBeInTheDocument();
  });
});
