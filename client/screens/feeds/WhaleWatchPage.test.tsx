import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LOCAL_KEYS } from "../../services/storage";
import { WHALES_PATHS } from "../../services/whalesService";
import { installFakeBackend, type Answer, type RecordedRequest } from "../../test/fakeBackend";
import { renderInFrame } from "../../test/frame";
import { pageCount, toWhaleRow } from "./whaleRows";
import { WhaleWatchPage } from "./WhaleWatchPage";

const STATS = { success: true, data: { weeklyBuyIn: 1_200_000_000, totalAumTracked: 2_500_000_000 } };

const transaction = (overrides: Record<string, unknown> = {}) => ({
  id: "t1",
  symbol: "AAPL",
  entityName: "Vanguard Group",
  position: "10% owner",
  type: "BUY",
  shares: 1_250_000,
  price: 190,
  totalValue: 237_500_000,
  filingDate: "2025-02-14T16:30:00Z",
  sourceUrl: "https://www.sec.gov/Archives/1",
  ...overrides,
});

const livePage = (rows: unknown[], total = rows.length, page = 1) => ({
  json: { success: true, data: { data: rows, page, pageSize: 50, total } },
});

const insiderGroup = (symbol: string, trades: number) => ({
  symbol,
  insiderTrades: Array.from({ length: trades }, (_, i) => ({
    insiderName: `Insider ${i}`,
    insiderTitle: "Director",
    transactionType: "SELL",
    shares: 100 + i,
    valueUSD: 10_000 + i,
    filingDate: `2025-01-${String((i % 28) + 1).padStart(2, "0")}T00:00:00Z`,
    filingUrl: "https://www.sec.gov/Archives/2",
  })),
});

/** An answer held back until the test lets it go. */
function heldAnswer() {
  let release!: (answer: Answer) => void;
  const answer = new Promise<Answer>((resolve) => (release = resolve));
  return { answer, release };
}

function backend(routes: Record<string, Answer | ((request: RecordedRequest) => Answer | Promise<Answer>)>) {
  return installFakeBackend({ [WHALES_PATHS.stats]: { json: STATS }, ...routes });
}

const pageParam = (request: RecordedRequest) => new URL(request.url).searchParams.get("page");
const rows = () => document.querySelectorAll<HTMLElement>("[data-whale-row]");
const stat = (label: string) => document.querySelector(`[data-whale-stat="${label}"]`)!.lastElementChild!.textContent;
const button = (name: string) => screen.getByRole("button", { name });
const loaded = () => waitFor(() => expect(screen.queryByRole("status", { name: "Loading transactions" })).toBeNull());

/** happy-dom lays nothing out: the page's scroll area gets a height so the table can virtualise. */
const VIEW_HEIGHT = 700;

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-whales-scroll") ? VIEW_HEIGHT : 0;
  });
  localStorage.setItem(LOCAL_KEYS.baseCurrency, "USD");
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("whale rows", () => {
  it.each([
    [0, 1],
    [1, 1],
    [50, 1],
    [51, 2],
    [120, 3],
    [Number.NaN, 1],
  ])("a total of %s gives %s pages", (total, pages) => {
    expect(pageCount(total)).toBe(pages);
  });

  it.each<[string, Record<string, unknown>, Partial<ReturnType<typeof toWhaleRow>>]>([
    ["a full record", transaction(), { symbol: "AAPL", position: "10% OWNER", direction: "buy", filingDay: "2025-02-14", shares: 1_250_000 }],
    ["a record without shares or filing date", transaction({ shares: undefined, filingDate: undefined }), { shares: null, filingDay: "N/A" }],
    ["a gift", transaction({ type: "GIFT" }), { direction: "other", typeText: "GIFT" }],
    ["amounts as text", transaction({ shares: "12", totalValue: "9" }), { shares: null, totalValue: null }],
    ["no symbol, entity or position", transaction({ symbol: "", entityName: null, position: undefined }), { symbol: null, entityName: "Unknown Entity", position: "Institution" }],
  ])("%s", (_name, record, expected) => {
    expect(toWhaleRow(record, 0)).toMatchObject(expected);
  });
});

describe("WhaleWatchPage", () => {
  it("shows the statistics and each column of a transaction", async () => {
    backend({
      [WHALES_PATHS.stats]: { json: { success: true, data: { weeklyBuyIn: null, totalAumTracked: 2_500_000_000 } } },
      [WHALES_PATHS.transactions]: livePage([
        transaction(),
        transaction({ id: "t2", symbol: undefined, type: "GIFT", shares: undefined, totalValue: undefined, filingDate: undefined, sourceUrl: "ftp://x" }),
      ]),
    });
    renderInFrame(<WhaleWatchPage />, { path: "/whales" });
    await loaded();

    expect(stat("Weekly Buy-In")).toBe("Data Unavailable");
    expect(stat("AUM Tracked")).toBe("$2.5B");
    const table = screen.getByRole("table", { name: "Whale transactions" });
    expect(within(table).getAllByRole("columnheader").map((h) => h.textContent)).toEqual([
      "Symbol",
      "Entity",
      "Position",
      "Type",
      "Shares",
      "Value",
      "Date",
      "Source",
    ]);

    const [first, second] = [within(rows()[0]), within(rows()[1])];
    expect(first.getByRole("link", { name: "AAPL" })).toHaveAttribute("href", "/stocks/AAPL");
    expect(first.getByText("Vanguard Group")).toBeInTheDocument();
    expect(first.getByText("10% OWNER")).toBeInTheDocument();
    expect(first.getByRole("img", { name: "BUY" })).toHaveClass("lucide-trending-up");
    expect(first.getByText("1,250,000")).toBeInTheDocument();
    expect(first.getByText("$237.5M")).toBeInTheDocument();
    expect(first.getByText("2025-02-14")).toBeInTheDocument();
    const sec = first.getByRole("link", { name: "SEC" });
    expect(sec).toHaveAttribute("href", "https://www.sec.gov/Archives/1");
    expect(sec).toHaveAttribute("target", "_blank");
    expect(sec.getAttribute("rel")).toContain("noreferrer");

    expect(second.getByText("UNK")).toBeInTheDocument();
    expect(second.getByRole("img", { name: "GIFT" })).toHaveClass("lucide-users");
    expect(second.getAllByText("Unknown")).toHaveLength(2);
    expect(second.getByText("N/A")).toBeInTheDocument();
    // Not an address the host opens: the label stays text.
    expect(second.queryByRole("link", { name: "SEC" })).toBeNull();
    expect(second.getByText("SEC")).toBeInTheDocument();

  });

  it.each<[string, number, number, { prev: boolean; next: boolean }]>([
    // name, total, clicks on NEXT, which buttons are disabled at the end
    ["one page", 30, 0, { prev: true, next: true }],
    ["first of three", 120, 0, { prev: true, next: false }],
    ["second of three", 120, 1, { prev: false, next: false }],
    ["last of three", 120, 2, { prev: false, next: true }],
  ])("pager, %s", async (_name, total, clicks, disabled) => {
    const fake = backend({ [WHALES_PATHS.transactions]: (request) => livePage([transaction()], total, Number(pageParam(request))) });
    renderInFrame(<WhaleWatchPage />, { path: "/whales" });
    await loaded();
    for (let i = 0; i < clicks; i++) {
      fireEvent.click(button("NEXT"));
      expect(button("NEXT")).toBeDisabled(); // while loading
      await loaded();
    }
    const pages = pageCount(total);
    expect(screen.getByText(`PAGE ${clicks + 1} / ${pages}`)).toBeInTheDocument();
    expect(screen.getByText(`Total Items: ${total}`)).toBeInTheDocument();
    expect(button("PREV").hasAttribute("disabled")).toBe(disabled.prev);
    expect(button("NEXT").hasAttribute("disabled")).toBe(disabled.next);
    expect(fake.requestsTo(WHALES_PATHS.transactions).map(pageParam)).toEqual(Array.from({ length: clicks + 1 }, (_, i) => String(i + 1)));
    // The statistics come with every load.
    expect(fake.requestsTo(WHALES_PATHS.stats)).toHaveLength(clicks + 1);
  });

  it("switching to the smart feed on page 2 starts again on page 1 and hides the pager", async () => {
    const fake = backend({
      [WHALES_PATHS.transactions]: (request) => livePage([transaction()], 120, Number(pageParam(request))),
      [WHALES_PATHS.secGrouped]: { json: { success: true, data: [insiderGroup("MSFT", 2), insiderGroup("TSLA", 1)] } },
    });
    renderInFrame(<WhaleWatchPage />, { path: "/whales" });
    await loaded();
    fireEvent.click(button("NEXT"));
    await loaded();
    expect(screen.getByText("PAGE 2 / 3")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("tab", { name: "SEC Smart Feed" }));
    await loaded();
    expect(screen.queryByRole("navigation", { name: "Pages" })).toBeNull();
    expect(screen.getByText("SEC TICKER-GROUPED INTELLIGENCE")).toBeInTheDocument();
    expect(screen.getByText("Symbols Tracked: 3")).toBeInTheDocument();
    expect(rows()).toHaveLength(3);
    expect(within(rows()[0]).getByText("DIRECTOR")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("tab", { name: "Live Stream" }));
    await loaded();
    expect(screen.getByText("PAGE 1 / 3")).toBeInTheDocument();
    expect(fake.requestsTo(WHALES_PATHS.transactions).map(pageParam)).toEqual(["1", "2", "1"]);
  });

  it("fills the page only from the latest load: a late answer of an earlier view is dropped", async () => {
    const firstLive = heldAnswer();
    let liveCalls = 0;
    backend({
      [WHALES_PATHS.transactions]: () => (++liveCalls === 1 ? firstLive.answer : livePage([transaction({ id: "fresh", entityName: "Fresh Fund" })], 1)),
      [WHALES_PATHS.secGrouped]: { json: { success: true, data: [insiderGroup("MSFT", 1)] } },
    });
    renderInFrame(<WhaleWatchPage />, { path: "/whales" });
    fireEvent.click(screen.getByRole("tab", { name: "SEC Smart Feed" }));
    fireEvent.click(screen.getByRole("tab", { name: "Live Stream" }));
    await loaded();
    expect(screen.getByText("Fresh Fund")).toBeInTheDocument();

    firstLive.release(livePage([transaction({ entityName: "Stale Capital" })], 400));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByText("Stale Capital")).toBeNull();
    expect(screen.getByText("Total Items: 1")).toBeInTheDocument();
  });

  it("shows the empty states when every endpoint fails", async () => {
    installFakeBackend({
      [WHALES_PATHS.stats]: { status: 500, json: { success: false } },
      [WHALES_PATHS.transactions]: { networkError: true },
    });
    renderInFrame(<WhaleWatchPage />, { path: "/whales" });
    await loaded();
    expect(stat("Weekly Buy-In")).toBe("Data Unavailable");
    expect(stat("AUM Tracked")).toBe("Data Unavailable");
    expect(screen.getByText("No whale transactions found.")).toBeInTheDocument();
    expect(screen.getByText("Total Items: 0")).toBeInTheDocument();
    expect(screen.getByText("PAGE 1 / 1")).toBeInTheDocument();
    expect(button("NEXT")).toBeDisabled();
  });

  it("renders only the rows in view of a long feed", async () => {
    backend({ [WHALES_PATHS.secGrouped]: { json: { success: true, data: Array.from({ length: 40 }, (_, i) => insiderGroup(`S${i}`, 50)) } } });
    renderInFrame(<WhaleWatchPage />, { path: "/whales" });
    fireEvent.click(screen.getByRole("tab", { name: "SEC Smart Feed" }));
    await loaded();
    expect(screen.getByText("Symbols Tracked: 2000")).toBeInTheDocument();
    expect(screen.getByRole("table", { name: "Whale transactions" })).toHaveAttribute("aria-rowcount", "2000");
    expect(rows().length).toBeGreaterThan(5);
    expect(rows().length).toBeLessThan(60);
  });
});
