import { describe, expect, it } from "vitest";
import {
  NO_FILTERS,
  mergeCalls,
  selectCalls,
  uiType,
  type HubCall,
  type HubFilters,
  type HubSort,
} from "./marketHub";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const HOUR = 60 * 60 * 1000;
const DAY = 24 * HOUR;

// A fixed list in merged order. Ages: a 1 h, b 2 d, c exactly 24 h, d 20 d, e 60 d, f none.
const LIST: HubCall[] = [
  { id: "a", symbol: "AAPL", callType: "BUY", status: "ACTIVE", createdAt: NOW - HOUR, pnlPercent: 2 },
  { id: "b", symbol: "MSFT", callType: "SELL", status: "CLOSED", createdAt: NOW - 2 * DAY, pnlPercent: 7.5 },
  { id: "c", symbol: "aapl", callType: "HOLD", status: "EXPIRED", createdAt: NOW - DAY, pnlPercent: -3 },
  { id: "d", symbol: "NVDA", callType: "BUY", status: "MANUAL_CLOSE", createdAt: NOW - 20 * DAY },
  { id: "e", symbol: "GOOGL", callType: "SELL", status: "ACTIVE", createdAt: NOW - 60 * DAY, pnlPercent: 7.5 },
  { id: "f", symbol: "TSLA", status: "ACTIVE", pnlPercent: -1 },
];

const ids = (calls: HubCall[]) => calls.map((c) => c.id).join("");
const only = (filters: Partial<HubFilters>): HubFilters => ({ ...NO_FILTERS, ...filters });

describe("selectCalls: filters × sort over a fixed list", () => {
  it.each([
    // filters, newest, oldest, best, recentActivity
    ["no filter", {}, "acbdef", "fedbca", "beadfc", "acbdef"],
    ['search "aap" (either case)', { search: "aap" }, "ac", "ca", "ac", "ac"],
    ['search " ms " (trimmed)', { search: " ms " }, "b", "b", "b", "b"],
    ['search "zzz"', { search: "zzz" }, "", "", "", ""],
    ["type Buy", { type: "Buy" }, "ad", "da", "ad", "ad"],
    ["type Hold (a missing direction is Hold)", { type: "Hold" }, "cf", "fc", "fc", "cf"],
    ["status Active", { status: "Active" }, "aef", "fea", "eaf", "aef"],
    ["status Resolved (MANUAL_CLOSE in neither)", { status: "Resolved" }, "cb", "bc", "bc", "cb"],
    ["time 24h (exactly 24 h kept; no time counts as now)", { time: "24h" }, "acf", "fca", "afc", "acf"],
    ["time 7d", { time: "7d" }, "acbf", "fbca", "bafc", "acbf"],
    ["time 30d", { time: "30d" }, "acbdf", "fdbca", "badfc", "acbdf"],
    ["Sell and Active in 30 days", { type: "Sell", status: "Active", time: "30d" }, "", "", "", ""],
    ["Sell of all time", { type: "Sell", time: "all" }, "be", "eb", "be", "be"],
  ] as [string, Partial<HubFilters>, string, string, string, string][])("%s", (_label, filters, newest, oldest, best, recent) => {
    const orders: [HubSort, string][] = [
      ["newest", newest],
      ["oldest", oldest],
      ["best", best],
      ["recentActivity", recent],
    ];
    for (const [sort, expected] of orders) expect(`${sort}: ${ids(selectCalls(LIST, only(filters), sort, NOW))}`).toBe(`${sort}: ${expected}`);
  });

  it("reads records of odd shapes without failing", () => {
    const odd: HubCall[] = [{ symbol: 7 }, { id: "x", symbol: null, createdAt: "2025-03-14T14:00:00Z" }, {}];
    expect(selectCalls(odd, only({ search: "7" }), "newest", NOW)).toEqual([{ symbol: 7 }]);
    expect(ids(selectCalls(odd, NO_FILTERS, "newest", NOW))).toBe("x");
    expect(selectCalls(odd, only({ time: "24h" }), "oldest", NOW)).toHaveLength(3);
  });
});

describe("mergeCalls", () => {
  it("lists the feed first and drops later records with the same id, so the feed's version wins", () => {
    const feed = [{ id: "1", status: "CLOSED" }, { id: "2" }];
    const mine = [{ id: "3" }, { id: "1", status: "ACTIVE" }];
    expect(mergeCalls(feed, mine)).toEqual([{ id: "1", status: "CLOSED" }, { id: "2" }, { id: "3" }]);
  });

  it("keys a record without an id by its whole text", () => {
    const same = { symbol: "AAPL", createdAt: 1 };
    expect(mergeCalls([same], [{ ...same }, { symbol: "AAPL", createdAt: 2 }])).toHaveLength(2);
  });
});

describe("uiType", () => {
  it.each([
    ["BUY", "Buy"],
    ["SELL", "Sell"],
    ["HOLD", "Hold"],
    ["buy", "Hold"],
    [undefined, "Hold"],
  ])("%s → %s", (direction, label) => {
    expect(uiType(direction)).toBe(label);
  });
});
