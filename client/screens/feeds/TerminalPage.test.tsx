import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TERMINAL_SIGNALS_PATH, signalQueryString, terminalService, toTerminalFeed } from "../../services/terminalService";
import { installFakeBackend, type Answer } from "../../test/fakeBackend";
import { renderInFrame } from "../../test/frame";
import { TerminalPage } from "./TerminalPage";
import { confidenceText, isHighConfidence, signalType, timestampText } from "./terminalRows";
import { TERMINAL_POLL_MS } from "./useTerminalFeed";

const META = { engine_latency_ms: 42, active_scanners: 6, signals_processed_24h: 18_250 };

const signal = (overrides: Record<string, unknown> = {}) => ({
  id: "s1",
  timestamp: "2025-03-01T14:05:09Z",
  type: "ALPHA",
  stream: "neural",
  symbol: "NVDA",
  summary: "Breakout above the 20-day high",
  detail: "RSI 71, volume 2.3x",
  confidence: 0.91,
  source: { label: "SEC Form 4", url: "https://www.sec.gov/filing/1" },
  ...overrides,
});

const feedOf = (signals: unknown[], meta: unknown = META) => ({ json: { success: true, data: { signals, meta } } });

/** An answer held back until the test lets it go. */
function heldAnswer() {
  let release!: (answer: Answer) => void;
  const answer = new Promise<Answer>((resolve) => (release = resolve));
  return { answer, release };
}

const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const signalRequests = (backend: ReturnType<typeof installFakeBackend>) => backend.requestsTo(TERMINAL_SIGNALS_PATH);
const streamOf = (url: string) => new URL(url).searchParams.get("stream");

function setVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  // Back to the document's own answer.
  delete (document as unknown as Record<string, unknown>).visibilityState;
});

describe("terminal display rules", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    ["2025-03-01T00:00:00Z", "2025-03-01"],
    ["2025-03-01T00:00:00.000+02:00", "2025-03-01"],
    ["2025-03-01T14:05:09Z", "15:05:09"],
    ["2025-03-01T23:30:00Z", "00:30:00"],
    ["garbage", "—"],
    ["", "—"],
    [undefined, "—"],
  ])("timestamp %s one hour east of UTC reads %s", (timestamp, expected) => {
    process.env.TZ = "Etc/GMT-1";
    expect(timestampText(timestamp)).toBe(expected);
  });

  it.each([
    [0.91, "91%", true],
    [0.9, "90%", false],
    [0.905, "91%", true],
    [0, "0%", false],
    [1, "100%", true],
  ])("confidence %s reads %s, highlighted: %s", (confidence, text, high) => {
    expect(confidenceText(confidence)).toBe(text);
    expect(isHighConfidence(confidence)).toBe(high);
  });

  it.each([
    ["CRITICAL", "CRIT", "critical"],
    ["ALPHA", "ALPHA", "alpha"],
    ["WARNING", "WARNING", "warning"],
    ["INFO", "INFO", "plain"],
    ["alpha", "ALPHA", "alpha"],
  ])("type %s shows %s in the %s tone", (type, label, tone) => {
    expect(signalType(type)).toEqual({ label, tone });
  });
});

describe("terminalService", () => {
  it.each([
    [{}, ""],
    [{ stream: "flow" }, "stream=flow"],
    [{ stream: "", minConfidence: 0, symbols: "", limit: 0 }, ""],
    [{ limit: 20, symbols: "AAPL,MSFT", minConfidence: 0.75, stream: "neural" }, "stream=neural&minConfidence=0.75&symbols=AAPL%2CMSFT&limit=20"],
  ])("query for %j is %j, always after a question mark", async (options, query) => {
    expect(signalQueryString(options)).toBe(query);
    const backend = installFakeBackend({ [TERMINAL_SIGNALS_PATH]: feedOf([]) });
    await terminalService.getSignals(options);
    expect(backend.requests[0].url.endsWith(`${TERMINAL_SIGNALS_PATH}?${query}`)).toBe(true);
  });

  it.each<[string, unknown]>([
    ["data without meta", { success: true, data: { signals: [signal()] } }],
    ["signals that are not a list", { success: true, data: { signals: {}, meta: META } }],
    ["a bare list", [signal()]],
    ["no body", null],
  ])("gives the empty feed for %s", (_name, body) => {
    expect(toTerminalFeed(body)).toEqual({ signals: [], meta: { engine_latency_ms: 0, active_scanners: 0, signals_processed_24h: 0 } });
  });

  it("keeps what is usable of odd records and counts an unusable number as 0", () => {
    const feed = toTerminalFeed({
      data: { signals: [null, signal({ id: 7, confidence: "high", source: { url: 5 } }), "x"], meta: { engine_latency_ms: "slow" } },
    });
    expect(feed.signals).toHaveLength(1);
    expect(feed.signals[0]).toMatchObject({ id: "7", confidence: 0, source: undefined, symbol: "NVDA" });
    expect(feed.meta).toEqual({ engine_latency_ms: 0, active_scanners: 0, signals_processed_24h: 0 });
  });

  it.each<[string, Answer]>([
    ["a failing status", { status: 500, json: { success: false, error: "down" } }],
    ["a body that is not JSON", { text: "<html>" }],
    ["a network failure", { networkError: true }],
  ])("never fails to its caller: %s gives the empty feed", async (_name, answer) => {
    installFakeBackend({ [TERMINAL_SIGNALS_PATH]: answer });
    await expect(terminalService.getSignals({ stream: "all" })).resolves.toEqual(toTerminalFeed(null));
  });

  it("logs a failure as a warning", async () => {
    installFakeBackend({ [TERMINAL_SIGNALS_PATH]: { networkError: true } });
    await terminalService.getSignals();
    expect(console.warn).toHaveBeenCalledWith("[terminalService] Failed to fetch signals:", expect.any(TypeError));
  });
});

describe("TerminalPage", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  const table = () => screen.getByRole("table", { name: "Signals" });
  const row = (id: string) => table().querySelector<HTMLElement>(`[data-signal-row="${id}"]`);
  const stat = (label: string) => document.querySelector(`[data-terminal-stat="${label}"]`)!.lastElementChild!.textContent;

  it("shows the statistics and one row per signal with its columns", async () => {
    const zone = process.env.TZ;
    process.env.TZ = "UTC";
    try {
      installFakeBackend({
        [TERMINAL_SIGNALS_PATH]: feedOf([
          signal(),
          signal({ id: "s2", type: "INFO", symbol: undefined, detail: undefined, confidence: 0.9, timestamp: "2025-03-01T00:00:00Z", source: undefined }),
          signal({ id: "s3", type: "CRITICAL", source: { label: "Script", url: "javascript:alert(1)" } }),
        ]),
      });
      renderInFrame(<TerminalPage />, { path: "/terminal" });
      expect(stat("Latency")).toBe("—");
      expect(stat("24h Volume")).toBe("—");
      await advance(0);

      expect(stat("Latency")).toBe("42ms");
      expect(stat("24h Volume")).toBe("18,250");
      expect(within(table()).getAllByRole("columnheader").map((h) => h.textContent)).toEqual([
        "Timestamp",
        "Type",
        "Symbol",
        "Summary / Technical Detail",
        "Confidence",
        "Verification",
      ]);

      const first = within(row("s1")!);
      expect(first.getByText("14:05:09")).toBeInTheDocument();
      expect(first.getByRole("link", { name: "NVDA" })).toHaveAttribute("href", "/stocks/NVDA");
      expect(row("s1")!.textContent).toContain("Breakout above the 20-day high — RSI 71, volume 2.3x");
      expect(first.getByText("91%")).toHaveAttribute("data-confidence", "high");
      const source = first.getByRole("link", { name: "SEC Form 4" });
      expect(source).toHaveAttribute("href", "https://www.sec.gov/filing/1");
      expect(source).toHaveAttribute("target", "_blank");
      expect(source.getAttribute("rel")).toContain("noopener");
      expect(source.getAttribute("rel")).toContain("noreferrer");

      const second = within(row("s2")!);
      expect(second.getByText("2025-03-01")).toBeInTheDocument();
      expect(second.getByText("INFO").closest("[data-signal-type]")).toHaveAttribute("data-signal-type", "plain");
      expect(second.getByText("90%")).toHaveAttribute("data-confidence", "normal");
      expect(second.getByText("—")).toBeInTheDocument();
      expect(second.queryAllByRole("link")).toEqual([]);

      // An address outside the host's allow-list is shown, not linked.
      const third = within(row("s3")!);
      expect(third.getByText("CRIT")).toBeInTheDocument();
      expect(third.queryByRole("link", { name: "Script" })).toBeNull();
      expect(third.getByText("Script")).toBeInTheDocument();
    } finally {
      process.env.TZ = zone;
    }
  });

  it.each<[string, Answer, string]>([
    ["an empty list", feedOf([]), "42ms"],
    ["a failing endpoint", { status: 503, json: { success: false } }, "0ms"],
    ["an answer without meta", { json: { success: true, data: { signals: [signal()] } } }, "0ms"],
  ])("shows the empty feed for %s", async (_name, answer, latency) => {
    installFakeBackend({ [TERMINAL_SIGNALS_PATH]: answer });
    renderInFrame(<TerminalPage />, { path: "/terminal" });
    expect(screen.getByRole("status", { name: "Loading signals" })).toBeInTheDocument();
    await advance(0);
    expect(screen.getByText("No signals meet current criteria.")).toBeInTheDocument();
    expect(screen.queryByRole("status", { name: "Loading signals" })).toBeNull();
    expect(stat("Latency")).toBe(latency);
  });

  it("polls every 10 seconds while shown and stops when the page is left", async () => {
    const backend = installFakeBackend({ [TERMINAL_SIGNALS_PATH]: feedOf([signal()]) });
    const view = renderInFrame(<TerminalPage />, { path: "/terminal" });
    await advance(0);
    expect(signalRequests(backend)).toHaveLength(1);
    await advance(TERMINAL_POLL_MS - 1);
    expect(signalRequests(backend)).toHaveLength(1);
    await advance(1);
    expect(signalRequests(backend)).toHaveLength(2);
    await advance(TERMINAL_POLL_MS * 3);
    expect(signalRequests(backend)).toHaveLength(5);
    // Polls do not bring the loading state back.
    expect(screen.queryByRole("status", { name: "Loading signals" })).toBeNull();

    view.unmount();
    await advance(TERMINAL_POLL_MS * 5);
    expect(signalRequests(backend)).toHaveLength(5);
  });

  it("asks nothing while a request still runs, keeping the rhythm when answers are slow", async () => {
    const slow = heldAnswer();
    let calls = 0;
    const backend = installFakeBackend({
      [TERMINAL_SIGNALS_PATH]: () => (++calls === 2 ? slow.answer : feedOf([signal({ id: `s${calls}` })])),
    });
    renderInFrame(<TerminalPage />, { path: "/terminal" });
    await advance(0);
    await advance(TERMINAL_POLL_MS); // the second request starts and hangs
    await advance(TERMINAL_POLL_MS * 3);
    expect(signalRequests(backend)).toHaveLength(2);

    slow.release(feedOf([signal({ id: "late" })]));
    await advance(0);
    expect(row("late")).not.toBeNull();
    await advance(TERMINAL_POLL_MS);
    expect(signalRequests(backend)).toHaveLength(3);
  });

  it("asks nothing while the window is hidden and fetches at once on its return", async () => {
    const backend = installFakeBackend({ [TERMINAL_SIGNALS_PATH]: feedOf([signal()]) });
    renderInFrame(<TerminalPage />, { path: "/terminal" });
    await advance(0);
    setVisibility("hidden");
    await advance(TERMINAL_POLL_MS * 6);
    expect(signalRequests(backend)).toHaveLength(1);

    setVisibility("visible");
    await advance(0);
    expect(signalRequests(backend)).toHaveLength(2);
    await advance(TERMINAL_POLL_MS);
    expect(signalRequests(backend)).toHaveLength(3);
  });

  it("switching the stream shows the spinner, asks for the new stream and drops the old stream's late answer", async () => {
    const globalAnswer = heldAnswer();
    const backend = installFakeBackend({
      [TERMINAL_SIGNALS_PATH]: (request) =>
        streamOf(request.url) === "all" ? globalAnswer.answer : feedOf([signal({ id: "flow-1", summary: "Block trade" })]),
    });
    renderInFrame(<TerminalPage />, { path: "/terminal" });
    await advance(0);
    expect(streamOf(signalRequests(backend)[0].url)).toBe("all");

    fireEvent.click(screen.getByRole("tab", { name: "Flow" }));
    expect(screen.getByRole("tab", { name: "Flow" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("status", { name: "Loading signals" })).toBeInTheDocument();
    await advance(0);
    expect(streamOf(signalRequests(backend)[1].url)).toBe("flow");
    expect(row("flow-1")).not.toBeNull();

    globalAnswer.release(feedOf([signal({ id: "global-late" })]));
    await advance(0);
    expect(row("global-late")).toBeNull();
    expect(row("flow-1")).not.toBeNull();

    // Only the chosen stream is polled from now on.
    await advance(TERMINAL_POLL_MS);
    expect(signalRequests(backend).slice(2).map((r) => streamOf(r.url))).toEqual(["flow"]);
  });

  it("keeps the table as it is when an answer repeats the feed shown", async () => {
    installFakeBackend({ [TERMINAL_SIGNALS_PATH]: feedOf([signal()]) });
    renderInFrame(<TerminalPage />, { path: "/terminal" });
    await advance(0);
    const before = row("s1");
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(table(), { subtree: true, childList: true, characterData: true, attributes: true });
    await advance(TERMINAL_POLL_MS * 3);
    observer.disconnect();
    expect(changes).toEqual([]);
    expect(row("s1")).toBe(before);
  });
});
