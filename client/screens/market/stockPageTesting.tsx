// The stock page under test: the reference backend's answers for AAPL in memory, and the routes
// the page leads to, each showing the navigation state it received.
import { screen } from "@testing-library/react";
import { Route, Routes, useLocation, useNavigate } from "react-router";
import { Toaster } from "sonner";
import { installFakeBackend, type Answer } from "../../test/fakeBackend";
import { LockSwitch, renderInFrame } from "../../test/frame";
import { StockDetailPage } from "./StockDetailPage";

export const NOW = Date.UTC(2025, 5, 20, 15, 0, 0);
export const HOUR = 3_600_000;
export const iso = (time: number) => new Date(time).toISOString();

export const APPLE = {
  name: "Apple Inc.",
  sector: "Technology",
  marketCap: 2_500_000,
  valuation: { peRatio: 28.456 },
  profitability: { roe: 147.2 },
  priceStats: { current: 190.5, eps: 6.431, beta: 1.234 },
};

export const RAW_SIGNAL = {
  bias: "bullish",
  confidence: "high",
  keyFactors: ["RSI 61.2 and rising", "Price 4.1% above the 50-day average"],
  risks: ["Volatility 31% annualised"],
  outlook: "## Outlook\n**Constructive** for the weeks ahead. See [the filing](https://sec.example/f).",
};

export function candleBlock(closes: number[]) {
  return { s: "ok", t: closes.map((_, i) => 1_750_000_000 + i * 86_400), o: closes, h: closes, l: closes, c: closes, v: closes.map(() => 1000) };
}

/** The reference backend's answers for AAPL, with any path replaced by `overrides`. */
export function stockBackend(overrides: Record<string, Answer | ((r: { url: string }) => Answer | Promise<Answer>)> = {}) {
  return installFakeBackend({
    "/api/market/snapshot": { json: { stocks: [], fx: { base: "USD", rates: { USD: 1 } } } },
    "/api/market/stocks": { json: [{ symbol: "AAPL", name: "Apple Inc.", price: 191.25, change: 1.5, percentChange: 0.79 }] },
    "/api/market/fundamentals/AAPL": { json: { success: true, data: APPLE } },
    "/api/market/news/AAPL": {
      json: {
        success: true,
        data: [
          { id: "old", title: "Older story", url: "https://news.example/old", source: "Wire", publishedAt: iso(NOW - 10 * 24 * HOUR) },
          { id: "new", title: "Fresh story", url: "https://news.example/new", source: "Wire", publishedAt: iso(NOW - 1.5 * HOUR) },
          { id: "evil", title: "Scripted story", url: "javascript:alert(document.cookie)", source: "Wire", publishedAt: iso(NOW - 40 * 24 * HOUR) },
          { id: "none", title: "Story without address", source: "Wire", publishedAt: "unreadable" },
        ],
      },
    },
    "/api/market/stock/insider-transactions": {
      json: {
        success: true,
        data: [
          { name: "COOK TIMOTHY D", share: 12000, change: -12000, transactionDate: "2025-06-10", filingDate: "2025-06-12" },
          { name: "LEVINSON ARTHUR", share: 5000, change: 5000, transactionDate: "2025-06-15", filingDate: "2025-06-16" },
          { name: "GIFT ONLY", change: 0, transactionDate: "2025-06-01", filingDate: "2025-06-02" },
        ],
      },
    },
    "/api/market/candles/AAPL": { json: candleBlock([180, 185, 190]) },
    "/api/ai/signal/AAPL": { status: 404, json: { success: false, error: "no stored signal" } },
    "/api/ai/stock-predictor": { json: { success: true, data: { signal: RAW_SIGNAL, cached: false } } },
    ...overrides,
  }, { honourAbort: true });
}

/** The navigation state the probe page at the current route received. */
export function probeState(): unknown {
  const text = screen.getByTestId("probe").textContent ?? "";
  return JSON.parse(text.slice(text.indexOf(" ") + 1));
}

function Probe({ name }: { name: string }) {
  const location = useLocation();
  return (
    <p data-testid="probe">
      {name} {JSON.stringify(location.state)}
    </p>
  );
}

function GoTo({ to }: { to: string }) {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => navigate(to)}>
      go {to}
    </button>
  );
}

export function renderPage(path = "/stocks/AAPL") {
  return renderInFrame(
    <>
      <Routes>
        <Route path="/stocks" element={<Probe name="stocks" />} />
        <Route path="/stocks/:symbol" element={<StockDetailPage />} />
        <Route path="/workspace" element={<Probe name="workspace" />} />
        <Route path="/ai/risk" element={<Probe name="risk" />} />
        <Route path="/ai/predict" element={<Probe name="predict" />} />
      </Routes>
      <LockSwitch />
      <GoTo to="/stocks/MSFT" />
      <Toaster />
    </>,
    { path },
  );
}

export const fullPage = () => screen.findByRole("heading", { name: "Price History" }, { timeout: 3000 });
export const figure = (label: string) => document.querySelector(`[data-key-figure="${label}"] dd`)?.textContent;

