import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Answer } from "../../test/fakeBackend";
import { skipMotionAnimations } from "../../test/frame";
import { StockPredictionPage, validatePrediction } from "./StockPredictionPage";
import { FAILURES, errorBox, lockState, neverAnswers, onlyRequest, renderTool, settle, type ToolRenderOptions } from "./testKit";

const PATH = "/api/ai/stock-predictor";

skipMotionAnimations();

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

function renderPage(options: Partial<ToolRenderOptions> = {}) {
  return renderTool(<StockPredictionPage />, { path: "/ai/predict", ...options });
}

const symbolField = () => screen.getByLabelText("Symbol");
const runButton = () => screen.getByRole("button", { name: /Run Prediction|Running/ });

async function runFor(symbol: string, timeframe: "Short" | "Medium" | "Long") {
  fireEvent.change(symbolField(), { target: { value: symbol } });
  fireEvent.click(screen.getByRole("button", { name: timeframe }));
  fireEvent.click(runButton());
  await settle();
}

describe("StockPredictionPage form", () => {
  it.each([
    ["", null, { symbol: "Symbol is required", timeframe: "Timeframe is required" }],
    ["   ", "Long", { symbol: "Symbol is required" }],
    ["AAPL", null, { timeframe: "Timeframe is required" }],
    ["AAPL", "Short", {}],
  ] as const)("validates symbol %j with timeframe %j", (symbol, timeframe, expected) => {
    expect(validatePrediction(symbol, timeframe)).toEqual(expected);
  });

  it("enables the run only with a symbol and a timeframe, and upper-cases the symbol as typed", async () => {
    renderPage();
    expect(runButton()).toBeDisabled();
    fireEvent.change(symbolField(), { target: { value: "aapl" } });
    expect(symbolField()).toHaveValue("AAPL");
    expect(runButton()).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Long" }));
    expect(screen.getByRole("button", { name: "Long" })).toHaveAttribute("aria-pressed", "true");
    expect(runButton()).toBeEnabled();
    fireEvent.change(symbolField(), { target: { value: "  " } });
    expect(runButton()).toBeDisabled();
  });

  it("takes the symbol of the navigation state and shows the banner until the field differs", () => {
    renderPage({ state: { symbol: "msft" } });
    expect(symbolField()).toHaveValue("MSFT");
    expect(screen.getByText("Prefilled: MSFT")).toBeInTheDocument();
    fireEvent.change(symbolField(), { target: { value: "MSF" } });
    expect(screen.queryByText(/Prefilled/)).toBeNull();
    fireEvent.change(symbolField(), { target: { value: "MSFT" } });
    expect(screen.getByText("Prefilled: MSFT")).toBeInTheDocument();
  });

  it("Reset clears symbol, timeframe and the error", async () => {
    renderPage({ routes: { [PATH]: { status: 500, text: "" } } });
    await runFor("AAPL", "Short");
    expect(errorBox()).toHaveTextContent("Server error (500)");
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(symbolField()).toHaveValue("");
    expect(screen.getByRole("button", { name: "Short" })).toHaveAttribute("aria-pressed", "false");
    expect(errorBox()).toBeNull();
  });
});

describe("StockPredictionPage request and result", () => {
  it("sends the trimmed symbol and the timeframe in lower case, then shows the cleaned signal", async () => {
    const { fake } = renderPage({
      routes: {
        [PATH]: {
          json: {
            success: true,
            data: {
              signal: {
                bias: "Bullish",
                confidence: "High",
                keyFactors: ["  **Momentum** above its average ", 3, ""],
                risks: ["earnings next week", "  "],
                outlook_summary: "### Setup\n\n| Level | Price |\n|---|---|\n| Support | 180 |\n\n<script>alert(1)</script>",
                expectedChangePercent: "3.5%",
              },
            },
          },
        },
      },
    });
    await runFor(" aapl ", "Medium");
    const sent = onlyRequest(fake, PATH);
    expect(sent.method).toBe("POST");
    expect(sent.body).toEqual({ symbol: "AAPL", timeframe: "medium" });
    expect(sent.headers.get("Content-Type")).toBe("application/json");

    expect(screen.getByRole("heading", { name: "Prediction Results" })).toBeInTheDocument();
    const bias = document.querySelector<HTMLElement>('[data-stat="Bias"]')!;
    expect(bias).toHaveTextContent("Bullish+3.50%");
    expect(within(bias).getByText("+3.50%")).toHaveClass("text-rise");
    expect(document.querySelector('[data-stat="Confidence"]')).toHaveTextContent("High");
    const factors = screen.getByRole("region", { name: "Key Factors" });
    expect(within(factors).getAllByRole("listitem")).toHaveLength(1);
    expect(within(factors).getByText("Momentum").tagName).toBe("STRONG");
    expect(within(screen.getByRole("region", { name: "Risks" })).getByRole("listitem")).toHaveTextContent("Earnings next week");
    const outlook = screen.getByRole("region", { name: "Outlook Summary" });
    expect(within(outlook).getByRole("table")).toBeInTheDocument();
    expect(outlook.querySelector("script")).toBeNull();
    expect(outlook).not.toHaveTextContent("alert(1)");
    expect(screen.getByText("Indicative only. Not financial advice.")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(symbolField()).toHaveValue(" AAPL ");
    expect(screen.getByRole("button", { name: "Medium" })).toHaveAttribute("aria-pressed", "true");
  });

  it.each([
    [0, "0.00%", "text-rise"],
    [-1.234, "-1.23%", "text-fall"],
  ])("shows an expected change of %j as %j", async (value, text, colour) => {
    renderPage({ routes: { [PATH]: { json: { success: true, data: { signal: { expectedChangePercent: value } } } } } });
    await runFor("AAPL", "Short");
    expect(screen.getByText(text)).toHaveClass(colour);
    expect(document.querySelector('[data-stat="Bias"]')).toHaveTextContent("Neutral");
    expect(document.querySelector('[data-stat="Confidence"]')).toHaveTextContent("Medium");
    for (const name of ["Key Factors", "Risks"]) expect(screen.getByRole("region", { name })).toHaveTextContent("—");
    expect(screen.queryByRole("region", { name: "Outlook Summary" })).toBeNull();
  });

  it("holds the lock while the request runs and locks the form", async () => {
    let answer: (value: Answer) => void = () => undefined;
    renderPage({ routes: { [PATH]: () => new Promise<Answer>((resolve) => (answer = resolve)) } });
    await runFor("AAPL", "Long");
    expect(lockState()).toBe("locked");
    expect(runButton()).toHaveTextContent("Running");
    expect(runButton()).toBeDisabled();
    expect(symbolField()).toBeDisabled();
    expect(screen.getByRole("button", { name: "Reset" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Back to Neural Bots" })).toBeDisabled();
    for (const code of ["USD", "INR", "EUR", "JPY"]) expect(screen.getByRole("button", { name: code })).toBeDisabled();
    await act(async () => answer({ json: { success: true, data: { signal: { bias: "Bearish" } } } }));
    expect(lockState()).toBe("free");
    expect(screen.getByRole("button", { name: "Back to Neural Bots" })).toBeEnabled();
  });
});

describe("StockPredictionPage failures", () => {
  const expected: Record<string, string> = {
    "503 with a message": "Feed is resting",
    "503 without a message": "Market data unavailable right now.",
    "500 with plain text": "upstream exploded",
    "500 with an empty body": "Server error (500)",
  };

  it.each(FAILURES)("a $name shows its text and frees the lock", async ({ name, answer }) => {
    renderPage({ routes: { [PATH]: answer } });
    await runFor("AAPL", "Short");
    expect(errorBox()).toHaveTextContent(expected[name]);
    expect(symbolField()).toHaveValue("AAPL");
    expect(lockState()).toBe("free");
    expect(runButton()).toBeEnabled();
  });

  it.each([
    ["a JSON error body", { status: 422, json: { error: { message: "Unknown symbol ZZZZ" } } }, "Unknown symbol ZZZZ"],
    ["a JSON body without a message", { status: 502, json: { detail: "x" } }, "Server error (502)"],
    ["success false", { json: { success: false, data: { signal: {} } } }, "AI signal unavailable right now."],
    ["no signal", { json: { success: true, data: {} } }, "AI signal unavailable right now."],
    ["a body that is not JSON", { text: "<html>" }, "AI signal unavailable right now."],
    ["a network failure", { networkError: true as const }, "AI signal unavailable right now."],
  ])("%s shows %j", async (_name, answer, text) => {
    renderPage({ routes: { [PATH]: answer } });
    await runFor("AAPL", "Short");
    expect(errorBox()).toHaveTextContent(text);
    expect(lockState()).toBe("free");
  });

  it("gives up after 30 seconds and frees the lock", async () => {
    renderPage({ routes: { [PATH]: neverAnswers } });
    await runFor("AAPL", "Short");
    await settle(29_999);
    expect(lockState()).toBe("locked");
    await settle(1);
    expect(errorBox()).toHaveTextContent("Request timed out. Please try again.");
    expect(lockState()).toBe("free");
    expect(runButton()).toBeEnabled();
  });
});
