import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Route, Routes, useLocation } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LOCAL_KEYS } from "../../services/storage";
import { installFakeBackend, type Answer } from "../../test/fakeBackend";
import { renderInFrame, skipMotionAnimations } from "../../test/frame";
import { DashboardPage } from "./DashboardPage";

function WherePage() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function renderDashboard(routes: Record<string, Answer | ((...a: never[]) => Answer)> = {}) {
  const fake = installFakeBackend({
    "/api/market/snapshot": { json: { fx: { base: "USD", rates: { USD: 1, INR: 80 } } } },
    "/api/market/news": { json: [] },
    ...routes,
  });
  renderInFrame(
    <Routes>
      <Route path="/dashboard" element={<DashboardPage />} />
      <Route path="*" element={<WherePage />} />
    </Routes>,
    { path: "/dashboard" },
  );
  return fake;
}

const card = (tag: string) => document.querySelector<HTMLElement>(`[data-summary-card="${tag}"]`)!;

skipMotionAnimations();

beforeEach(() => {
  localStorage.setItem(LOCAL_KEYS.baseCurrency, "USD");
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

describe("DashboardPage layout", () => {
  it("has the heading, the tour anchor and every section", async () => {
    renderDashboard();
    expect(screen.getByRole("heading", { level: 1, name: "Market Overview" })).toBeInTheDocument();
    expect(screen.getByText("Your Intelligence Hub")).toBeInTheDocument();
    expect(document.getElementById("induction-dashboard")).not.toBeNull();
    for (const name of ["Recent Developments", "Top Stocks", "Intelligence Hub", "Market Heatmap"]) {
      expect(screen.getByRole("heading", { name })).toBeInTheDocument();
    }
    await waitFor(() => expect(screen.getByText("No stocks available")).toBeInTheDocument());
  });
});

describe("summary cards", () => {
  it("fills each card from its source and leads to its page", async () => {
    renderDashboard({
      "/api/ai/signals/top": { json: { success: true, data: { symbol: "NVDA", confidence: 80 } } },
      "/api/v1/whales/stats": { json: { success: true, data: { weeklyBuyIn: 1_234_000_000 } } },
      "/api/ai/regime/latest": { json: { success: true, data: { regime: "Bull Trend", confidence: 72 } } },
      "/api/ai/macro": {
        json: {
          success: true,
          data: [
            { symbol: "US10Y", price: 4.456 },
            { symbol: "US2Y", price: "3.9" },
            { price: 1 },
            // An entry without a usable price is left out rather than read as 0.00.
            { symbol: "DE10Y", price: null },
            { symbol: "JP10Y", price: "" },
            { symbol: "UK10Y" },
            { symbol: "FR10Y", price: true },
          ],
        },
      },
    });
    await waitFor(() => expect(card("MACRO:PULSE")).toHaveTextContent(/Global Yields\s*US10Y: 4\.46 \| US2Y: 3\.90$/));
    expect(card("AI:SIGNAL")).toHaveTextContent("NVDA AI: Neutral");
    expect(card("REGIME:GPS")).toHaveTextContent("Bull Trend (72%)");
    expect(card("INST:FLOW")).toHaveTextContent("INFLOW: $1.23B");
    expect(within(card("AI:SIGNAL")).getByText("Top AI Pick")).toBeInTheDocument();

    fireEvent.click(card("REGIME:GPS"));
    expect(screen.getByTestId("where")).toHaveTextContent("/ai/regime");
  });

  it("leaves the waiting texts when sources fail, and a failure stops the rest of the sequence", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const fake = renderDashboard({
      "/api/ai/signals/top": { status: 503, json: { success: false, error: "none" } },
      "/api/v1/whales/stats": { status: 500, json: {} },
      "/api/ai/regime/latest": { networkError: true },
      "/api/ai/macro": { json: { success: true, data: [{ symbol: "US10Y", price: 4 }] } },
    });
    await waitFor(() => expect(error).toHaveBeenCalledWith("Dashboard: failed to fetch module summaries", expect.anything()));
    expect(fake.requestsTo("/api/ai/macro")).toHaveLength(0);
    expect(card("AI:SIGNAL")).toHaveTextContent("Awaiting packet...");
    expect(card("REGIME:GPS")).toHaveTextContent("Identifying regime...");
    expect(card("INST:FLOW")).toHaveTextContent("TRACKING");
    expect(card("MACRO:PULSE")).toHaveTextContent("Awaiting Macro data...");
    fireEvent.click(card("INST:FLOW"));
    expect(screen.getByTestId("where")).toHaveTextContent("/whales");
  });

  it("shows the waiting text for a macro answer that is not a list", async () => {
    const fake = renderDashboard({ "/api/ai/macro": { json: { success: true, data: { US10Y: 4 } } } });
    await waitFor(() => expect(fake.requestsTo("/api/ai/macro")).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(card("MACRO:PULSE")).toHaveTextContent("Awaiting Macro data...");
    fireEvent.click(card("MACRO:PULSE"));
    expect(screen.getByTestId("where")).toHaveTextContent("/terminal");
  });
});

describe("top stocks", () => {
  const candles = (closes: number[]) => ({ json: { s: "ok", t: closes.map((_, i) => 1_700_000_000 + i * 86_400), o: closes, h: closes, l: closes, c: closes } });

  it("shows the first four stocks with direction, move and change, and sparklines from the month's candles", async () => {
    const fake = renderDashboard({
      "/api/market/stocks": {
        json: [
          { symbol: "FLAT", name: "Flat Co", price: 10, percentChange: 0, change: 0 },
          { symbol: "DOWN", price: 20.5, percentChange: -2.345, change: -0.48 },
          { symbol: "NOPRICE", name: "No Price", price: "n/a", change: 1.5 },
          { symbol: "UP", name: "Up Inc", price: 30, percentChange: 1.5 },
          { symbol: "FIFTH", name: "Not Shown", price: 1 },
        ],
      },
      "/api/market/candles/FLAT": candles([1, 2, 3]),
    });
    await waitFor(() => expect(document.querySelectorAll("[data-top-stock]")).toHaveLength(4));
    const flat = within(document.querySelector<HTMLElement>('[data-top-stock="FLAT"]')!);
    expect(flat.getByText("↗").closest(".text-rise")).not.toBeNull();
    expect(flat.getByText("$10.00")).toBeInTheDocument();
    expect(flat.getByText(/0\.00%/)).toBeInTheDocument();
    expect(flat.getByText("+0.00")).toBeInTheDocument();

    const down = within(document.querySelector<HTMLElement>('[data-top-stock="DOWN"]')!);
    expect(down.getByText("DOWN")).toBeInTheDocument();
    expect(down.getByText("↘").closest(".text-fall")).not.toBeNull();
    expect(down.getByText(/2\.35%/)).toBeInTheDocument();
    expect(down.getByText("-0.48")).toBeInTheDocument();

    const noPrice = within(document.querySelector<HTMLElement>('[data-top-stock="NOPRICE"]')!);
    expect(noPrice.getByText("N/A")).toBeInTheDocument();
    expect(noPrice.getByText(/1\.50%/)).toBeInTheDocument();

    const up = document.querySelector<HTMLElement>('[data-top-stock="UP"]')!;
    expect(up.querySelector("[data-change]")).toBeNull();

    // The cards ask for their candles after they are drawn, so the request may still be under way.
    await waitFor(() => expect(fake.requestsTo("/api/market/candles/FLAT")).toHaveLength(1));
    expect(fake.requestsTo("/api/market/candles/FLAT")[0].url).toContain("timeframe=1M");
    await waitFor(() => expect(document.querySelector('[data-top-stock="FLAT"] [data-sparkline]')).not.toBeNull());
    expect(document.querySelector('[data-top-stock="DOWN"] [data-sparkline]')).toBeNull();

    fireEvent.click(up);
    expect(screen.getByTestId("where")).toHaveTextContent("/stocks/UP");
  });

  it("keeps the skeletons until 300 ms after the list arrives", async () => {
    vi.useFakeTimers();
    renderDashboard({ "/api/market/stocks": { json: [{ symbol: "AAPL", name: "Apple", price: 1 }] } });
    await act(async () => vi.advanceTimersByTimeAsync(50));
    expect(document.querySelectorAll("[data-top-stock-skeleton]")).toHaveLength(4);
    expect(screen.getByRole("button", { name: "Refresh" })).toBeDisabled();
    await act(async () => vi.advanceTimersByTimeAsync(300));
    expect(document.querySelectorAll("[data-top-stock-skeleton]")).toHaveLength(0);
    expect(document.querySelectorAll("[data-top-stock]")).toHaveLength(1);
  });

  it("asks again on Refresh when the cache is stale, and shows the fresh cache otherwise", async () => {
    const fake = renderDashboard({ "/api/market/stocks": { json: [{ symbol: "AAPL", name: "Apple", price: 1 }] } });
    await waitFor(() => expect(document.querySelectorAll("[data-top-stock]")).toHaveLength(1));
    const before = fake.requestsTo("/api/market/stocks").length;
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Refresh" })).toBeEnabled());
    expect(fake.requestsTo("/api/market/stocks")).toHaveLength(before);

    localStorage.setItem(LOCAL_KEYS.marketStocks, JSON.stringify({ stocks: [], fetchedAt: 0 }));
    fake.route("/api/market/stocks", { json: [{ symbol: "MSFT", name: "Microsoft", price: 2 }] });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(document.querySelector('[data-top-stock="MSFT"]')).not.toBeNull());
  });
});

describe("market heatmap", () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-heatmap") ? 300 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-heatmap") ? 100 : 0;
    });
  });

  it("lays out tiles by capitalisation, labels them by size and opens the upper-cased symbol", async () => {
    renderDashboard({
      "/api/market/stocks": {
        json: [
          { symbol: "big", price: 1, marketCap: 50, percentChange: 1 },
          { symbol: "MID", price: 1, marketCap: "30", percentChange: -5 },
          { symbol: "SMALL", price: 1, marketCap: 20, change: 0 },
          { name: "no symbol", price: 1, marketCap: 999 },
        ],
      },
    });
    await waitFor(() => expect(document.querySelectorAll("[data-heatmap-tile]")).toHaveLength(3));
    const tile = (s: string) => document.querySelector<HTMLElement>(`[data-heatmap-tile="${s}"]`)!;
    expect(tile("big").style).toMatchObject({ left: "0px", top: "0px", width: "150px", height: "100px" });
    expect(tile("MID").style).toMatchObject({ left: "150px", top: "0px", width: "150px", height: "60px" });
    expect(tile("SMALL").style).toMatchObject({ left: "150px", top: "60px", width: "150px", height: "40px" });
    expect(tile("big").style.backgroundColor).toBe("rgb(26, 73, 65)");
    expect(tile("SMALL").style.backgroundColor).toBe("#222222");
    expect(tile("MID")).toHaveAttribute("title", "MID: -5.00%");
    expect(within(tile("big")).getByText("+1.00%")).toBeInTheDocument();
    expect(within(tile("MID")).getByText("-5.00%")).toBeInTheDocument();
    expect(within(tile("SMALL")).getByText("SMALL")).toBeInTheDocument();
    expect(within(tile("SMALL")).queryByText("0.00%")).toBeNull();

    fireEvent.click(tile("big"));
    expect(screen.getByTestId("where")).toHaveTextContent("/stocks/BIG");
  });

  it("says when there is no market data, after the loading overlay", async () => {
    renderDashboard({ "/api/market/stocks": { status: 500, json: {} } });
    expect(screen.getByText("Loading Heatmap...")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByText("No Market Data Available")).toBeInTheDocument());
    expect(screen.queryByText("Loading Heatmap...")).toBeNull();
  });

  it("starts from a fresh cached list without the loading overlay", () => {
    localStorage.setItem(LOCAL_KEYS.marketStocks, JSON.stringify({ stocks: [{ symbol: "AAPL", price: 1, marketCap: 1 }], fetchedAt: Date.now() }));
    renderDashboard();
    expect(screen.queryByText("Loading Heatmap...")).toBeNull();
    expect(document.querySelector('[data-heatmap-tile="AAPL"]')).not.toBeNull();
  });
});
