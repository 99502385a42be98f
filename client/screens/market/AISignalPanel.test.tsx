import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { candlesService } from "../../services/candlesService";
import { LOCAL_KEYS } from "../../services/storage";
import type { Answer } from "../../test/fakeBackend";
import { loadLazyParts, skipMotionAnimations } from "../../test/frame";
import { renderSnapshotPng } from "./snapshotImage";
import { fullPage, HOUR, NOW, probeState, RAW_SIGNAL, renderPage, stockBackend } from "./stockPageTesting";

vi.mock("./snapshotImage", async (importActual) => ({
  ...(await importActual<typeof import("./snapshotImage")>()),
  renderSnapshotPng: vi.fn(),
}));

const LOOKUP_PATH = "/api/ai/signal/AAPL";
const PREDICTOR_PATH = "/api/ai/stock-predictor";
const stored = (signal: unknown, extra: object = {}): Answer => ({ json: { success: true, data: { signal, cached: true, ...extra } } });
const lockSwitch = () => screen.getByRole("checkbox", { name: "lock" });
const card = () => document.querySelector<HTMLElement>("[data-ai-signal-card]");
const generateButton = () => screen.findByRole("button", { name: "Generate AI Signal" });

/** Lets `steps` reveal steps of 15 ms pass (fake timers on). */
async function revealSteps(steps: number) {
  await act(() => vi.advanceTimersByTimeAsync(15 * steps));
}

let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

beforeAll(loadLazyParts);
skipMotionAnimations();

// Whole-page renders with the chart take seconds on a busy machine; the default 5 s is too tight.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  localStorage.setItem(LOCAL_KEYS.baseCurrency, "USD");
  candlesService.clearCache();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  error = vi.spyOn(console, "error").mockImplementation(() => undefined);
});

/** The request-log records written to the console at `spy`'s level with `message`. */
interface LogRecordSeen {
  scope?: string;
  message?: string;
  meta?: Record<string, unknown>;
}
const logged = (spy: ReturnType<typeof vi.spyOn>, message: string): LogRecordSeen[] =>
  (spy.mock.calls as unknown[][]).map((args) => args[0] as LogRecordSeen).filter((r) => r?.message === message);

describe("AI signal lookup", () => {
  it("shows a stored signal with its age, and asks without a price", async () => {
    const backend = stockBackend({ [LOOKUP_PATH]: stored(RAW_SIGNAL, { cachedAt: new Date(NOW - 3 * HOUR).toISOString() }) });
    renderPage();
    await fullPage();
    await waitFor(() => expect(card()).not.toBeNull());
    const signal = within(card()!);
    expect(signal.getByText("Cached · 3h ago")).toBeInTheDocument();
    expect(signal.getByText("Bullish")).toHaveAttribute("data-bias", "Bullish");
    expect(signal.getByText("High")).toBeInTheDocument();
    expect(signal.getByText("Medium")).toBeInTheDocument();
    expect([...card()!.querySelectorAll("[data-key-drivers] li")].map((li) => li.textContent)).toEqual(RAW_SIGNAL.keyFactors);
    expect([...card()!.querySelectorAll("[data-risk-flags] li")].map((li) => li.textContent)).toEqual(RAW_SIGNAL.risks);
    expect(signal.getByText("Indicative machine analysis, not financial advice")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "↺ Regenerate" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Share Snapshot" })).toBeInTheDocument();
    expect(new URL(backend.requestsTo(LOOKUP_PATH)[0].url).search).toBe("?timeframe=medium&botId=stock-predictor-v1");
  });

  it("reads a stored signal without a time as plain Cached", async () => {
    stockBackend({ [LOOKUP_PATH]: stored(RAW_SIGNAL) });
    renderPage();
    await waitFor(() => expect(card()).not.toBeNull());
    expect(card()!.querySelector("[data-cached-badge]")).toHaveTextContent(/^Cached$/);
  });

  it.each<[string, Answer]>([
    ["no stored signal", { status: 404, json: { success: false } }],
    ["a body that is not JSON", { text: "<html>oops</html>" }],
    ["a body without success", { json: { data: { signal: RAW_SIGNAL } } }],
    ["no signal in the data", { json: { success: true, data: { cached: true } } }],
    ["a signal with neither drivers nor explanation", stored({ bias: "bullish", keyFactors: ["  "], outlook: "" })],
    ["a network failure", { networkError: true }],
  ])("with %s it offers to generate one, silently", async (_name, answer) => {
    stockBackend({ [LOOKUP_PATH]: answer });
    renderPage();
    const button = await generateButton();
    expect(button).toHaveAttribute("id", "generate-ai-signal-btn");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Share Snapshot" })).not.toBeInTheDocument();
  });
});

describe("AI signal generation", () => {
  it("posts the symbol under the lock, shows the progress, then the signal", async () => {
    let answer = () => {};
    const held = new Promise<void>((resolve) => (answer = resolve));
    const backend = stockBackend({
      [PREDICTOR_PATH]: async () => {
        await held;
        return { json: { success: true, data: { signal: RAW_SIGNAL, cached: false } } };
      },
    });
    renderPage("/stocks/aapl");
    fireEvent.click(await generateButton());
    expect(await screen.findByText("Analyzing market signals…")).toBeInTheDocument();
    expect(lockSwitch()).toBeChecked();
    const [request] = backend.requestsTo(PREDICTOR_PATH);
    expect(request.method).toBe("POST");
    expect(request.body).toEqual({ symbol: "AAPL", timeframe: "medium" });
    expect(request.headers.get("Content-Type")).toBe("application/json");
    answer();
    await waitFor(() => expect(card()).not.toBeNull());
    expect(lockSwitch()).not.toBeChecked();
    expect(card()!.querySelector("[data-cached-badge]")).toBeNull();
  });

  it("takes a bare signal as the whole body", async () => {
    stockBackend({ [PREDICTOR_PATH]: { json: { ...RAW_SIGNAL, bias: "BEARISH" } } });
    renderPage();
    fireEvent.click(await generateButton());
    await waitFor(() => expect(card()).not.toBeNull());
    expect(within(card()!).getByText("Bearish")).toBeInTheDocument();
  });

  it("reports a server error, logs it, frees the lock and keeps the signal held before", async () => {
    stockBackend({
      [LOOKUP_PATH]: stored(RAW_SIGNAL),
      [PREDICTOR_PATH]: { status: 502, text: `upstream ${"x".repeat(400)}` },
    });
    renderPage();
    await waitFor(() => expect(card()).not.toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "↺ Regenerate" }));
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("AI Signal Unavailable");
    expect(alert).toHaveTextContent("AI signal unavailable");
    expect(within(alert).getByRole("button", { name: "Retry" })).toBeEnabled();
    expect(lockSwitch()).not.toBeChecked();
    // The snapshot keeps the signal it had.
    expect(screen.getByRole("button", { name: "Share Snapshot" })).toBeInTheDocument();

    const [failed] = logged(warn, "AI signal request failed");
    expect(failed.scope).toBe("StockDetail");
    expect(failed.meta).toMatchObject({ statusCode: 502 });
    expect(failed.meta!.requestId).toMatch(/^stock-detail-ai-\d+-\d+$/);
    expect(failed.meta!.body).toBe(`upstream ${"x".repeat(400)}`.slice(0, 300));
    expect(logged(error, "AI signal failed")[0].meta).toMatchObject({ requestId: failed.meta!.requestId, reason: "Server error (502)" });
  });

  it.each<[string, Answer]>([
    ["nothing usable", { json: { success: true, data: { signal: { keyFactors: [], outlook: " " } } } }],
    ["a body that is not JSON", { text: "not json" }],
    ["a network failure", { networkError: true }],
  ])("says the signal is unavailable for %s, and Retry asks again", async (_name, answer) => {
    const backend = stockBackend({ [PREDICTOR_PATH]: answer });
    renderPage();
    fireEvent.click(await generateButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("AI signal unavailable");
    backend.route(PREDICTOR_PATH, { json: { success: true, data: { signal: RAW_SIGNAL } } });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(card()).not.toBeNull());
  });

  it("gives up after 30 seconds and frees the lock", async () => {
    stockBackend({ [PREDICTOR_PATH]: () => new Promise<Answer>(() => undefined) });
    renderPage();
    const button = await generateButton();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    fireEvent.click(button);
    expect(lockSwitch()).toBeChecked();
    await act(() => vi.advanceTimersByTimeAsync(29_000));
    expect(screen.getByText("Analyzing market signals…")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    vi.useRealTimers();
    expect(await screen.findByText("Request timed out. Please try again.")).toBeInTheDocument();
    expect(lockSwitch()).not.toBeChecked();
    expect(logged(warn, "AI signal timed out")).toHaveLength(1);
  });

  it("does nothing while another AI request holds the lock", async () => {
    const backend = stockBackend();
    renderPage();
    const button = await generateButton();
    fireEvent.click(lockSwitch());
    expect(button).toBeDisabled();
    fireEvent.click(button);
    expect(backend.requestsTo(PREDICTOR_PATH)).toHaveLength(0);
  });
});

describe("AI signal card", () => {
  async function pageWithSignal(signal: unknown = RAW_SIGNAL) {
    stockBackend({ [LOOKUP_PATH]: stored(signal) });
    renderPage();
    await waitFor(() => expect(card()).not.toBeNull());
  }

  it.each([
    ["Risk Assessment", { name: "risk", state: { symbol: "AAPL", entryPrice: 191.25 } }],
    ["Stock Prediction", { name: "predict", state: { symbol: "AAPL" } }],
  ])("%s opens its tool with the stock", async (action, target) => {
    await pageWithSignal();
    await waitFor(() => expect(document.querySelector("[data-quote]")).not.toBeNull());
    fireEvent.click(screen.getByRole("button", { name: action }));
    expect(screen.getByTestId("probe")).toHaveTextContent(target.name);
    expect(probeState()).toEqual(target.state);
  });

  it("reveals the analysis two characters every 15 ms, and copies it as plain text", async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await pageWithSignal();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    fireEvent.click(screen.getByRole("button", { name: "See detailed analysis" }));
    expect(screen.queryByRole("button", { name: "Risk Assessment" })).not.toBeInTheDocument();
    const shown = () => document.querySelector("[data-explanation]")!.textContent;
    // One character, then two more every 15 ms: "## Outlook\n**" after six steps.
    expect(shown()).toBe("");
    await revealSteps(6);
    expect(shown()).toBe("Outlook\n**");
    await revealSteps(RAW_SIGNAL.outlook.length / 2);
    expect(within(document.querySelector<HTMLElement>("[data-explanation]")!).getByRole("heading", { name: "Outlook" })).toBeInTheDocument();
    expect(within(document.querySelector<HTMLElement>("[data-explanation]")!).getByRole("link", { name: "the filing" })).toHaveAttribute(
      "href",
      "https://sec.example/f",
    );

    fireEvent.click(screen.getByRole("button", { name: "Copy analysis" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(writeText).toHaveBeenCalledWith("Outlook Constructive for the weeks ahead. See the filing.");
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByRole("button", { name: "Copy analysis" })).toBeInTheDocument();
    vi.useRealTimers();
    fireEvent.click(screen.getByRole("button", { name: "Hide detailed analysis" }));
    expect(screen.getByRole("button", { name: "Risk Assessment" })).toBeInTheDocument();
  });

  it("renders no HTML of the analysis, and links only to web addresses", async () => {
    await pageWithSignal({
      keyFactors: ["x"],
      outlook: 'Text <img src="x" onerror="alert(1)"> <script>alert(2)</script> [bad](javascript:alert(3)) [good](https://ok.example)',
    });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    fireEvent.click(screen.getByRole("button", { name: "See detailed analysis" }));
    await revealSteps(80);
    vi.useRealTimers();
    const explanation = document.querySelector<HTMLElement>("[data-explanation]")!;
    expect(explanation.querySelector("img, script")).toBeNull();
    expect(within(explanation).getAllByRole("link").map((a) => a.getAttribute("href"))).toEqual(["https://ok.example/"]);
    expect(explanation).toHaveTextContent("bad");
  });

  it("fills in what a signal lacks and says when there are no drivers", async () => {
    await pageWithSignal({ outlook: "Only an outlook" });
    const signal = within(card()!);
    expect(signal.getByText("Neutral")).toBeInTheDocument();
    expect(signal.getByText("Low")).toBeInTheDocument();
    expect(signal.getByText("AI analysis pending...")).toBeInTheDocument();
    expect(card()!.querySelector("[data-risk-flags]")).toBeNull();
  });
});

describe("share snapshot", () => {
  const snapshotBackend = () =>
    stockBackend({ [LOOKUP_PATH]: stored(RAW_SIGNAL), "/api/market/candles/AAPL": { json: { s: "ok", t: [1, 2], o: [10, 10], h: [10, 12], l: [9, 10], c: [10, 12] } } });

  function fakeClipboard() {
    const write = vi.fn(async (items: { types: string[]; getType: (t: string) => Promise<Blob> }[]) => {
      await items[0].getType("image/png");
    });
    class FakeClipboardItem {
      constructor(readonly parts: Record<string, Promise<Blob>>) {}
      get types() {
        return Object.keys(this.parts);
      }
      getType(type: string) {
        return this.parts[type];
      }
    }
    vi.stubGlobal("ClipboardItem", FakeClipboardItem);
    Object.defineProperty(navigator, "clipboard", { value: { write }, configurable: true });
    return write;
  }

  it("puts the picture on the clipboard as one PNG item and says so", async () => {
    const write = fakeClipboard();
    let finish = (_blob: Blob) => {};
    vi.mocked(renderSnapshotPng).mockImplementation(() => new Promise<Blob>((resolve) => (finish = resolve)));
    snapshotBackend();
    renderPage();
    await waitFor(() => expect(document.querySelector("[data-quote]")).not.toBeNull());
    fireEvent.click(await screen.findByRole("button", { name: "Share Snapshot" }));
    expect(screen.getByRole("button", { name: "Generating..." })).toBeDisabled();
    // The clipboard write starts within the press, with the picture still to come.
    expect(write).toHaveBeenCalledTimes(1);
    expect(write.mock.calls[0][0][0].types).toEqual(["image/png"]);

    await waitFor(() => expect(renderSnapshotPng).toHaveBeenCalled());
    const [inputs, scale] = vi.mocked(renderSnapshotPng).mock.calls[0];
    expect(scale).toBeGreaterThanOrEqual(2);
    expect(inputs).toMatchObject({
      symbol: "AAPL",
      companyName: "Apple Inc.",
      formattedPrice: "$191.25",
      changePercent: 0.79,
      isPositive: true,
      rangeLabel: "1M",
      background: "#ffffff",
      textColour: "#0b0b0b",
      bias: "Bullish",
      confidence: "High",
      timeHorizon: "Medium",
      summary: RAW_SIGNAL.outlook,
      keyDrivers: RAW_SIGNAL.keyFactors,
      riskFlags: RAW_SIGNAL.risks,
    });
    expect(inputs.chartSvg).toContain('d="M 40.00,150.00 L 460.00,30.00"');
    expect(inputs.news.map((n) => n.id)).toEqual(["new", "old", "evil", "none"]);

    finish(new Blob(["png"], { type: "image/png" }));
    expect(await screen.findByText("Snapshot copied to clipboard")).toBeInTheDocument();
    expect(await screen.findByRole("button", { name: "Share Snapshot" })).toBeEnabled();
  });

  it.each([
    ["the picture fails", () => vi.mocked(renderSnapshotPng).mockRejectedValue(new Error("Failed to load generated SVG image"))],
    ["the clipboard refuses it", () => undefined],
  ])("reports one failure when %s", async (_name, arrange) => {
    const write = fakeClipboard();
    vi.mocked(renderSnapshotPng).mockResolvedValue(new Blob(["png"]));
    if (arrange() === undefined) write.mockRejectedValue(new DOMException("denied", "NotAllowedError"));
    snapshotBackend();
    renderPage();
    fireEvent.click(await screen.findByRole("button", { name: "Share Snapshot" }));
    expect(await screen.findByText("Unable to generate snapshot right now")).toBeInTheDocument();
    expect(error.mock.calls.some((args: unknown[]) => args[0] === "Snapshot generation failed" && args[1] instanceof Error)).toBe(true);
    expect(await screen.findByRole("button", { name: "Share Snapshot" })).toBeEnabled();
  });
});
