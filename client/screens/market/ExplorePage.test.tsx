import { act, fireEvent, screen, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { callsService } from "../../services/callsService";
import { globalCallsService } from "../../services/globalCallsService";
import { signalsService } from "../../services/signalsService";
import { installFakeBackend, type Answer } from "../../test/fakeBackend";
import { loadLazyParts, renderInFrame, skipMotionAnimations, tooltipOf } from "../../test/frame";
import { ExplorePage } from "./ExplorePage";

skipMotionAnimations();

const DAY = 24 * 60 * 60 * 1000;
const START = Date.UTC(2025, 2, 14, 15, 0, 0);
let now = START;

const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

function feedCall(id: string, fields: Record<string, unknown> = {}) {
  return {
    id,
    symbol: "AAPL",
    callType: "BUY",
    status: "ACTIVE",
    entryPrice: 100,
    targetPrice: 110,
    stopLoss: 95,
    timeHorizon: "MEDIUM",
    reasoning: "",
    createdAt: now - 60_000,
    authorId: "ada",
    pnlPercent: 1.5,
    ...fields,
  };
}

function backend(feed: unknown[], mine: unknown[] = [], extra: Record<string, Answer | ((r: { method: string }) => Answer)> = {}) {
  return installFakeBackend({
    "/api/calls/feed": { json: { success: true, data: feed } },
    "/api/calls": (r) => (r.method === "GET" ? { json: { success: true, data: mine } } : { status: 201, json: { success: true, data: { id: "call_new", createdAt: now } } }),
    ...extra,
  });
}

async function renderHub() {
  const view = renderInFrame(
    <>
      <Toaster />
      <ExplorePage />
    </>,
    { path: "/explore" },
  );
  await advance(0);
  return view;
}

const cards = () => [...document.querySelectorAll<HTMLElement>("[data-call-card]")];
const cardIds = () => cards().map((card) => card.dataset.callId);

/** Opens the drop-down named `name` and picks `option` from its floating list. */
async function choose(name: string, option: string) {
  fireEvent.click(screen.getByRole("button", { name }));
  const list = screen.getByRole("listbox", { name });
  fireEvent.click(within(list).getByRole("option", { name: option }));
  await advance(0);
}

beforeAll(loadLazyParts);

beforeEach(() => {
  // Each test starts a day later, so the stores' sync throttle of the previous test is long past.
  now += DAY;
  vi.useFakeTimers({ now });
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-hub-scroll") ? 800 : 0;
  });
  localStorage.setItem("baseCurrency", "USD");
  callsService.hydrateFromStorage();
  signalsService.hydrateFromStorage();
  globalCallsService.clearCache();
});

describe("the list", () => {
  it("lists the feed, then the user's calls, each id once in the feed's version, with prices, texts and authors", async () => {
    localStorage.setItem("calls:v0", JSON.stringify([{ id: "f1", symbol: "AAPL", callType: "BUY", status: "ACTIVE", createdAt: now - 1000 }]));
    callsService.hydrateFromStorage();
    backend(
      [
        feedCall("f1", { status: "CLOSED", pnlPercent: -2.5, createdAt: now - 5000, reasoning: "<b>not bold</b>" }),
        feedCall("f2", { symbol: "MSFT", callType: "SELL", authorId: undefined, entryPrice: 410.5, createdAt: now - 9000 }),
      ],
      [{ id: "m1", symbol: "NVDA", callType: "HOLD", status: "ACTIVE", entryPrice: 900, targetPrice: 950, stopLoss: 850, timeHorizon: "LONG", createdAt: now - 20_000 }],
    );
    await renderHub();
    expect(screen.getByRole("heading", { level: 1, name: "Market Signals" })).toBeInTheDocument();
    expect(screen.getByText("Global market intelligence and sentiment stream")).toBeInTheDocument();
    // The calls store's sync brings the user's call; it joins after the feed's.
    await act(() => callsService.whenIdle());
    await advance(0);
    expect(cardIds()).toEqual(["f1", "f2", "m1"]);

    const [closed, sell, hold] = cards().map((card) => within(card));
    expect(closed.getByText("CLOSED")).toBeInTheDocument();
    expect(closed.getByText("-2.50%")).toBeInTheDocument();
    expect(closed.getByText("<b>not bold</b>")).toBeInTheDocument();
    expect(closed.getByText("ada")).toBeInTheDocument();
    expect(sell.getByText("Sell")).toBeInTheDocument();
    expect(sell.getByText("$410.50")).toBeInTheDocument();
    expect(sell.getByText("anon")).toBeInTheDocument();
    expect(hold.getByText("Hold")).toBeInTheDocument();
    expect(hold.getByText("LONG")).toBeInTheDocument();
    expect(hold.getByRole("link", { name: "NVDA" })).toHaveAttribute("href", "/stocks/NVDA");
  });

  it("shows Loading signals... until the first load, and the empty state when nothing passes", async () => {
    let answer: (a: Answer) => void = () => undefined;
    backend([], [], { "/api/calls/feed": () => new Promise<Answer>((resolve) => (answer = resolve)) as unknown as Answer });
    await renderHub();
    expect(screen.getByText("Loading signals...")).toBeInTheDocument();
    answer({ json: { data: [] } });
    await advance(0);
    expect(screen.getByText("No market calls yet")).toBeInTheDocument();
    expect(screen.getByText("Try adjusting filters or check back later.")).toBeInTheDocument();
  });

  it("falls back to an empty list when the feed and the stores cannot answer, without an error", async () => {
    backend([], [], { "/api/calls/feed": { networkError: true }, "/api/calls": { networkError: true } });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderHub();
    expect(screen.getByText("No market calls yet")).toBeInTheDocument();
  });
});

describe("search, filters and sort", () => {
  const FEED = () => [
    feedCall("a", { symbol: "AAPL", createdAt: now - 3 * DAY, pnlPercent: 1 }),
    feedCall("b", { symbol: "MSFT", callType: "SELL", status: "EXPIRED", createdAt: now - 1000, pnlPercent: 9 }),
    feedCall("c", { symbol: "AMZN", status: "MANUAL_CLOSE", createdAt: now - 2000, pnlPercent: -4 }),
  ];

  it("narrows the list by search and drop-downs and orders it by the chosen sort", async () => {
    backend(FEED());
    await renderHub();
    expect(cardIds()).toEqual(["b", "c", "a"]);

    fireEvent.change(screen.getByPlaceholderText("Search by symbol..."), { target: { value: "a" } });
    expect(cardIds()).toEqual(["c", "a"]);
    fireEvent.change(screen.getByPlaceholderText("Search by symbol..."), { target: { value: "" } });

    expect(screen.getByRole("button", { name: "Status" })).toHaveTextContent("All status");
    await choose("Status", "Resolved");
    expect(cardIds()).toEqual(["b"]);
    await choose("Status", "Active");
    expect(cardIds()).toEqual(["a"]);
    await choose("Status", "All status");
    expect(cardIds()).toEqual(["b", "c", "a"]);

    await choose("Time", "24h");
    expect(cardIds()).toEqual(["b", "c"]);
    await choose("Sort", "Best");
    expect(screen.getByRole("button", { name: "Sort" })).toHaveTextContent("Best");
    expect(cardIds()).toEqual(["b", "c"]);
    await choose("Sort", "Oldest");
    expect(cardIds()).toEqual(["c", "b"]);
    await choose("Type", "Sell");
    expect(cardIds()).toEqual(["b"]);
  });

  it("floats the option list at the top of the document, below its button, and closes it on a click outside", async () => {
    backend(FEED());
    await renderHub();
    const opener = screen.getByRole("button", { name: "Type" });
    vi.spyOn(opener, "getBoundingClientRect").mockReturnValue(DOMRect.fromRect({ x: 500, y: 100, width: 128, height: 36 }));
    fireEvent.click(opener);
    expect(opener).toHaveAttribute("aria-haspopup", "listbox");
    expect(opener).toHaveAttribute("aria-expanded", "true");
    const list = screen.getByRole("listbox", { name: "Type" });
    expect(list.parentElement).toBe(document.body);
    expect(list.style.zIndex).toBe("9999");
    expect([list.style.left, list.style.top, list.style.width]).toEqual(["500px", "144px", "128px"]);
    expect(within(list).getAllByRole("option").map((o) => o.textContent)).toEqual(["All types", "Buy", "Sell", "Hold"]);
    expect(within(list).getByRole("option", { name: "All types" })).toHaveAttribute("aria-selected", "true");

    fireEvent.mouseDown(screen.getByRole("heading", { level: 1 }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(opener).toHaveAttribute("aria-expanded", "false");
  });
});

describe("refreshing", () => {
  it("reloads once within the cooldown, asks the backend afresh, and counts the tooltip down", async () => {
    const api = backend([feedCall("a")]);
    await renderHub();
    const refresh = screen.getByRole("button", { name: "Refresh data" });
    expect(tooltipOf(refresh)).toBe("Refresh data");
    fireEvent.click(refresh);
    fireEvent.click(refresh);
    await advance(0);
    expect(api.requestsTo("/api/calls/feed")).toHaveLength(2);
    expect(refresh).toBeDisabled();
    expect(tooltipOf(refresh)).toBe("Cooldown (10s)");
    await advance(1000);
    expect(tooltipOf(refresh)).toBe("Cooldown (9s)");
    await advance(9000);
    expect(refresh).toBeEnabled();
    expect(tooltipOf(refresh)).toBe("Refresh data");
  });
});

describe("posting a signal", () => {
  async function postThroughDialog() {
    localStorage.setItem("market:stocks:v1", JSON.stringify({ stocks: [{ symbol: "TSLA", price: 250 }], fetchedAt: now }));
    fireEvent.click(screen.getByRole("button", { name: "Post Signal" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Stock Symbol"), { target: { value: "tsla" } });
    await advance(300);
    fireEvent.click(within(dialog).getByRole("button", { name: /Next/ }));
    fireEvent.change(within(dialog).getByLabelText("Target Price"), { target: { value: "275" } });
    fireEvent.change(within(dialog).getByLabelText("Stop Loss"), { target: { value: "240" } });
    fireEvent.click(within(dialog).getByRole("button", { name: /Next/ }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Post Signal" }));
    await advance(0);
  }

  it("lists the new signal at once, closes the dialog, and shows the backend's id once acknowledged", async () => {
    const api = backend([]);
    await renderHub();
    await postThroughDialog();
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(() => signalsService.whenIdle());
    await advance(0);
    expect(cardIds()).toEqual(["call_new"]);
    expect(within(cards()[0]).getByText("you")).toBeInTheDocument();
    const post = api.requests.find((r) => r.method === "POST");
    expect(post?.body).toMatchObject({ symbol: "TSLA", callType: "BUY", entryPrice: 250, targetPrice: 275, stopLoss: 240 });
  });

  it("a post the backend does not take stays listed with its local id, and the failure toast shows", async () => {
    backend([], [], { "/api/calls": (r) => (r.method === "GET" ? { json: { success: true, data: [] } } : { networkError: true }) });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await renderHub();
    await postThroughDialog();
    await act(() => signalsService.whenIdle());
    await advance(0);
    expect(cardIds()).toEqual([expect.stringMatching(/^local-\d+$/)]);
    expect(screen.getByText("Failed to post signal. Please try again.")).toBeInTheDocument();
  });

  it("opens the dialog once when the command palette left its flag, and removes the flag", async () => {
    backend([]);
    sessionStorage.setItem("command:openPostSignal", "1");
    const view = await renderHub();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(sessionStorage.getItem("command:openPostSignal")).toBeNull();
    view.unmount();
    await renderHub();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("closing a call", () => {
  it("offers Close on the user's own active calls only, and shows the backend's status after it", async () => {
    let closed = false;
    const mine = () => [feedCall("m1", { status: closed ? "MANUAL_CLOSE" : "ACTIVE" })];
    installFakeBackend({
      "/api/calls/feed": () => ({ json: { data: [...mine(), feedCall("other")] } }),
      "/api/calls": { json: { success: true, data: mine() } },
      "/api/calls/m1/close": () => {
        closed = true;
        return { json: { success: true, data: {}, id: "m1", status: "MANUAL_CLOSE", closedAt: now } };
      },
    });
    await renderHub();
    await act(() => callsService.whenIdle());
    await advance(0);
    const [own, other] = cards();
    expect(within(other).queryByRole("button", { name: /Close/ })).toBeNull();
    fireEvent.click(within(own).getByRole("button", { name: "Close AAPL call" }));
    await advance(0);
    await advance(0);
    expect(within(cards()[0]).getByText("MANUAL_CLOSE")).toBeInTheDocument();
    expect(within(cards()[0]).queryByRole("button", { name: /Close/ })).toBeNull();
    expect(screen.getByText("Signal closed")).toBeInTheDocument();
  });
});
