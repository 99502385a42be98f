import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { callsService } from "../../services/callsService";
import { skipMotionAnimations } from "../../test/frame";
import { PortfolioOptimizationPage } from "./PortfolioOptimizationPage";
import { onlyRequest, renderTool, seedCalls, settle } from "./testKit";

const ENDPOINT = "/api/ai/portfolio-optimization";

skipMotionAnimations();
beforeEach(() => {
  vi.useFakeTimers();
  callsService.hydrateFromStorage();
});

const tickers = () => screen.getByLabelText("Ticker Symbols (from Portfolio)");
const weights = () => screen.getByLabelText("Current Weights (%) (from Portfolio)");
const optimize = () => screen.getByRole("button", { name: /^Optimiz/ });

async function renderPage(answer: object = { json: {} }) {
  const view = renderTool(<PortfolioOptimizationPage />, { path: "/ai/portfolio", routes: { [ENDPOINT]: answer } });
  await settle();
  return view;
}

describe("PortfolioOptimizationPage", () => {
  it("fills the holdings from the active calls, sends them with their weights and shows the optimum", async () => {
    seedCalls([
      { symbol: "AAPL", entryPrice: 200, quantity: 5 },
      { symbol: "NVDA", entryPrice: 300, quantity: 10 },
      { symbol: "TSLA", entryPrice: 100, quantity: 3, status: "CLOSED" },
    ]);
    const { fake } = await renderPage({
      json: {
        success: true,
        cached: false,
        generatedAt: "2025-06-02T15:30:00Z",
        data: {
          expectedReturn: 12.345,
          expectedVolatility: 18.5,
          sharpeRatio: 0.9123,
          diversificationScore: 67.6,
          optimalWeights: [
            { ticker: "NVDA", weight: 61.4 },
            { ticker: "AAPL", weight: 38.6 },
          ],
          explanation: "Tilts towards the higher Sharpe ratio.",
        },
      },
    });
    expect(tickers()).toHaveValue("NVDA, AAPL");
    expect(weights()).toHaveValue("75.0, 25.0");
    expect(tickers()).toHaveAttribute("readonly");
    expect(screen.getByText("Portfolio Auto-Loaded: 2 active position(s) from your portfolio")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Min Volatility" }));
    fireEvent.click(screen.getByRole("button", { name: "High" }));
    fireEvent.click(optimize());
    await settle();
    expect(onlyRequest(fake, ENDPOINT).body).toEqual({ holdings: ["NVDA", "AAPL"], weights: [75, 25], riskLevel: "High", optGoal: "Min Volatility" });

    expect(screen.getByRole("heading", { name: "Optimization Results" })).toBeInTheDocument();
    const stat = (label: string) => document.querySelector(`[data-stat="${label}"] p:last-child`);
    expect(stat("Expected Return")).toHaveTextContent("12.35%");
    expect(stat("Expected Return")).toHaveClass("text-rise");
    expect(stat("Expected Volatility")).toHaveTextContent("18.50%");
    expect(stat("Sharpe Ratio")).toHaveTextContent("0.91");
    expect(stat("Diversification Score")).toHaveTextContent("68/100");
    expect([...document.querySelectorAll("[data-weight-row]")].map((r) => r.textContent)).toEqual(["NVDA61.4%", "AAPL38.6%"]);
    expect(screen.getByText("Tilts towards the higher Sharpe ratio.")).toBeInTheDocument();
    expect(screen.getByText("For educational purposes only. Not financial advice.")).toBeInTheDocument();
  });

  it("accepts three positions of equal value, whose weights the page rounds to 33.3 each", async () => {
    seedCalls([
      { symbol: "A", entryPrice: 100, quantity: 1 },
      { symbol: "B", entryPrice: 50, quantity: 2 },
      { symbol: "C", entryPrice: 25, quantity: 4 },
    ]);
    await renderPage();
    expect(weights()).toHaveValue("33.3, 33.3, 33.3");
    expect(optimize()).toBeEnabled();
  });

  it("without active positions shows empty fields and cannot run", async () => {
    await renderPage();
    expect(tickers()).toHaveValue("");
    expect(tickers()).toHaveAttribute("placeholder", "No active positions");
    expect(screen.queryByText(/Portfolio Auto-Loaded/)).toBeNull();
    expect(optimize()).toBeDisabled();
  });

  it("Reset empties the fields and restores the choices", async () => {
    seedCalls([{ symbol: "AAPL", entryPrice: 200, quantity: 5 }]);
    await renderPage();
    expect(weights()).toHaveValue("100.0");
    fireEvent.click(screen.getByRole("button", { name: "Low" }));
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    await settle();
    expect(tickers()).toHaveValue("");
    expect(weights()).toHaveValue("");
    expect(screen.getByRole("button", { name: "Medium" })).toHaveAttribute("aria-pressed", "true");
    expect(optimize()).toBeDisabled();
  });
});
