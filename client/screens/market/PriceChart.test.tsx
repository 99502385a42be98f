import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { candlesService } from "../../services/candlesService";
import { LOCAL_KEYS } from "../../services/storage";
import { installFakeBackend, type Answer } from "../../test/fakeBackend";
import { renderInFrame } from "../../test/frame";
import { PriceChart } from "./PriceChart";
import type { ChartSignal } from "./priceChartModel";

const CANDLES = "/api/market/candles/AAPL";

function block(closes: number[], volumes?: number[]) {
  return { s: "ok", t: closes.map((_, i) => 1_750_000_000 + i * 86_400), o: closes, h: closes, l: closes, c: closes, ...(volumes && { v: volumes }) };
}

/** Gives the chart area a size (happy-dom lays nothing out), or none. */
function chartAreaSize(width: number, height: number) {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-chart-area") ? width : 0;
  });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-chart-area") ? height : 0;
  });
}

function renderChart(routes: Record<string, Answer>, signals: ChartSignal[] = []) {
  const backend = installFakeBackend({
    "/api/market/snapshot": { json: {} },
    "/api/market/stocks": { json: [] },
    "/api/market/stocks/AAPL": { status: 404, json: {} },
    ...routes,
  });
  renderInFrame(<PriceChart symbol="aapl" signals={signals} />);
  return backend;
}

/** The heights of the volume bars one path draws (each bar "M x,top h w V bottom h −w Z"). */
const barHeights = (path: Element) =>
  [...path.getAttribute("d")!.matchAll(/M[-\d.]+,([-\d.]+)h[-\d.]+V([-\d.]+)/g)].map((m) => Number(m[2]) - Number(m[1]));

const curve = () => document.querySelector(".recharts-area-curve");
const rangeButton = (name: string) => screen.getByRole("button", { name });

// Whole-page renders with the chart take seconds on a busy machine; the default 5 s is too tight.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => {
  localStorage.setItem(LOCAL_KEYS.baseCurrency, "USD");
  candlesService.clearCache();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("PriceChart", () => {
  it("derives the header from the range's candles when the stock list has no quote", async () => {
    chartAreaSize(0, 0);
    renderChart({ [CANDLES]: { json: block([200, 190, 210]) } });
    const quote = await waitFor(() => {
      const found = document.querySelector("[data-quote]");
      expect(found).not.toBeNull();
      return found!;
    });
    expect(quote).toHaveTextContent("$210.00");
    expect(quote.querySelector("[data-quote-change]")).toHaveTextContent("+10.00 (+5.00%)");
    expect(quote.querySelector("[data-quote-change]")).toHaveClass("text-rise");
    expect(quote).toHaveTextContent(/At Close: \d\d:\d\d/);
    // No size, no drawing.
    expect(curve()).toBeNull();
  });

  it("starts at 1M, asks once per range, and switching back to a range seen makes no request", async () => {
    chartAreaSize(800, 360);
    const backend = renderChart({ [CANDLES]: { json: block([10, 11, 12]) } });
    await waitFor(() => expect(curve()).not.toBeNull());
    expect(rangeButton("1M")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(rangeButton("MAX"));
    await waitFor(() => expect(document.querySelector('[data-chart-area][data-range="MAX"]')).not.toBeNull());
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    fireEvent.click(rangeButton("1M"));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    expect(backend.requestsTo(CANDLES).map((r) => new URL(r.url).searchParams.get("timeframe"))).toEqual(["1M", "MAX"]);
  });

  it.each([
    ["no candles", { json: { s: "no_data" } }, "No data available"],
    ["an empty body", { text: "" }, "No data available"],
  ])("covers the chart with a message for %s, keeping the candles shown before", async (_name, answer, message) => {
    chartAreaSize(800, 360);
    const backend = renderChart({ [CANDLES]: { json: block([10, 11, 12]) } });
    await waitFor(() => expect(curve()).not.toBeNull());
    backend.route(CANDLES, answer as Answer);
    fireEvent.click(rangeButton("5Y"));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(curve()).not.toBeNull();
  });

  it("draws the prev-close line and the signal levels in range, labels of close levels lifted 15 px", async () => {
    chartAreaSize(800, 360);
    renderChart({ [CANDLES]: { json: block([100, 150, 200], [10, 0, 30]) } }, [
      { status: "ACTIVE", entryPrice: 150, targetPrice: 153, stopLoss: 80 },
      { status: "CLOSED", entryPrice: 120, targetPrice: 180, stopLoss: 110 },
    ]);
    await waitFor(() => expect(curve()).not.toBeNull());
    expect(screen.getByText("Prev close: $100.00")).toBeInTheDocument();
    const labels = [...document.querySelectorAll("[data-level-label]")];
    expect(labels.map((l) => l.textContent)).toEqual(["Entry $150.00", "Target $153.00"]);
    // A label sits 4 px above its line, and 15 px more for each close level drawn before it.
    const lineY = (colour: string) => Number(document.querySelector(`.recharts-reference-line line[stroke="${colour}"][stroke-opacity="0.35"]`)!.getAttribute("y1"));
    const lift = (label: Element) => lineY(label.getAttribute("fill")!) - Number(label.getAttribute("y")) - 4;
    expect(labels.map(lift)).toEqual([0, 15]);
    // Volume bars for the two candles with volume, both rising (open = close), the taller one thrice the height.
    expect(document.querySelector('[data-volume="down"]')).toBeNull();
    const heights = barHeights(document.querySelector('[data-volume="up"]')!);
    expect(heights).toHaveLength(2);
    expect(heights[1] / heights[0]).toBeCloseTo(3, 1);
  });

  it.each([
    ["a flat series, as a red line", block([50, 50, 50]), "#dc2626"],
    ["a rise without volumes", block([40, 45, 50]), "#16a34a"],
    ["a series with gaps (a missing close, zero volumes)", { ...block([40, 41, 45]), c: [40, null, 45], v: [0, 0, 0] }, "#16a34a"],
  ])("draws %s", async (_name, answer, stroke) => {
    chartAreaSize(800, 360);
    renderChart({ [CANDLES]: { json: answer } });
    await waitFor(() => expect(curve()).not.toBeNull());
    expect(curve()).toHaveAttribute("stroke", stroke);
    expect(curve()!.getAttribute("d")).not.toMatch(/NaN/);
  });

  it("draws a long range at about a point a pixel, its header and prev-close line from every candle", async () => {
    chartAreaSize(400, 360);
    // Years of daily candles: a slow rise with a dip, first close 50, last 89.97.
    const closes = Array.from({ length: 1_200 }, (_, i) => 50 + i / 30 - (i > 400 && i < 480 ? 10 : 0));
    renderChart({ [CANDLES]: { json: block(closes, closes.map(() => 1_000)) } });
    await waitFor(() => expect(curve()).not.toBeNull());
    // 400 px less the margins and the price axis: 328 points at most, one bar each.
    const bars = [...document.querySelectorAll("[data-volume-bars] path")].flatMap(barHeights);
    expect(bars.length).toBeGreaterThan(150);
    expect(bars.length).toBeLessThanOrEqual(328);
    expect(screen.getByText("Prev close: $50.00")).toBeInTheDocument();
    expect(document.querySelector("[data-quote-change]")).toHaveTextContent("+39.97 (+79.93%)");
  });

  it("draws a single candle as its point", async () => {
    chartAreaSize(800, 360);
    renderChart({ [CANDLES]: { json: block([42]) } });
    await waitFor(() => expect(document.querySelector(".recharts-area-dots circle")).not.toBeNull());
    expect(document.querySelector(".recharts-area-dots circle")).toHaveAttribute("fill", "#dc2626");
  });

  it("follows the container's size after it settles", async () => {
    chartAreaSize(800, 360);
    renderChart({ [CANDLES]: { json: block([1, 2]) } });
    await waitFor(() => expect(document.querySelector(".recharts-surface")).toHaveAttribute("width", "800"));
    await act(async () => undefined);
  });
});
