import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { candlesService } from "../../services/candlesService";
import { signalsService } from "../../services/signalsService";
import { LOCAL_KEYS } from "../../services/storage";
import type { Answer } from "../../test/fakeBackend";
import { loadLazyParts, skipMotionAnimations } from "../../test/frame";
import { installFakeHost } from "../../test/host";
import { APPLE, candleBlock, figure, fullPage, HOUR, iso, NOW, probeState, renderPage, stockBackend } from "./stockPageTesting";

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
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  signalsService.hydrateFromStorage();
});

describe("StockDetailPage states", () => {
  it.each([
    ["spaces", "/stocks/AA%20PL"],
    ["a climb out of the path", "/stocks/..%2F..%2Fapi"],
    ["200 characters", `/stocks/${"A".repeat(200)}`],
  ])("a symbol with %s is not found without asking the backend", async (_name, path) => {
    const backend = stockBackend();
    renderPage(path);
    expect(await screen.findByText("Stock not found")).toBeInTheDocument();
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(backend.requests.filter((r) => r.path.startsWith("/api/market/fundamentals") || r.path.startsWith("/api/ai"))).toEqual([]);
  });

  it("shows the loading text until the fundamentals arrive, then the full page", async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    stockBackend({
      "/api/market/fundamentals/AAPL": async () => {
        await held;
        return { json: { success: true, data: APPLE } };
      },
    });
    renderPage();
    expect(await screen.findByText("Loading fundamentals...")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Back to Stocks" })).toBeEnabled();
    release();
    await fullPage();
    expect(screen.queryByText("Loading fundamentals...")).not.toBeInTheDocument();
  });

  it.each([
    ["a rate limit", "Too Many Requests", { status: 429, json: { error: "slow down" } }],
    ["an unknown symbol", "Stock not found", { status: 404, json: { error: "unknown" } }],
    ["a failed request", "Stock not found", { networkError: true }],
  ] as const)("fundamentals failing with %s show %s, whatever else arrives", async (_name, text, answer) => {
    stockBackend({ "/api/market/fundamentals/AAPL": answer as Answer });
    renderPage();
    expect(await screen.findByText(text)).toBeInTheDocument();
    if (text === "Too Many Requests") {
      expect(screen.getByText("You have been fetching data too rapidly. Please pause for a moment before trying again.")).toBeInTheDocument();
    }
    expect(screen.queryByText("Price History")).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Back to Stocks" }));
    expect(screen.getByTestId("probe")).toHaveTextContent("stocks");
  });

  it("keeps the symbol as the route gives it in the header and asks for it in upper case", async () => {
    const backend = stockBackend();
    renderPage("/stocks/aapl");
    await fullPage();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("aapl(Apple Inc.)");
    expect(backend.requestsTo("/api/market/fundamentals/AAPL")).toHaveLength(1);
    expect(new URL(backend.requestsTo("/api/market/stock/insider-transactions")[0].url).search).toBe("?symbol=AAPL&limit=15");
  });

  it("drops the answers for the stock shown before when the symbol changes", async () => {
    let releaseApple = () => {};
    const appleHeld = new Promise<void>((resolve) => (releaseApple = resolve));
    stockBackend({
      "/api/market/fundamentals/AAPL": async () => {
        await appleHeld;
        return { json: { success: true, data: APPLE } };
      },
      "/api/market/news/AAPL": async () => {
        await appleHeld;
        return { json: [{ id: 1, title: "Apple news", url: "https://a.example", publishedAt: iso(NOW) }] };
      },
      "/api/market/fundamentals/MSFT": { json: { data: { ...APPLE, name: "Microsoft Corp." } } },
      "/api/market/news/MSFT": { json: [] },
      "/api/ai/signal/MSFT": { status: 404, json: {} },
      "/api/market/candles/MSFT": { json: candleBlock([400, 410]) },
    });
    renderPage();
    await screen.findByText("Loading fundamentals...");
    fireEvent.click(screen.getByRole("button", { name: "go /stocks/MSFT" }));
    await fullPage();
    releaseApple();
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("MSFT(Microsoft Corp.)");
    expect(screen.getByText("No recent news available")).toBeInTheDocument();
    expect(screen.queryByText("Apple news")).not.toBeInTheDocument();
  });
});

describe("StockDetailPage content", () => {
  it("shows the key figures in the display currency, with EPS in dollars", async () => {
    stockBackend();
    renderPage();
    await fullPage();
    expect(figure("Market Cap")).toBe("$2.50T");
    expect(figure("P/E Ratio")).toBe("28.46");
    expect(figure("ROE")).toBe("147.20%");
    expect(figure("EPS")).toBe("$6.43");
    expect(figure("Beta")).toBe("1.23");
    expect(figure("Sector")).toBe("Technology");
  });

  it("shows — for missing figures and an empty sector", async () => {
    stockBackend({ "/api/market/fundamentals/AAPL": { json: { data: { name: "Bare Co" } } } });
    renderPage();
    await fullPage();
    expect(["Market Cap", "P/E Ratio", "ROE", "EPS", "Beta"].map(figure)).toEqual(["—", "—", "—", "—", "—"]);
    expect(figure("Sector")).toBe("");
  });

  it("lists news newest first with relative ages, as links only for web addresses", async () => {
    const host = installFakeHost();
    stockBackend();
    renderPage();
    await fullPage();
    const items = await screen.findAllByText(/story/i, { selector: "[data-news-item] span:first-child" });
    expect(items.map((i) => i.textContent)).toEqual(["Fresh story", "Older story", "Scripted story", "Story without address"]);
    const rows = document.querySelectorAll("[data-news-item]");
    expect([...rows].map((r) => r.querySelector("[data-news-age]")?.textContent)).toEqual([
      "1h ago",
      "1w ago",
      new Date(NOW - 40 * 24 * HOUR).toLocaleDateString("en-US"),
      "—",
    ]);
    expect(within(rows[0] as HTMLElement).getByRole("link")).toHaveAttribute("href", "https://news.example/new");
    expect(within(rows[2] as HTMLElement).queryByRole("link")).toBeNull();
    expect(within(rows[3] as HTMLElement).queryByRole("link")).toBeNull();

    fireEvent.click(within(rows[0] as HTMLElement).getByRole("link"));
    expect(host.openUrl).toHaveBeenCalledWith("https://news.example/new");
    fireEvent.click(within(rows[2] as HTMLElement).getByText("Scripted story"));
    expect(host.openUrl).toHaveBeenCalledTimes(1);
  });

  it("opens a news link in a new window when the shell refuses it", async () => {
    installFakeHost({ openUrl: vi.fn(async () => Promise.reject("not allowed")) });
    const opened = vi.spyOn(window, "open").mockImplementation(() => null);
    stockBackend();
    renderPage();
    await fullPage();
    fireEvent.click(await screen.findByRole("link", { name: /Fresh story/ }));
    await waitFor(() => expect(opened).toHaveBeenCalledWith("https://news.example/new", "_blank", "noopener,noreferrer"));
  });

  it("lists filings newest first with names, shares and the signed change", async () => {
    stockBackend();
    renderPage();
    await fullPage();
    await screen.findByText("Levinson Arthur");
    const rows = [...document.querySelectorAll<HTMLElement>("[data-filing]")];
    expect(rows.map((r) => r.textContent)).toEqual([
      "Levinson Arthur2025-06-15 · 5,000 SHRS5,000",
      "Cook Timothy D2025-06-10 · 12,000 SHRS12,000",
      "Gift Only2025-06-01 · -- SHRS0",
    ]);
    expect(rows.map((r) => r.querySelector("[data-filing-change]")?.getAttribute("data-filing-change"))).toEqual(["up", "down", "none"]);
  });

  it("says so when there are no news and no filings", async () => {
    stockBackend({ "/api/market/news/AAPL": { status: 500 }, "/api/market/stock/insider-transactions": { json: { success: false } } });
    renderPage();
    await fullPage();
    expect(await screen.findByText("No recent news available")).toBeInTheDocument();
    expect(await screen.findByText("No recent SEC Filings")).toBeInTheDocument();
  });

  it("sends the stock to the workspace with its fundamentals, and locks the way out during a generation", async () => {
    stockBackend();
    renderPage();
    await fullPage();
    fireEvent.click(screen.getByRole("checkbox", { name: "lock" }));
    expect(screen.getByRole("button", { name: "Back to Stocks" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Send to Workspace" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Generate AI Signal" })).toBeDisabled();
    fireEvent.click(screen.getByRole("checkbox", { name: "lock" }));
    fireEvent.click(screen.getByRole("button", { name: "Send to Workspace" }));
    expect(JSON.parse(screen.getByTestId("probe").textContent!.replace(/^workspace /, ""))).toEqual({
      symbol: "AAPL",
      intent: "model",
      context: { fundamentals: APPLE, price: 190.5 },
    });
  });
});

describe("StockDetailPage community signals", () => {
  const stored = (id: string, symbol: string, status: string, extra: object = {}) => ({
    id,
    symbol,
    signalType: "BUY",
    entryPrice: 180,
    targetPrice: 1234.5,
    stopLoss: 170.125,
    timeHorizon: "SWING",
    reasoning: "",
    status,
    createdAt: Date.UTC(2025, 5, 1, 12),
    visibility: "public",
    quantity: 1,
    portfolioId: "default-portfolio",
    ...extra,
  });

  it("lists the stock's active signals, whatever their case, and models one in the workspace", async () => {
    localStorage.setItem(
      "signals:v0",
      JSON.stringify([
        stored("s1", "AAPL", "ACTIVE", { reasoning: "Breakout above resistance" }),
        stored("s2", "AAPL", "MANUAL_CLOSE"),
        stored("s3", "MSFT", "ACTIVE"),
        stored("s4", "aapl", "ACTIVE", { signalType: "SELL" }),
      ]),
    );
    signalsService.hydrateFromStorage();
    stockBackend();
    renderPage();
    await fullPage();
    const cards = document.querySelectorAll<HTMLElement>("[data-signal-card]");
    expect([...cards].map((c) => c.getAttribute("data-signal-card"))).toEqual(["s1", "s4"]);
    const first = within(cards[0]);
    expect(first.getByText("ACTIVE")).toBeInTheDocument();
    expect(first.getByText("BUY · SWING")).toBeInTheDocument();
    expect(first.getByText(`Created ${new Date(Date.UTC(2025, 5, 1, 12)).toLocaleDateString("en-US")}`)).toBeInTheDocument();
    expect(first.getByText("$180.00")).toBeInTheDocument();
    expect(first.getByText("$1,234.50")).toHaveClass("text-rise");
    expect(first.getByText("$170.13")).toHaveClass("text-fall");
    expect(first.getByText("Breakout above resistance")).toHaveClass("line-clamp-2");
    expect(within(cards[1]).queryByText("Analysis")).toBeNull();

    fireEvent.click(first.getByRole("button", { name: "Workspace" }));
    expect(probeState()).toMatchObject({ symbol: "AAPL", intent: "model-signal", signal: { id: "s1", callType: "BUY", entryPrice: 180 } });
  });

  it("says when the stock has no active signals", async () => {
    stockBackend();
    renderPage("/stocks/aapl");
    await fullPage();
    expect(screen.getByText("No active signals for aapl")).toBeInTheDocument();
  });
});
