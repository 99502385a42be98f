import { act, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AppAuth } from "./auth/AuthProvider";
import { installFakeBackend } from "../test/fakeBackend";
import { SIGNED_IN, SIGNED_OUT, renderInFrame } from "../test/frame";
import { StockTicker, TICKER_LOOP_SECONDS } from "./StockTicker";

const STOCKS_PATH = "/api/market/stocks";
const SNAPSHOT_PATH = "/api/market/snapshot";
const RATES = { base: "USD", rates: { USD: 1, INR: 83, EUR: 0.9, JPY: 150, GBP: 0.8 } };

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const renderTicker = (auth: AppAuth, variant?: string) => renderInFrame(<StockTicker variant={variant} />, { auth });

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const ticker = () => screen.getByRole("region", { name: "Stock ticker" });
/** The items of the first copy of the strip. */
const firstCopyItem = (symbol: string) =>
  ticker().querySelector<HTMLElement>(`[data-ticker-copy="0"] [data-ticker-item="${symbol}"]`)!;

describe("stock ticker rendering", () => {
  it.each([
    // name, currency, stock element, price text, move text, move colour
    ["a rise", "USD", { symbol: "AAPL", price: 187.456, percentChange: 1.5 }, "$187.46", "+1.50%", "text-rise"],
    ["a fall", "USD", { symbol: "MSFT", price: 410, percentChange: -2.254 }, "$410.00", "-2.25%", "text-fall"],
    ["no move", "USD", { symbol: "NVDA", price: 900, percentChange: 0 }, "$900.00", "0.00%", "text-muted-foreground"],
    ["no move given at all", "USD", { symbol: "NVDA", price: 900 }, "$900.00", "0.00%", "text-muted-foreground"],
    ["the change stands in for a missing percentage", "USD", { symbol: "GS", price: 400, change: -3 }, "$400.00", "-3.00%", "text-fall"],
    ["converted to rupees", "INR", { symbol: "KO", price: 60, percentChange: 0.25 }, "₹4,980.00", "+0.25%", "text-rise"],
    ["yen with exactly two decimals", "JPY", { symbol: "V", price: 100, percentChange: 0.1 }, "¥15,000.00", "+0.10%", "text-rise"],
  ])("shows %s", async (_name, currency, element, priceText, moveText, colour) => {
    localStorage.setItem("baseCurrency", currency);
    installFakeBackend({ [STOCKS_PATH]: { json: [element] }, [SNAPSHOT_PATH]: { json: { fx: RATES } } });
    renderTicker(SIGNED_IN);
    await settle();
    const item = firstCopyItem(element.symbol);
    expect(within(item).getByRole("link", { name: element.symbol })).toHaveAttribute("href", `/stocks/${element.symbol}`);
    expect(item).toHaveTextContent(`${element.symbol}${priceText}${moveText}`);
    expect(item.querySelector("[data-move]")).toHaveClass(colour);
  });

  it.each([
    ["0", 0],
    ["negative", -5],
    ["not a number", "n/a"],
  ])("a price that is %s shows the placeholder bar instead of price and move", async (_name, price) => {
    localStorage.setItem("baseCurrency", "USD");
    installFakeBackend({ [STOCKS_PATH]: { json: [{ symbol: "AMD", price, percentChange: 2 }] } });
    renderTicker(SIGNED_IN);
    await settle();
    const item = firstCopyItem("AMD");
    expect(item.querySelector("[data-price-placeholder]")).not.toBeNull();
    expect(item).toHaveTextContent(/^AMD$/);
    expect(item.textContent).not.toContain("0.00");
  });

  it("shows the list twice in a row on a strip that loops in 40 seconds", async () => {
    installFakeBackend({
      [STOCKS_PATH]: { json: [{ symbol: "AAPL", price: 1 }, { symbol: "TSLA", price: 2 }] },
    });
    renderTicker(SIGNED_IN);
    await settle();
    const strip = ticker().querySelector<HTMLElement>("[data-ticker-strip]")!;
    expect(strip).toHaveClass("ticker-strip");
    expect(strip.style.getPropertyValue("--ticker-duration")).toBe(`${TICKER_LOOP_SECONDS}s`);
    const copies = [...strip.querySelectorAll("[data-ticker-copy]")].map((copy) =>
      [...copy.querySelectorAll("[data-ticker-item]")].map((item) => item.getAttribute("data-ticker-item")),
    );
    expect(copies).toEqual([
      ["AAPL", "TSLA"],
      ["AAPL", "TSLA"],
    ]);
  });
});

describe("stock ticker loading", () => {
  it.each([
    ["session not loaded", "Loading market data", { ...SIGNED_OUT, isLoaded: false }, true],
    ["signed out", "Sign in to view market data", SIGNED_OUT, false],
  ])("%s: %s", async (_name, text, auth, spinner) => {
    const backend = installFakeBackend();
    renderTicker(auth);
    await settle();
    expect(ticker()).toHaveTextContent(text);
    expect(ticker().querySelector("[data-spinner]") !== null).toBe(spinner);
    expect(backend.requestsTo(STOCKS_PATH)).toHaveLength(0);
  });

  it("signed in with nothing to show: the loading text without spinner", async () => {
    installFakeBackend({ [STOCKS_PATH]: { status: 503, json: {} } });
    renderTicker(SIGNED_IN);
    await settle();
    expect(ticker()).toHaveTextContent("Loading market data");
    expect(ticker().querySelector("[data-spinner]")).toBeNull();
  });

  it("starts from a fresh cached watchlist, not from a stale one", async () => {
    const entry = (fetchedAt: number) => JSON.stringify({ stocks: [{ symbol: "META", price: 500 }], fetchedAt });
    installFakeBackend({ [STOCKS_PATH]: () => new Promise<Response>(() => undefined) });

    localStorage.setItem("ticker:watchlist:v1", entry(Date.now() - 30_000));
    const fresh = renderTicker(SIGNED_IN);
    // The first paint, before any answer: the cached quote is already on the strip.
    expect(firstCopyItem("META")).not.toBeNull();
    fresh.unmount();

    localStorage.setItem("ticker:watchlist:v1", entry(Date.now() - 61_000));
    renderTicker(SIGNED_IN);
    expect(ticker()).toHaveTextContent("Loading market data");
  });

  it("loads once per sign-in, empties on sign-out and drops an answer that arrives after it", async () => {
    let answer: (response: Response) => void = () => undefined;
    const backend = installFakeBackend({
      [STOCKS_PATH]: () => new Promise<Response>((resolve) => (answer = resolve)),
    });
    const { rerenderWith } = renderTicker(SIGNED_IN);
    await settle();
    expect(backend.requestsTo(STOCKS_PATH)).toHaveLength(1);

    rerenderWith(SIGNED_OUT);
    await act(async () => answer(Response.json([{ symbol: "AAPL", price: 190 }])));
    await settle();
    expect(ticker()).toHaveTextContent("Sign in to view market data");

    backend.route(STOCKS_PATH, { json: [{ symbol: "NFLX", price: 600 }] });
    localStorage.removeItem("ticker:watchlist:v1");
    rerenderWith(SIGNED_IN);
    await settle();
    expect(backend.requestsTo(STOCKS_PATH)).toHaveLength(2);
    expect(firstCopyItem("NFLX")).not.toBeNull();
    expect(ticker().querySelector('[data-ticker-item="AAPL"]')).toBeNull();
  });

  it.each([
    ["default", "h-10", "border-b"],
    ["compact", "h-6", "bg-transparent"],
  ])("variant %s draws its strip", async (variant, height, look) => {
    installFakeBackend();
    renderTicker(SIGNED_OUT, variant);
    expect(ticker()).toHaveClass(height, look);
  });
});
