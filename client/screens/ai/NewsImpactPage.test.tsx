import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { skipMotionAnimations } from "../../test/frame";
import type { Answer, RecordedRequest } from "../../test/fakeBackend";
import { NewsImpactPage, newsClipboardText } from "./NewsImpactPage";
import { errorBox, lockState, neverAnswers, renderTool, settle } from "./testKit";
import type { NewsSentiment } from "./toolRequests";

skipMotionAnimations();
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const ENDPOINT = "/api/ai/news-sentiment/AAPL";

const SENTIMENT = {
  symbol: "AAPL",
  bias: "Bullish",
  confidence: "High",
  sentiment_score: 0.51,
  sentiment_thesis: "Buyers absorb the supply.",
  signals: ["Upgrades outnumber downgrades", "Services revenue beats"],
  risks: ["Tariff headlines"],
  reasoning: "**Seven** of ten headlines lean positive.",
  outlook_summary: "| Horizon | View |\n|---|---|\n| 1W | Up |",
  generatedAt: "2025-06-02T15:30:00Z",
};

type Route = (request: RecordedRequest) => Answer | Promise<Answer>;

function renderPage(routes: Record<string, Route | Answer>, state?: unknown) {
  return renderTool(<NewsImpactPage />, { path: "/ai/news-impact", routes, state });
}

const symbolField = () => screen.getByLabelText("Symbol");
const type = (value: string) => fireEvent.change(symbolField(), { target: { value } });
const lookUps = (requests: RecordedRequest[]) => requests.filter((r) => r.method === "GET" && r.path.startsWith("/api/ai/news-sentiment/"));

describe("NewsImpactPage look-up of a stored analysis", () => {
  it("looks up once typing pauses, with two characters or more, and shows a stored analysis at once", async () => {
    const { fake } = renderPage({
      "/api/ai/news-sentiment/AA": { json: { success: true, data: { sentiment: null, cached: false } } },
      [ENDPOINT]: { json: { success: true, data: { sentiment: SENTIMENT, cached: true } } },
    });
    type("a");
    await settle(1000);
    expect(lookUps(fake.requests)).toHaveLength(0);
    type("aa");
    await settle(499);
    expect(lookUps(fake.requests)).toHaveLength(0);
    await settle(1);
    expect(lookUps(fake.requests).map((r) => r.url)).toEqual([expect.stringMatching(/\/api\/ai\/news-sentiment\/AA\?timeframe=24h$/)]);
    expect(screen.getByLabelText("Symbol")).toBeInTheDocument();

    type("aap");
    await settle(200);
    type("aapl");
    await settle(500);
    // The look-up for "AAP" was dropped by the next key.
    expect(lookUps(fake.requests).map((r) => r.path)).toEqual(["/api/ai/news-sentiment/AA", ENDPOINT]);
    expect(screen.getByRole("heading", { name: "AAPL" })).toBeInTheDocument();
    expect(screen.getByText(/^Verified Analysis • /)).toBeInTheDocument();
    // A stored analysis offers no new run, only the way back to the form.
    expect(screen.queryByRole("button", { name: "New analysis" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Change symbol" }));
    expect(symbolField()).toHaveValue("AAPL");
  });

  it("asks with the chosen window and ignores a failed look-up", async () => {
    const { fake } = renderPage({ [ENDPOINT]: { status: 500, text: "" } }, { symbol: "aapl" });
    expect(symbolField()).toHaveValue("AAPL");
    await settle(500);
    fireEvent.click(screen.getByRole("button", { name: "7D" }));
    await settle(500);
    expect(lookUps(fake.requests).map((r) => new URL(r.url).search)).toEqual(["?timeframe=24h", "?timeframe=7d"]);
    expect(symbolField()).toBeInTheDocument();
  });
});

describe("NewsImpactPage analysis", () => {
  it("sends the window, shows the analysis, and copies its summary", async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { fake } = renderPage({
      [ENDPOINT]: (request) =>
        request.method === "POST" ? { json: { success: true, data: SENTIMENT } } : { json: { success: true, data: { sentiment: null } } },
    });
    type("aapl");
    fireEvent.click(screen.getByRole("button", { name: "7D" }));
    fireEvent.click(screen.getByRole("button", { name: "Analyze" }));
    await settle();
    const posted = fake.requests.filter((r) => r.method === "POST");
    expect(posted).toHaveLength(1);
    expect(posted[0].body).toEqual({ timeframe: "7d" });
    expect(posted[0].headers.get("Content-Type")).toBe("application/json");

    expect(screen.getByRole("heading", { name: "AAPL" })).toBeInTheDocument();
    expect(document.querySelector('[data-stat="Directional Bias"]')).toHaveTextContent("BullishHigh Confidence");
    expect(screen.getByText("51%")).toHaveClass("text-rise");
    expect(screen.getByText("Upgrades outnumber downgrades")).toBeInTheDocument();
    expect(screen.getByText("Tariff headlines")).toBeInTheDocument();
    expect(screen.getByText("Seven").tagName).toBe("STRONG");
    expect(screen.getByRole("table")).toBeInTheDocument();

    // The thesis types itself out at 10 ms a character.
    const thesis = document.querySelector("[data-typewriter-text]")!;
    await settle(100);
    expect(thesis.textContent!.length).toBeGreaterThan(0);
    expect(thesis.textContent!.length).toBeLessThan(SENTIMENT.sentiment_thesis.length);
    for (let i = 0; i < SENTIMENT.sentiment_thesis.length; i += 1) await settle(10);
    expect(thesis).toHaveTextContent("Buyers absorb the supply.");

    fireEvent.click(screen.getByRole("button", { name: "Copy analysis" }));
    await settle();
    expect(writeText).toHaveBeenCalledWith(
      "Stock Sentiment: AAPL (Bullish)\nThesis: Buyers absorb the supply.\n\nOutlook: | Horizon | View |\n|---|---|\n| 1W | Up |",
    );
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await settle(1999);
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await settle(1);
    expect(screen.getByRole("button", { name: "Copy analysis" })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "New analysis" }));
    expect(symbolField()).toHaveValue("AAPL");
  });

  it.each([
    [0.5, "50%", "text-fall"],
    [0.51, "51%", "text-rise"],
  ])("shows a score of %j as %j", async (score, text, colour) => {
    renderPage({ [ENDPOINT]: { json: { success: true, data: { sentiment: { ...SENTIMENT, sentiment_score: score }, cached: true } } } }, { symbol: "AAPL" });
    await settle(500);
    expect(screen.getByText(text)).toHaveClass(colour);
  });

  it.each<[string, Answer | Route, string]>([
    ["a failure with a message", { status: 404, json: { success: false, error: { message: "Unknown symbol AAPL" } } }, "Unknown symbol AAPL"],
    ["a 503 with the backend's text", { status: 503, json: { success: false, error: "No headlines in the window" } }, "No headlines in the window"],
    ["a plain-text 500", { status: 500, text: "upstream exploded" }, "News analysis unavailable right now."],
    ["an empty 500", { status: 500, text: "" }, "News analysis unavailable right now."],
    ["success without data", { json: { success: true } }, "News analysis unavailable right now."],
  ])("%s returns to the form with %j and frees the lock", async (_name, answer, text) => {
    renderPage({ [ENDPOINT]: (request) => (request.method === "POST" ? (typeof answer === "function" ? answer(request) : answer) : { status: 404 }) });
    type("aapl");
    fireEvent.click(screen.getByRole("button", { name: "Analyze" }));
    await settle();
    expect(errorBox()).toHaveTextContent(text);
    expect(symbolField()).toHaveValue("AAPL");
    expect(lockState()).toBe("free");
  });

  it("gives up after 60 seconds with the time-out text and frees the lock", async () => {
    renderPage({ [ENDPOINT]: (request) => (request.method === "POST" ? neverAnswers(request) : { status: 404 }) });
    type("aapl");
    fireEvent.click(screen.getByRole("button", { name: "Analyze" }));
    await settle(59_999);
    expect(lockState()).toBe("locked");
    await settle(1);
    expect(errorBox()).toHaveTextContent("Request timed out. Please try again.");
    expect(lockState()).toBe("free");
  });

  it("Reset during a request frees the lock at once, and the late answer is never shown", async () => {
    let answer: (value: Answer) => void = () => undefined;
    renderPage({
      [ENDPOINT]: (request) => (request.method === "POST" ? new Promise<Answer>((resolve) => (answer = resolve)) : { status: 404 }),
    });
    type("aapl");
    fireEvent.click(screen.getByRole("button", { name: "Analyze" }));
    await settle();
    expect(lockState()).toBe("locked");
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    await settle();
    expect(lockState()).toBe("free");
    expect(symbolField()).toHaveValue("");
    await act(async () => answer({ json: { success: true, data: SENTIMENT } }));
    expect(screen.queryByRole("heading", { name: "AAPL" })).toBeNull();
    expect(errorBox()).toBeNull();
  });
});

describe("newsClipboardText", () => {
  it("writes symbol, bias, thesis and outlook", () => {
    const analysis = { symbol: "MSFT", bias: "Bearish", sentiment_thesis: "T", outlook_summary: "O" } as NewsSentiment;
    expect(newsClipboardText(analysis)).toBe("Stock Sentiment: MSFT (Bearish)\nThesis: T\n\nOutlook: O");
  });
});
