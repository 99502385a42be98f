import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Route, Routes, useParams } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LOCAL_KEYS } from "../../services/storage";
import { installFakeBackend, type Answer } from "../../test/fakeBackend";
import { renderInFrame } from "../../test/frame";
import { StocksPage } from "./StocksPage";

const SNAPSHOT = {
  stocks: [
    { symbol: "AAPL", name: "Apple Inc.", price: 190, marketCap: "2,850,000" },
    { symbol: "SNAP1", name: "Snapshot Name", marketCap: "12,500" },
  ],
  fx: { base: "USD", rates: { USD: 1, INR: 80 }, generatedAt: "2025-06-02T00:00:00Z" },
};

function StockPageProbe() {
  return <p>detail of {useParams().symbol}</p>;
}

function renderPage() {
  return renderInFrame(
    <Routes>
      <Route path="/stocks" element={<StocksPage />} />
      <Route path="/stocks/:symbol" element={<StockPageProbe />} />
    </Routes>,
    { path: "/stocks" },
  );
}

const row = (symbol: string) => document.querySelector<HTMLElement>(`[data-stock-row="${symbol}"]`);
const capOf = (symbol: string) => row(symbol)?.querySelector("[data-market-cap]")?.textContent;

function backend(stocks: unknown[], fundamentals: Record<string, Answer> = {}, extra: Record<string, Answer> = {}) {
  const routes: Record<string, Answer> = {
    "/api/market/stocks": { json: stocks },
    "/api/market/snapshot": { json: SNAPSHOT },
    ...extra,
  };
  for (const [symbol, answer] of Object.entries(fundamentals)) routes[`/api/market/fundamentals/${symbol}`] = answer;
  return installFakeBackend(routes);
}

/** The height of the page's scroll area: happy-dom lays nothing out, so the test gives it one. */
const VIEW_HEIGHT = 600;

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-stocks-scroll") ? VIEW_HEIGHT : 0;
  });
  localStorage.setItem(LOCAL_KEYS.baseCurrency, "USD");
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

describe("StocksPage list", () => {
  it("merges snapshot names and capitalisations and shows price, move and capitalisation", async () => {
    backend(
      [
        { symbol: "AAPL", price: 190.456, percentChange: 1.234, marketCap: null },
        { symbol: "SNAP1", price: 12, change: -0.5 },
        { symbol: "FLAT", name: "Flat Co", price: 0, marketCap: 0 },
        { name: "no symbol at all", price: 5 },
      ],
      { FLAT: { json: { data: { name: "never asked" } } } },
    );
    renderPage();
    await waitFor(() => expect(row("AAPL")).not.toBeNull());
    const aapl = within(row("AAPL")!);
    expect(aapl.getByText("Apple Inc.")).toBeInTheDocument();
    expect(aapl.getByText("$190.46")).toBeInTheDocument();
    expect(aapl.getByText("+1.23%")).toHaveClass("text-rise");
    expect(capOf("AAPL")).toBe("$2.85T");

    expect(within(row("SNAP1")!).getByText("Snapshot Name")).toBeInTheDocument();
    expect(within(row("SNAP1")!).getByText("-0.50%")).toHaveClass("text-fall");
    expect(capOf("SNAP1")).toBe("$12.50B");

    expect(within(row("FLAT")!).getByText("$0.00")).toBeInTheDocument();
    expect(within(row("FLAT")!).getByText("0.00%")).toHaveClass("text-muted-foreground");
    expect(capOf("FLAT")).toBe("—");
    expect(document.querySelectorAll("[data-stock-row]")).toHaveLength(3);
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["SYMBOL", "COMPANY", "PRICE", "MARKET CAP"]);
  });

  it("converts capitalisations into the display currency with its symbol", async () => {
    localStorage.setItem(LOCAL_KEYS.baseCurrency, "INR");
    backend([{ symbol: "AAPL", name: "Apple Inc.", price: 100, marketCap: 2_850_000 }]);
    renderPage();
    await waitFor(() => expect(capOf("AAPL")).toBe("₹228.00T"));
    expect(within(row("AAPL")!).getByText("₹8,000.00")).toBeInTheDocument();
  });

  it("keeps showing the loading text while no list arrives", async () => {
    const fake = backend([], {}, { "/api/market/stocks": { status: 503, json: {} } });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderPage();
    await waitFor(() => expect(fake.requestsTo("/api/market/stocks")).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByRole("status")).toHaveTextContent("Loading Market Data...");
  });

  it("opens the stock's page from anywhere on its row", async () => {
    backend([{ symbol: "BRK.B", name: "Berkshire Hathaway", price: 480, marketCap: 1_000_000 }]);
    renderPage();
    await waitFor(() => expect(row("BRK.B")).not.toBeNull());
    fireEvent.click(within(row("BRK.B")!).getByText("Berkshire Hathaway"));
    expect(await screen.findByText("detail of BRK.B")).toBeInTheDocument();
  });
});

describe("StocksPage fundamentals fill-in", () => {
  it("fills missing names and capitalisations, once per symbol, and a 429 leaves only its own row at —", async () => {
    // NONAME's details are held back until the test has seen the row while they load.
    let answerNoname = () => {};
    const nonameHeld = new Promise<void>((resolve) => (answerNoname = resolve));
    const fake = backend(
      [
        { symbol: "FULL", name: "Full Data", price: 10, marketCap: 100 },
        { symbol: "NONAME", price: 20, marketCap: null },
        { symbol: "LIMIT", name: "Limited Co", price: 30 },
        { symbol: "GONE", price: 40, marketCap: 500 },
      ],
      {
        LIMIT: { status: 429, json: { error: "rate limited" } },
        GONE: { status: 404, json: {} },
      },
    );
    fake.route("/api/market/fundamentals/NONAME", async () => {
      await nonameHeld;
      return { json: { success: true, data: { name: "Named Later Corp", marketCap: 1500 } } };
    });
    renderPage();
    await waitFor(() => expect(row("NONAME")).not.toBeNull());
    // While the details load the row shows pulsing placeholders instead of the symbol and "—".
    await waitFor(() => expect(row("NONAME")!.querySelectorAll("[data-placeholder]").length).toBeGreaterThan(0));
    answerNoname();

    await waitFor(() => expect(within(row("NONAME")!).getByText("Named Later Corp")).toBeInTheDocument());
    expect(capOf("NONAME")).toBe("$1.50B");
    await waitFor(() => expect(capOf("LIMIT")).toBe("—"));
    expect(within(row("LIMIT")!).getByText("Limited Co")).toBeInTheDocument();
    await waitFor(() => expect(within(row("GONE")!).getAllByText("GONE")).toHaveLength(2));
    expect(capOf("GONE")).toBe("$500.00M");
    expect(document.querySelectorAll("[data-placeholder]")).toHaveLength(0);

    const asked = fake.requests.filter((r) => r.path.startsWith("/api/market/fundamentals/")).map((r) => r.path.split("/").pop());
    expect(asked.sort()).toEqual(["GONE", "LIMIT", "NONAME"]);

    // Searching and clearing re-renders the rows; nothing is asked twice in the same visit.
    const search = screen.getByPlaceholderText("Search stocks");
    fireEvent.change(search, { target: { value: "o" } });
    fireEvent.change(search, { target: { value: "" } });
    await new Promise((r) => setTimeout(r, 300));
    expect(fake.requests.filter((r) => r.path.startsWith("/api/market/fundamentals/"))).toHaveLength(3);
  });
});

describe("StocksPage with a long list", () => {
  it("renders only the rows in view and asks fundamentals only for them, four at a time at most 25 a second", async () => {
    const stocks = Array.from({ length: 5000 }, (_, i) => ({ symbol: `S${i}`, price: 10 + i }));
    let underWay = 0;
    let mostUnderWay = 0;
    const starts: number[] = [];
    const fake = backend(stocks);
    fake.route("/api/market/snapshot", { json: { stocks: [] } });
    for (let i = 0; i < 5000; i++) {
      fake.route(`/api/market/fundamentals/S${i}`, async () => {
        underWay++;
        starts.push(performance.now());
        mostUnderWay = Math.max(mostUnderWay, underWay);
        await new Promise((r) => setTimeout(r, 150));
        underWay--;
        return { json: { data: { name: `Company ${i}`, marketCap: 1000 + i } } };
      });
    }
    renderPage();
    await waitFor(() => expect(row("S0")).not.toBeNull());
    const rendered = document.querySelectorAll("[data-stock-row]").length;
    expect(rendered).toBeGreaterThanOrEqual(Math.ceil(VIEW_HEIGHT / 60));
    expect(rendered).toBeLessThan(40);
    await waitFor(() => expect(within(row("S0")!).getByText("Company 0")).toBeInTheDocument());
    await waitFor(() => expect(document.querySelectorAll("[data-placeholder]")).toHaveLength(0), { timeout: 5000 });
    const asked = fake.requests.filter((r) => r.path.startsWith("/api/market/fundamentals/")).length;
    expect(asked).toBe(rendered);
    expect(mostUnderWay).toBeLessThanOrEqual(4);
    expect(mostUnderWay).toBeGreaterThan(1);
    // Requests start 40 ms apart (each arrival may be delayed a little on its way here).
    expect(starts[starts.length - 1] - starts[0]).toBeGreaterThanOrEqual((starts.length - 1) * 40 - 20);
  });
});

describe("StocksPage search", () => {
  it("filters the list at once and adds search results from the backend after the quiet time", async () => {
    const fake = backend(
      [
        { symbol: "AAPL", name: "Apple Inc.", price: 190, marketCap: 1 },
        { symbol: "MSFT", name: "Microsoft", price: 400, marketCap: 1 },
      ],
      {},
      {
        "/api/market/stocks/APPLE": { status: 404, json: {} },
      },
    );
    fake.route("/api/market/stocks", (request) =>
      new URL(request.url).searchParams.get("search") === "Apple"
        ? { json: [{ symbol: "APLE", name: "Apple Hospitality REIT", price: 15, marketCap: 3000 }, { symbol: "ZERO", name: "Apple Zero", price: 0 }] }
        : { json: [{ symbol: "AAPL", name: "Apple Inc.", price: 190, marketCap: 1 }, { symbol: "MSFT", name: "Microsoft", price: 400, marketCap: 1 }] },
    );
    renderPage();
    await waitFor(() => expect(row("MSFT")).not.toBeNull());

    fireEvent.change(screen.getByPlaceholderText("Search stocks"), { target: { value: "Apple" } });
    await waitFor(() => expect(row("MSFT")).toBeNull());
    expect(row("AAPL")).not.toBeNull();
    expect(row("APLE")).toBeNull();
    await waitFor(() => expect(row("APLE")).not.toBeNull());
    expect(row("ZERO")).toBeNull();
    expect([...document.querySelectorAll("[data-stock-row]")].map((r) => r.getAttribute("data-stock-row"))).toEqual(["AAPL", "APLE"]);
  });

  it("shows the searching state and then the empty-result hint", async () => {
    backend([{ symbol: "AAPL", name: "Apple Inc.", price: 190, marketCap: 1 }]);
    renderPage();
    await waitFor(() => expect(row("AAPL")).not.toBeNull());
    fireEvent.change(screen.getByPlaceholderText("Search stocks"), { target: { value: "qqqz" } });
    expect(screen.getByRole("status")).toHaveTextContent("Searching...");
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("No matching stocks found"));
    expect(screen.getByText("Try searching by stock symbol (e.g., AAPL, TSLA, GOOGL)")).toBeInTheDocument();
  });
});
