import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Answer, RecordedRequest } from "../../test/fakeBackend";
import { skipMotionAnimations } from "../../test/frame";
import { RiskAssessmentPage } from "./RiskAssessmentPage";
import { callsService } from "../../services/callsService";
import { errorBox, lockState, neverAnswers, onlyRequest, renderTool, seedCalls, settle, type ToolRenderOptions } from "./testKit";

const ENDPOINT = "/api/ai/risk";

skipMotionAnimations();
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  callsService.hydrateFromStorage();
});

type Route = (request: RecordedRequest) => Answer | Promise<Answer>;

async function renderPage(options: Partial<ToolRenderOptions> & { answer?: Answer | Route } = {}) {
  const { answer = { json: {} }, routes = {}, ...rest } = options;
  const view = renderTool(<RiskAssessmentPage />, { path: "/ai/risk", routes: { [ENDPOINT]: answer, ...routes }, ...rest });
  await settle();
  return view;
}

const field = (label: string) => screen.getByLabelText(label);
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const assessButton = () => screen.getByRole("button", { name: /Assess Risk|Assessing/ });

function fillTrade({ symbol = "AAPL", capital = "10000", entry = "100", target = "120", stop = "90" } = {}) {
  type("Symbol", symbol);
  type("Account Capital", capital);
  type("Entry Price", entry);
  type("Target Price", target);
  type("Stop Loss", stop);
}

const ANSWER = {
  riskRewardRatio: 2,
  maxPositionSize: 20,
  capitalAtRiskPercent: 2,
  maxLossAmount: 1234.5,
  explanation: "Risking 200 of 10,000.",
};

describe("RiskAssessmentPage request", () => {
  it("sends the trade straight to the backend in the display currency and shows the figures", async () => {
    const { fake } = await renderPage({ answer: { json: ANSWER }, currency: "INR" });
    fillTrade({ symbol: "aapl" });
    press("High");
    press("Assess Risk");
    await settle();
    const sent = onlyRequest(fake, ENDPOINT);
    expect(sent.url).toBe("http://127.0.0.1:8787/api/ai/risk");
    expect(sent.body).toEqual({ symbol: "AAPL", entryPrice: 100, targetPrice: 120, stopLoss: 90, capital: 10000, riskTolerance: "high" });
    expect(sent.headers.get("Content-Type")).toBe("application/json");
    expect(sent.headers.get("Authorization")).toBe("Bearer session");
    // Kept out of the request log: no request id.
    expect(sent.headers.get("X-Request-Id")).toBeNull();

    expect(screen.getByRole("heading", { name: "Risk Analysis Results" })).toBeInTheDocument();
    const stat = (label: string) => document.querySelector(`[data-stat="${label}"]`)!.textContent;
    expect(stat("Risk / Reward Ratio")).toBe("Risk / Reward Ratio2.00");
    expect(stat("Max Position Size")).toBe("Max Position Size20.00");
    expect(stat("Capital at Risk")).toBe("Capital at Risk2.00%");
    expect(stat("Max Loss Amount")).toBe("Max Loss Amount₹1,234.5");
    expect(screen.getByText("Risking 200 of 10,000.")).toBeInTheDocument();
    press("Back");
    expect(field("Symbol")).toHaveValue("AAPL");
  });

  it("shows a dash for figures that are missing or 0, and no explanation when there is none", async () => {
    await renderPage({ answer: { json: { riskRewardRatio: 0, maxPositionSize: 12.5, capitalAtRiskPercent: Number.NaN } } });
    fillTrade();
    press("Assess Risk");
    await settle();
    expect(document.querySelector('[data-stat="Risk / Reward Ratio"]')).toHaveTextContent("—");
    expect(document.querySelector('[data-stat="Max Position Size"]')).toHaveTextContent("12.50");
    expect(document.querySelector('[data-stat="Capital at Risk"]')).toHaveTextContent("—");
    expect(document.querySelector('[data-stat="Max Loss Amount"]')).toHaveTextContent("—");
    expect(screen.queryByText("AI Explanation")).toBeNull();
  });

  it.each<[string, Answer, string]>([
    ["a 400 with an error", { status: 400, json: { error: "Bad symbol" } }, "⚠ Bad symbol"],
    ["a 422 with a message", { status: 422, json: { message: "Stop on the wrong side" } }, "⚠ Stop on the wrong side"],
    ["a 503 with an error object", { status: 503, json: { success: false, error: { message: "No history" } } }, "⚠ No history"],
    ["a 502 with an empty body", { status: 502, text: "" }, "⚠ Server error (502)"],
    ["a 500 with plain text", { status: 500, text: "upstream exploded" }, "⚠ upstream exploded"],
    ["a JSON 500 without a message", { status: 500, json: { detail: 1 } }, "⚠ Server error (500)"],
    ["an answer that is no object", { json: [1, 2] }, "⚠ Invalid response from server"],
    ["an answer that is not JSON", { text: "<html>" }, "⚠ Invalid response from server"],
    ["an answer without ratio, size or share", { json: { maxLossAmount: 200 } }, "⚠ No valid risk calculations returned"],
    ["a network failure", { networkError: true }, "⚠ Failed to fetch"],
  ])("%s shows %j and frees the lock", async (_name, answer, text) => {
    await renderPage({ answer });
    fillTrade();
    press("Assess Risk");
    await settle();
    expect(errorBox()).toHaveTextContent(text);
    expect(field("Entry Price")).toHaveValue(100);
    expect(lockState()).toBe("free");
    expect(assessButton()).toBeEnabled();
  });

  it("reads an answer wrapped in the usual envelope", async () => {
    await renderPage({ answer: { json: { success: true, data: ANSWER } } });
    fillTrade();
    press("Assess Risk");
    await settle();
    expect(document.querySelector('[data-stat="Risk / Reward Ratio"]')).toHaveTextContent("2.00");
  });

  it("gives up after 60 seconds; Reset stays usable during the request and frees the lock", async () => {
    await renderPage({ answer: neverAnswers });
    fillTrade();
    press("Assess Risk");
    await settle();
    expect(assessButton()).toHaveTextContent("Assessing");
    expect(lockState()).toBe("locked");
    await settle(60_000);
    expect(errorBox()).toHaveTextContent("⚠ Request timed out. Please try again.");
    expect(lockState()).toBe("free");

    press("Assess Risk");
    await settle();
    expect(lockState()).toBe("locked");
    expect(screen.getByRole("button", { name: "Reset" })).toBeEnabled();
    press("Reset");
    await settle();
    expect(lockState()).toBe("free");
    for (const label of ["Symbol", "Account Capital", "Entry Price", "Target Price", "Stop Loss"]) {
      expect((field(label) as HTMLInputElement).value).toBe("");
    }
    expect(screen.getByRole("button", { name: "Buy" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Medium" })).toHaveAttribute("aria-pressed", "true");
  });
});

describe("RiskAssessmentPage form", () => {
  it("enables the button by the direction rules and shows the table's messages on pressing", async () => {
    await renderPage();
    expect(assessButton()).toBeDisabled();
    fillTrade({ stop: "40" });
    // Enabled, but the stop is more than half the entry away.
    expect(assessButton()).toBeEnabled();
    press("Assess Risk");
    expect(screen.getByText("Stop loss too far (>50%)")).toBeInTheDocument();
    type("Stop Loss", "95");
    expect(screen.queryByText("Stop loss too far (>50%)")).toBeNull();

    press("Sell");
    expect(assessButton()).toBeDisabled();
    press("Hold");
    type("Target Price", "100");
    expect(assessButton()).toBeEnabled();
    press("Assess Risk");
    expect(screen.getByText("Target cannot equal entry")).toBeInTheDocument();
    type("Symbol", "ABCDEFGHIJKL");
    press("Assess Risk");
    expect(screen.getByText("Symbol too long (max 10 characters)")).toBeInTheDocument();
  });

  it("takes the symbol and the entry price of the navigation state, the price converted from dollars", async () => {
    await renderPage({ state: { symbol: "msft", entryPrice: 200 }, currency: "INR" });
    expect(field("Symbol")).toHaveValue("MSFT");
    expect(field("Entry Price")).toHaveValue(16600);
    expect(screen.getByText("Prefilled: MSFT — entry ₹16600")).toBeInTheDocument();
    type("Symbol", "MSF");
    expect(screen.queryByText(/Prefilled/)).toBeNull();
  });

  it("carries every amount over when the display currency changes", async () => {
    await renderPage({ currency: "EUR" });
    fillTrade({ capital: "5000", entry: "90", target: "108", stop: "81" });
    press("USD");
    await settle();
    expect(field("Account Capital")).toHaveValue(5555.56);
    expect(field("Entry Price")).toHaveValue(100);
    expect(field("Target Price")).toHaveValue(120);
    expect(field("Stop Loss")).toHaveValue(90);
    press("JPY");
    await settle();
    expect(field("Entry Price")).toHaveValue(15000);
    press("EUR");
    await settle();
    expect(field("Account Capital")).toHaveValue(5000);
    expect(field("Entry Price")).toHaveValue(90);
  });

  it.each<[string, Answer, string, { entry: number | null; message: string | null }]>([
    ["a dollar quote shown in rupees", { json: [{ symbol: "AAPL", price: 200, currency: "USD" }] }, "INR", { entry: 16600, message: null }],
    ["a rupee quote shown in dollars", { json: [{ symbol: "AAPL", price: 16600, currency: "inr" }] }, "USD", { entry: 200, message: null }],
    ["no such stock", { status: 404, json: { error: "unknown" } }, "USD", { entry: null, message: "Could not fetch price for symbol" }],
  ])("fills the entry from the current price: %s", async (_name, answer, currency, expected) => {
    await renderPage({ currency, routes: { "/api/market/stocks": { json: [] }, "/api/market/stocks/AAPL": answer } });
    const button = screen.getByRole("button", { name: "Use current price" });
    expect(button).toBeDisabled();
    type("Symbol", "aapl");
    await act(async () => fireEvent.click(button));
    await settle();
    expect(field("Entry Price")).toHaveValue(expected.entry);
    expect(document.querySelector("[data-field-message]")?.textContent ?? null).toBe(expected.message);
  });

  it("fills an empty capital from the portfolio's value, converted, and again once emptied", async () => {
    // 40 shares at an entry of 250 (no market price known): 10,000 dollars.
    seedCalls([{ symbol: "AAPL", entryPrice: 250, quantity: 40 }]);
    await renderPage({ currency: "INR" });
    expect(field("Account Capital")).toHaveValue(830000);
    press("USD");
    await settle();
    expect(field("Account Capital")).toHaveValue(10000);
    type("Account Capital", "2500");
    expect(field("Account Capital")).toHaveValue(2500);
    type("Account Capital", "");
    await settle();
    expect(field("Account Capital")).toHaveValue(10000);
  });

  it("leaves the capital empty without a portfolio", async () => {
    await renderPage({ currency: "INR" });
    expect(field("Account Capital")).toHaveValue(null);
  });

  it("switches the document's scrolling off while shown", async () => {
    const { unmount } = await renderPage();
    expect(document.documentElement.style.overflow).toBe("hidden");
    unmount();
    expect(document.documentElement.style.overflow).toBe("");
  });
});
