// The request flow the analysis tools share, run through each of them: body, lock, failures and
// the time limit. What each page shows of a result is tested beside the page.
import { act, fireEvent, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { callsService } from "../../services/callsService";
import { skipMotionAnimations } from "../../test/frame";
import { MarketRegimePage } from "./MarketRegimePage";
import { OptionsStrategyPage } from "./OptionsStrategyPage";
import { PatternRecognitionPage } from "./PatternRecognitionPage";
import { PortfolioOptimizationPage } from "./PortfolioOptimizationPage";
import { SectorRotationPage } from "./SectorRotationPage";
import { FAILURES, errorBox, lockState, neverAnswers, onlyRequest, renderTool, seedCalls, settle } from "./testKit";
import type { Answer, RecordedRequest } from "../../test/fakeBackend";

interface Tool {
  name: string;
  /** Runs before the page renders. */
  setup?: () => void;
  page: ReactNode;
  route: string;
  endpoint: string;
  /** Fills the form so that it is valid. */
  fill: () => void;
  run: RegExp;
  body: unknown;
  resultHeading: string;
}

const typeInto = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

const TOOLS: Tool[] = [
  {
    name: "portfolio optimisation",
    setup: () =>
      seedCalls([
        { symbol: "MSFT", entryPrice: 400, quantity: 2 },
        { symbol: "AAPL", entryPrice: 200, quantity: 6 },
      ]),
    page: <PortfolioOptimizationPage />,
    route: "/ai/portfolio",
    endpoint: "/api/ai/portfolio-optimization",
    fill: () => press("Max Return"),
    run: /Optimize|Optimizing/,
    body: { holdings: ["MSFT", "AAPL"], weights: [40, 60], riskLevel: "Medium", optGoal: "Max Return" },
    resultHeading: "Optimization Results",
  },
  {
    name: "market regime",
    page: <MarketRegimePage />,
    route: "/ai/regime",
    endpoint: "/api/ai/market-regime",
    fill: () => press("NASDAQ"),
    run: /Detect Regime|Detecting/,
    body: { timeframe: "3M", marketIndex: "NASDAQ" },
    resultHeading: "Regime Analysis Results",
  },
  {
    name: "sector rotation",
    page: <SectorRotationPage />,
    route: "/ai/sector-rotation",
    endpoint: "/api/ai/sector-rotation",
    fill: () => {
      press("Recession");
      press("Growth");
    },
    run: /Analyze Sectors|Analyzing/,
    body: { currentSectors: [], timeframe: "1M" },
    resultHeading: "Sector Analysis Results",
  },
  {
    name: "pattern recognition",
    page: <PatternRecognitionPage />,
    route: "/ai/patterns",
    endpoint: "/api/ai/pattern-recognition",
    fill: () => {
      typeInto("Symbol", "nvda");
      press("1W");
      press("Bull Flag");
      press("Double Top");
      press("Bull Flag");
    },
    run: /Scan Patterns|Scanning/,
    body: { symbol: "NVDA", timeframe: "1W", selectedPatterns: ["Double Top"] },
    resultHeading: "Pattern Analysis Results",
  },
  {
    name: "options strategy",
    page: <OptionsStrategyPage />,
    route: "/ai/options",
    endpoint: "/api/ai/options-strategy",
    fill: () => {
      typeInto("Symbol", "aapl");
      typeInto("Current Price", "189.5");
      press("Volatile");
      press("Aggressive");
    },
    run: /Build Strategy|Building/,
    body: { symbol: "AAPL", outlook: "Volatile", impliedVol: "medium", timeframe: "1M", riskTolerance: "Aggressive" },
    resultHeading: "Recommended Strategy",
  },
];

skipMotionAnimations();

beforeEach(() => {
  vi.useFakeTimers();
  callsService.hydrateFromStorage();
});

async function start(tool: Tool, answer: Answer | ((request: RecordedRequest) => Answer | Promise<Answer>)) {
  tool.setup?.();
  const view = renderTool(tool.page, { path: tool.route, routes: { [tool.endpoint]: answer } });
  await settle();
  tool.fill();
  return view;
}

const runButton = (tool: Tool) => screen.getByRole("button", { name: tool.run });

describe.each(TOOLS)("the $name request", (tool) => {
  it("posts the form as JSON under the lock, shows the result and goes back to the form", async () => {
    let answer: (value: Answer) => void = () => undefined;
    const { fake } = await start(tool, () => new Promise<Answer>((resolve) => (answer = resolve)));
    fireEvent.click(runButton(tool));
    await settle();
    const sent = onlyRequest(fake, tool.endpoint);
    expect(sent.method).toBe("POST");
    expect(sent.headers.get("Content-Type")).toBe("application/json");
    expect(sent.body).toEqual(tool.body);
    expect(lockState()).toBe("locked");
    expect(screen.getByRole("button", { name: "Back to Neural Bots" })).toBeDisabled();

    // A second press while the first runs sends nothing more.
    const second = screen.queryByRole("button", { name: tool.run });
    if (second) fireEvent.click(second);
    expect(fake.requestsTo(tool.endpoint)).toHaveLength(1);

    await act(async () => answer({ json: { success: true, data: {}, cached: false, generatedAt: "2025-06-02T15:30:00Z" } }));
    expect(lockState()).toBe("free");
    expect(screen.getByRole("heading", { name: tool.resultHeading })).toBeInTheDocument();
    expect(screen.getByText(/^Verified Analysis • /)).toBeInTheDocument();
    // A result with none of its fields shows dashes, never "NaN" or "undefined".
    expect(document.body).not.toHaveTextContent(/NaN|undefined|Infinity/);

    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(runButton(tool)).toBeEnabled();
    expect(errorBox()).toBeNull();
  });

  it.each(FAILURES)("a $name shows API Error and leaves the form ready for another run", async ({ answer }) => {
    await start(tool, answer);
    fireEvent.click(runButton(tool));
    await settle();
    expect(errorBox()).toHaveTextContent(/^API Error$/);
    expect(lockState()).toBe("free");
    expect(runButton(tool)).toBeEnabled();
  });

  it("stops waiting after 60 seconds with the time-out text and frees the lock", async () => {
    await start(tool, neverAnswers);
    fireEvent.click(runButton(tool));
    await settle(59_999);
    expect(lockState()).toBe("locked");
    await settle(1);
    expect(errorBox()).toHaveTextContent("Request timed out. Please try again.");
    expect(lockState()).toBe("free");
    expect(runButton(tool)).toBeEnabled();
  });

  it("says so when the answer is not JSON", async () => {
    await start(tool, { text: "<html>proxy</html>" });
    fireEvent.click(runButton(tool));
    await settle();
    expect(errorBox()).toHaveTextContent("Invalid response from server");
  });
});
