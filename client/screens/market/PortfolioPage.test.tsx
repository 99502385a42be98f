import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { MarketSnapshot } from "../../services/marketSnapshotService";
import { portfolioService, type Portfolio } from "../../services/portfolioService";
import { installFakeBackend } from "../../test/fakeBackend";
import { loadLazyParts, MARKET_READY, renderInFrame, skipMotionAnimations, tooltipOf } from "../../test/frame";
import { fillLocalStorage } from "../../test/storageFaults";
import { PortfolioPage } from "./PortfolioPage";

skipMotionAnimations();

const KEY = "portfolios:v1";
const SNAPSHOT: MarketSnapshot = {
  stocks: [
    { symbol: "AAPL", price: 110 },
    { symbol: "MSFT", price: 410 },
  ],
};

const position = (id: string, symbol: string, entryPrice: number, quantity: number, side = "BUY") => ({
  id,
  symbol,
  entryPrice,
  quantity,
  side,
  status: "ACTIVE",
  createdAt: 1,
});

const main = (positions: unknown[] = []): Portfolio =>
  ({ id: "default-portfolio", name: "Main Portfolio", isPrimary: true, createdAt: 1, positions }) as Portfolio;

function storePortfolios(list: unknown[]) {
  localStorage.setItem(KEY, JSON.stringify(list));
  portfolioService.reload();
}

async function renderPage({ currency = "USD", rates = { USD: 1, INR: 83 } } = {}) {
  localStorage.setItem("baseCurrency", currency);
  localStorage.setItem("fx:rates:v1", JSON.stringify({ base: "USD", rates, generatedAt: null, fetchedAt: Date.now() }));
  const view = renderInFrame(
    <>
      <Toaster />
      <PortfolioPage />
    </>,
    { path: "/portfolio", marketData: { ...MARKET_READY, snapshot: SNAPSHOT } },
  );
  // The display currency's rates arrive once the currency provider has read them.
  await act(async () => undefined);
  return view;
}

const row = (symbol: string) => document.querySelector<HTMLElement>(`[data-position="${symbol}"]`);
const cell = (symbol: string, field: string) => row(symbol)?.querySelector(`[data-${field}]`)?.textContent;
const summary = (label: string) => document.querySelector(`[data-summary="${label}"]`)?.textContent;
const tabs = () => screen.getAllByRole("tab").map((tab) => tab.textContent);
const stored = () => JSON.parse(localStorage.getItem(KEY) ?? "null") as Portfolio[];

beforeAll(loadLazyParts);

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  installFakeBackend({ "/api/market/stocks": { json: [] } });
  localStorage.removeItem(KEY);
  portfolioService.reload();
});

describe("the figures", () => {
  it("starts with an empty Main Portfolio", async () => {
    await renderPage();
    expect(screen.getByRole("heading", { level: 1, name: "Portfolio" })).toBeInTheDocument();
    expect(screen.getByText("Wealth Management Engine")).toBeInTheDocument();
    expect(tabs()).toEqual(["Main Portfolio"]);
    expect(screen.getByText("No positions tracked")).toBeInTheDocument();
    expect([summary("Total Value"), summary("Unrealized P&L"), summary("Returns")]).toEqual(["$0.00", "$0.00", "0.00%"]);
    expect(screen.getByText("Portfolio ID: default-portfolio")).toBeInTheDocument();
    expect(screen.getByText("Allocated Capital: $0.00")).toBeInTheDocument();
    expect(screen.getByText("Integrity: 100% (LOCAL)")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Delete portfolio" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Set as primary" })).toBeNull();
  });

  it("values each position with the latest price, in US dollars", async () => {
    storePortfolios([main([position("p1", "AAPL", 100, 10), position("p2", "MSFT", 400, 5, "SELL"), position("p3", "ZZZZ", 20, 2.6)])]);
    await renderPage();
    // Active positions, symbols from Z to A.
    expect([...document.querySelectorAll("[data-position]")].map((r) => r.getAttribute("data-position"))).toEqual(["ZZZZ", "MSFT", "AAPL"]);
    expect([cell("AAPL", "quantity"), cell("AAPL", "avg-cost"), cell("AAPL", "market-price"), cell("AAPL", "pnl"), cell("AAPL", "pnl-percent")]).toEqual([
      "10", "$100.00", "$110.00", "+$100.00", "+10.00%",
    ]);
    expect([cell("MSFT", "pnl"), cell("MSFT", "pnl-percent")]).toEqual(["-$50.00", "-2.50%"]);
    // No known price: valued at its entry, "—" and no percentage; 2.6 shares show as 3.
    expect([cell("ZZZZ", "quantity"), cell("ZZZZ", "market-price"), cell("ZZZZ", "pnl"), cell("ZZZZ", "pnl-percent")]).toEqual(["3", "—", "$0.00", "—"]);
    // 1,100 + 2,050 + 52; deployed 1,000 + 2,000 + 52; result 100 − 50.
    expect(summary("Total Value")).toBe("$3,202.00");
    expect(summary("Unrealized P&L")).toBe("+$50.00");
    expect(summary("Returns")).toBe("1.64%");
    expect(screen.getByText("Allocated Capital: $3,052.00")).toBeInTheDocument();
  });

  it("shows every amount converted to the display currency", async () => {
    storePortfolios([main([position("p1", "AAPL", 100, 10)])]);
    await renderPage({ currency: "INR" });
    await waitFor(() => expect(summary("Total Value")).toBe("₹91,300.00"));
    expect(summary("Unrealized P&L")).toBe("+₹8,300.00");
    expect(summary("Returns")).toBe("10.00%");
    expect(cell("AAPL", "avg-cost")).toBe("₹8,300.00");
  });

  it("a stored value that is not usable leaves one empty Main Portfolio and no NaN anywhere", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    localStorage.setItem(KEY, "{not json");
    portfolioService.reload();
    await renderPage();
    expect(tabs()).toEqual(["Main Portfolio"]);
    storePortfolios([main([position("p1", "AAPL", Number.NaN, 1), { id: "p2", symbol: "MSFT", entryPrice: "x", quantity: "y", status: "ACTIVE" }])]);
    expect(document.body.textContent).not.toMatch(/NaN/);
  });
});

describe("portfolios", () => {
  it("creates, renames, makes primary and deletes with a confirmation", async () => {
    await renderPage();
    fireEvent.click(screen.getByRole("button", { name: "Create new portfolio" }));
    const name = screen.getByPlaceholderText("e.g. Growth Strategy");
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.keyDown(name, { key: "Enter" });
    expect(screen.getByRole("dialog", { name: "New Portfolio" })).toBeInTheDocument();
    fireEvent.change(name, { target: { value: "  Growth  " } });
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await screen.findByText("Portfolio created");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(tabs()).toEqual(["Main Portfolio", "Growth"]);
    expect(screen.getByRole("tab", { name: "Growth" })).toHaveAttribute("aria-selected", "true");

    fireEvent.click(screen.getByRole("button", { name: "Rename portfolio" }));
    const field = screen.getByRole("textbox", { name: "Portfolio name" });
    fireEvent.change(field, { target: { value: " Growth 2 " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByText("Portfolio renamed");
    expect(tabs()).toEqual(["Main Portfolio", "Growth 2"]);

    expect(tooltipOf(screen.getByRole("button", { name: "Set as primary" }))).toBe("Set as primary");
    fireEvent.click(screen.getByRole("button", { name: "Set as primary" }));
    await screen.findByText("Set as primary portfolio");
    expect(stored().map((p) => p.isPrimary)).toEqual([false, true]);

    fireEvent.click(screen.getByRole("button", { name: "Delete portfolio" }));
    const confirm = screen.getByRole("alertdialog", { name: "Delete Portfolio?" });
    expect(confirm).toHaveTextContent("This will permanently delete Growth 2 and all stocks contained within it. This action cannot be undone.");
    expect(within(confirm).getByText("Growth 2").tagName).toBe("STRONG");
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete Forever" }));
    await screen.findByText("Portfolio deleted");
    // The primary went: the first remaining one is primary and shown.
    expect(tabs()).toEqual(["Main Portfolio"]);
    expect(screen.getByRole("tab", { name: /Main Portfolio/ })).toHaveAttribute("aria-selected", "true");
    expect(stored()[0].isPrimary).toBe(true);
  });

  it("offers no fourth portfolio, and Escape cancels a rename", async () => {
    storePortfolios([main(), { id: "b", name: "B", isPrimary: false, createdAt: 2, positions: [] }, { id: "c", name: "C", isPrimary: false, createdAt: 3, positions: [] }]);
    await renderPage();
    expect(screen.queryByRole("button", { name: "Create new portfolio" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Rename portfolio" }));
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Portfolio name" }), { key: "Escape" });
    expect(tabs()).toEqual(["Main Portfolio", "B", "C"]);
  });

  it("storage refusing a change shows its message and keeps the list as it was", async () => {
    await renderPage();
    fillLocalStorage(new Map([[KEY, JSON.stringify([main()])]]));
    fireEvent.click(screen.getByRole("button", { name: "Create new portfolio" }));
    fireEvent.change(screen.getByPlaceholderText("e.g. Growth Strategy"), { target: { value: "Growth" } });
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await screen.findByText("The quota has been exceeded.");
    // The dialog stays, with what was typed, for another try.
    expect(screen.getByPlaceholderText("e.g. Growth Strategy")).toHaveValue("Growth");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(tabs()).toEqual(["Main Portfolio"]);
  });
});

describe("positions", () => {
  it("steps quantities, and asks before the last share goes", async () => {
    storePortfolios([main([position("p1", "AAPL", 100, 2)])]);
    await renderPage();
    fireEvent.click(screen.getByRole("button", { name: "Increase AAPL quantity" }));
    expect(cell("AAPL", "quantity")).toBe("3");
    fireEvent.click(screen.getByRole("button", { name: "Decrease AAPL quantity" }));
    fireEvent.click(screen.getByRole("button", { name: "Decrease AAPL quantity" }));
    expect(cell("AAPL", "quantity")).toBe("1");

    fireEvent.click(screen.getByRole("button", { name: "Decrease AAPL quantity" }));
    const confirm = screen.getByRole("alertdialog", { name: "Remove Position?" });
    expect(confirm).toHaveTextContent("Are you sure you want to remove this stock from your portfolio?");
    fireEvent.click(within(confirm).getByRole("button", { name: "Cancel" }));
    expect(cell("AAPL", "quantity")).toBe("1");
    expect(stored()[0].positions[0].quantity).toBe(1);

    fireEvent.click(screen.getByRole("button", { name: "Remove AAPL" }));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Remove" }));
    await screen.findByText("Position removed");
    expect(row("AAPL")).toBeNull();
    expect(screen.getByText("No positions tracked")).toBeInTheDocument();
  });

  it("adds a position through the dialog in position mode, valued once its price is known", async () => {
    localStorage.setItem("market:stocks:v1", JSON.stringify({ stocks: [{ symbol: "NVDA", price: 900 }], fetchedAt: Date.now() }));
    await renderPage();
    fireEvent.click(screen.getByRole("button", { name: "Add Position" }));
    const dialog = screen.getByRole("dialog", { name: "Add Position" });
    expect(within(dialog).getByText("Step 1 of 2")).toBeInTheDocument();
    fireEvent.change(within(dialog).getByLabelText("Stock Symbol"), { target: { value: "nvda" } });
    await waitFor(() => expect(within(dialog).getByRole("button", { name: /Next/ })).toBeEnabled());
    fireEvent.click(within(dialog).getByRole("button", { name: /Next/ }));
    await waitFor(() => expect(within(dialog).getByLabelText("Entry Price")).toHaveValue(900));
    fireEvent.change(within(dialog).getByLabelText("Entry Price"), { target: { value: "800" } });
    fireEvent.change(within(dialog).getByLabelText("Quantity"), { target: { value: "0" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Track Asset" }));
    await waitFor(() => expect(row("NVDA")).not.toBeNull());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect([cell("NVDA", "quantity"), cell("NVDA", "market-price"), cell("NVDA", "pnl")]).toEqual(["1", "$900.00", "+$100.00"]);
    expect(stored()[0].positions[0]).toMatchObject({ symbol: "NVDA", entryPrice: 800, quantity: 1, side: "BUY", status: "ACTIVE" });
  });

  it("opens the add dialog once when the command palette left its flag", async () => {
    sessionStorage.setItem("command:openAddHolding", "1");
    const view = await renderPage();
    expect(screen.getByRole("dialog", { name: "Add Position" })).toBeInTheDocument();
    expect(sessionStorage.getItem("command:openAddHolding")).toBeNull();
    view.unmount();
    await renderPage();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
