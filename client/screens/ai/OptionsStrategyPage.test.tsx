import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { skipMotionAnimations } from "../../test/frame";
import type { Answer } from "../../test/fakeBackend";
import { OptionsStrategyPage, legLine, validateOptions } from "./OptionsStrategyPage";
import { renderTool, settle } from "./testKit";

skipMotionAnimations();
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const priceButton = () => screen.getByRole("button", { name: "Fetch current price" });

describe("OptionsStrategyPage form", () => {
  it.each([
    ["", "", { symbol: "Symbol is required", price: "Valid price is required" }],
    ["AAPL", "abc", { price: "Valid price is required" }],
    ["AAPL", "  ", { price: "Valid price is required" }],
    [" ", "12", { symbol: "Symbol is required" }],
    ["AAPL", "189.5", {}],
  ])("validates %j at price %j", (symbol, price, expected) => expect(validateOptions(symbol, price)).toEqual(expected));

  it.each<[string, Answer, { price: string; message: string | null }]>([
    ["a bare list", { json: [{ symbol: "AAPL", price: 189.5 }] }, { price: "189.5", message: null }],
    ["an empty list", { json: [] }, { price: "", message: "Price not found" }],
    ["an envelope", { json: { success: true, data: [{ price: 189.5 }] } }, { price: "", message: "Price not found" }],
    ["a 404", { status: 404, json: { error: "unknown" } }, { price: "", message: "Error fetching price" }],
    ["a network failure", { networkError: true }, { price: "", message: "Error fetching price" }],
  ])("fetches the price from %s", async (_name, answer, expected) => {
    const { fake } = renderTool(<OptionsStrategyPage />, { path: "/ai/options", currency: "INR", routes: { "/api/market/stocks/AAPL": answer } });
    expect(priceButton()).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Symbol"), { target: { value: "aapl" } });
    // The button carries the display currency's sign; the price is entered as received, unconverted.
    expect(priceButton()).toHaveTextContent("₹");
    fireEvent.click(priceButton());
    expect(priceButton()).toHaveTextContent("...");
    await settle();
    expect(fake.requestsTo("/api/market/stocks/AAPL")).toHaveLength(1);
    expect(screen.getByLabelText("Current Price")).toHaveValue(expected.price === "" ? null : Number(expected.price));
    const message = document.querySelector("[data-field-message]");
    expect(message?.textContent ?? null).toBe(expected.message);
  });
});

describe("OptionsStrategyPage result", () => {
  it("writes a leg as action, quantity, strike, type, expiration and premium", () => {
    expect(legLine({ action: "Buy", qty: 1, strike: 150, type: "Call", expiration: "2025-06-20", premium: 3.2 })).toBe(
      "Buy 1 150 Call (2025-06-20) for 3.2",
    );
  });

  it("shows legs, the risk profile and the Greeks with two decimals", async () => {
    renderTool(<OptionsStrategyPage />, {
      path: "/ai/options",
      routes: {
        "/api/ai/options-strategy": {
          json: {
            success: true,
            data: {
              strategyName: "Bull Call Spread",
              legs: [
                { action: "Buy", qty: 1, strike: 150, type: "Call", expiration: "2025-06-20", premium: 3.2 },
                { action: "Sell", qty: 1, strike: 160, type: "Call", expiration: "2025-06-20", premium: 1.1 },
              ],
              maxProfit: 790,
              maxLoss: "210",
              breakeven: 152.1,
              greeks: { delta: 0.314, theta: -0.0449, gamma: 0.02, vega: 0.117 },
              rationale: "Defined risk for a bullish view.",
            },
          },
        },
      },
    });
    fireEvent.change(screen.getByLabelText("Symbol"), { target: { value: "aapl" } });
    fireEvent.change(screen.getByLabelText("Current Price"), { target: { value: "150" } });
    fireEvent.click(screen.getByRole("button", { name: "Build Strategy" }));
    await settle();
    expect(screen.getByText("Bull Call Spread")).toBeInTheDocument();
    expect([...document.querySelectorAll("[data-leg]")].map((l) => l.textContent)).toEqual([
      "Buy 1 150 Call (2025-06-20) for 3.2",
      "Sell 1 160 Call (2025-06-20) for 1.1",
    ]);
    const stat = (label: string) => document.querySelector(`[data-stat="${label}"]`);
    expect(stat("Max Profit")).toHaveTextContent("790");
    expect(stat("Max Loss")).toHaveTextContent("210");
    expect(stat("Breakeven")).toHaveTextContent("152.1");
    expect([stat("Delta"), stat("Theta"), stat("Gamma"), stat("Vega")].map((s) => s!.textContent)).toEqual([
      "Delta0.31",
      "Theta-0.04",
      "Gamma0.02",
      "Vega0.12",
    ]);
    expect(screen.getByText("Options trading involves significant risk. For educational purposes only.")).toBeInTheDocument();
  });
});
