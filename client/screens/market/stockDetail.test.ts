import { describe, expect, it } from "vitest";
import {
  externalLinkUrl,
  filingChange,
  filingsNewestFirst,
  getRelativeTime,
  insiderDisplayName,
  isPlausibleSymbol,
  newsNewestFirst,
  priceSummary,
} from "./stockDetail";

const NOW = Date.UTC(2025, 5, 20, 12, 0, 0);
const MINUTE = 60_000;
const ago = (minutes: number) => new Date(NOW - minutes * MINUTE).toISOString();

describe("relative time of a news item", () => {
  it.each([
    ["just now", ago(0), "0m ago"],
    ["59 minutes", ago(59), "59m ago"],
    ["90 minutes is one whole hour", ago(90), "1h ago"],
    ["23 hours 59 minutes", ago(24 * 60 - 1), "23h ago"],
    ["6 days", ago(6 * 24 * 60 + 30), "6d ago"],
    ["10 days is one whole week", ago(10 * 24 * 60), "1w ago"],
    ["27 days", ago(27 * 24 * 60), "3w ago"],
    ["a time in the future", ago(-30), "0m ago"],
    ["unreadable text", "yesterday-ish", "—"],
    ["missing", undefined, "—"],
  ])("%s", (_name, publishedAt, text) => {
    expect(getRelativeTime(publishedAt, NOW)).toBe(text);
  });

  it("shows the date from four weeks on", () => {
    const forty = NOW - 40 * 24 * 60 * MINUTE;
    expect(getRelativeTime(new Date(forty).toISOString(), NOW)).toBe(new Date(forty).toLocaleDateString("en-US"));
  });
});

describe("price summary", () => {
  const fundamentals = { name: "Apple", priceStats: { current: 180 } };
  it.each([
    ["the quote's price and percent change", { price: 190, change: 2, percentChange: 1.06 }, { price: 190, change: 1.06, isPositive: true, isNegative: false }],
    ["the change when there is no percent change", { price: 190, change: -3 }, { price: 190, change: -3, isPositive: false, isNegative: true }],
    ["the fundamentals' price without a quote price", { change: 0 }, { price: 180, change: 0, isPositive: false, isNegative: false }],
  ])("%s", (_name, quote, summary) => {
    expect(priceSummary(fundamentals, quote)).toEqual(summary);
  });

  it("has no summary when neither the quote nor the fundamentals carry a price", () => {
    expect(priceSummary({ name: "x" }, null)).toBeNull();
    expect(priceSummary({ priceStats: { current: "180" } }, { price: Number.NaN })).toBeNull();
  });
});

describe("ordering of news and filings", () => {
  it("puts the newest news first, unreadable times last, without touching the given list", () => {
    const news = [
      { id: 1, title: "a", url: "", source: "", publishedAt: "2025-06-01T00:00:00Z" },
      { id: 2, title: "b", url: "", source: "", publishedAt: "garbage" },
      { id: 3, title: "c", url: "", source: "", publishedAt: "2025-06-03T00:00:00Z" },
    ];
    expect(newsNewestFirst(news).map((n) => n.id)).toEqual([3, 1, 2]);
    expect(news.map((n) => n.id)).toEqual([1, 2, 3]);
  });

  it("orders filings by filing date, else transaction date", () => {
    const filings = [
      { name: "a", filingDate: "2025-05-01" },
      { name: "b", transactionDate: "2025-05-20" },
      { name: "c", filingDate: "2025-05-10", transactionDate: "2025-06-30" },
      { name: "d" },
    ];
    expect(filingsNewestFirst(filings).map((f) => f.name)).toEqual(["b", "c", "a", "d"]);
  });
});

describe("filing texts", () => {
  it.each([
    ["JOHN Q. PUBLIC", "John Q. Public"],
    ["cook timothy d", "Cook Timothy D"],
    ["  two  spaces", "  Two  Spaces"],
    [undefined, ""],
  ])("the name %j reads %j", (name, text) => {
    expect(insiderDisplayName(name)).toBe(text);
  });

  it.each([
    [1500, { direction: "up", amount: 1500 }],
    [-250, { direction: "down", amount: 250 }],
    [0, { direction: "none", amount: 0 }],
    [undefined, { direction: "none", amount: 0 }],
  ])("a change of %j", (change, expected) => {
    expect(filingChange(change)).toEqual(expected);
  });
});

describe("links from the backend", () => {
  it.each([
    ["https://news.example.com/a?b=1", "https://news.example.com/a?b=1"],
    [" http://example.com ", "http://example.com/"],
    ["javascript:alert(1)", null],
    ["JAVASCRIPT:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["file:///etc/passwd", null],
    ["app://localhost/dashboard", null],
    ["/relative/path", null],
    ["", null],
    [42, null],
  ])("%j opens as %j", (url, href) => {
    expect(externalLinkUrl(url)).toBe(href);
  });
});

describe("symbols the page looks up", () => {
  it.each(["AAPL", "aapl", "BRK.B", "BTC-USD", "^GSPC", "EURUSD=X", "A"])("%s", (symbol) => {
    expect(isPlausibleSymbol(symbol)).toBe(true);
  });

  it.each([undefined, "", "AA PL", "../", "..", "A/B", "A?B", "A".repeat(200), "%2F"])("not %j", (symbol) => {
    expect(isPlausibleSymbol(symbol)).toBe(false);
  });
});
