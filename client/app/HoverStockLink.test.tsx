import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { candlesService } from "../services/candlesService";
import { installFakeBackend, type Answer } from "../test/fakeBackend";
import { LockSwitch, renderInFrame } from "../test/frame";
import { HoverStockLink } from "./HoverStockLink";

const CANDLES_PATH = "/api/market/candles/AAPL";

/** A column block of candles with the given closes, one day apart. */
function candles(closes: number[]) {
  return {
    s: "ok",
    t: closes.map((_, i) => 1_700_000_000 + i * 86_400),
    o: closes,
    h: closes,
    l: closes,
    c: closes,
  };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  localStorage.setItem("baseCurrency", "USD");
  candlesService.clearCache();
});

function renderLink(candleAnswer: Answer | (() => Promise<Response>), symbol = "aapl", content?: string) {
  const backend = installFakeBackend({ [CANDLES_PATH]: candleAnswer });
  const view = renderInFrame(
    <>
      <div data-testid="container" style={{ overflow: "hidden" }}>
        <HoverStockLink symbol={symbol}>{content}</HoverStockLink>
      </div>
      <LockSwitch />
    </>,
  );
  return { backend, ...view };
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const card = () => document.body.querySelector<HTMLElement>("[data-stock-hover-card]");

describe("HoverStockLink", () => {
  it("links to the upper-case detail path and shows the content instead of the symbol", () => {
    renderLink({ json: candles([1]) }, "brk.b", "Berkshire");
    expect(screen.getByRole("link", { name: "Berkshire" })).toHaveAttribute("href", "/stocks/BRK.B");
  });

  it.each([
    // name, price, message, points of the line, candle answer
    ["no candles", "—", "Chart unavailable", 0, { json: { s: "no_data" } }],
    ["a failed request", "—", "Chart unavailable", 0, { status: 500, json: {} }],
    ["one candle", "$187.50", null, 2, { json: candles([187.5]) }],
    ["40 candles (the last 30 drawn)", "$139.00", null, 30, { json: candles([...Array(40)].map((_, i) => 100 + i)) }],
  ])("with %s the card shows %s", async (_name, price, message, points, answer) => {
    const { backend } = renderLink(answer as Answer);
    fireEvent.mouseEnter(screen.getByRole("link", { name: "aapl" }), { clientX: 100, clientY: 50 });
    expect(card()).toHaveTextContent("Loading…");
    expect(card()).toHaveTextContent("AAPL—");
    await settle();

    expect(backend.requestsTo(CANDLES_PATH).map((r) => new URL(r.url).searchParams.get("timeframe"))).toEqual(["1M"]);
    expect(card()).toHaveTextContent(`AAPL${price}`);
    expect(card()).not.toHaveTextContent("Loading…");
    const line = card()!.querySelector("polyline");
    if (message) expect(card()).toHaveTextContent(message);
    else expect(card()).not.toHaveTextContent("Chart unavailable");
    expect(line?.getAttribute("points")?.split(" ").length ?? 0).toBe(points);
    if (line) {
      expect(line.getAttribute("stroke")).toBe("#94a3b8");
      expect(line.getAttribute("fill")).toBe("none");
    }
  });

  it("floats the card on the page body, 12 px right of and below the pointer, following it", async () => {
    renderLink({ json: candles([1, 2]) });
    const link = screen.getByRole("link", { name: "aapl" });
    fireEvent.mouseEnter(link, { clientX: 100, clientY: 50 });
    expect(card()!.parentElement).toBe(document.body);
    expect(screen.getByTestId("container")).not.toContainElement(card());
    expect([card()!.style.left, card()!.style.top]).toEqual(["112px", "62px"]);
    fireEvent.mouseMove(link, { clientX: 140, clientY: 55 });
    expect([card()!.style.left, card()!.style.top]).toEqual(["152px", "67px"]);
    fireEvent.mouseLeave(link);
    expect(card()).toBeNull();
    await settle();
  });

  it("is plain, unclickable text while an AI generation runs, and its card closes", async () => {
    renderLink({ json: candles([1, 2]) }, "aapl", "Apple");
    fireEvent.mouseEnter(screen.getByRole("link", { name: "Apple" }), { clientX: 10, clientY: 10 });
    await settle();
    expect(card()).not.toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: "lock" }));
    expect(screen.queryByRole("link", { name: "Apple" })).toBeNull();
    expect(screen.getByText("Apple")).toHaveAttribute("aria-disabled", "true");
    expect(card()).toBeNull();
  });
});
