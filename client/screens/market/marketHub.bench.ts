import { bench, describe } from "vitest";
import { NO_FILTERS, selectCalls, type HubCall, type HubSort } from "./marketHub";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const DAY = 24 * 60 * 60 * 1000;

/** A deterministic feed of `n` calls over 200 symbols, the last 60 days, all directions and states. */
function feed(n: number): HubCall[] {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const types = ["BUY", "SELL", "HOLD"];
  const states = ["ACTIVE", "ACTIVE", "CLOSED", "EXPIRED", "MANUAL_CLOSE"];
  return Array.from({ length: n }, (_, i) => ({
    id: `call_${i}`,
    symbol: `S${(i % 200).toString(36).toUpperCase()}X`,
    callType: types[i % 3],
    status: states[i % 5],
    entryPrice: 10 + next() * 500,
    targetPrice: 20 + next() * 500,
    stopLoss: 5 + next() * 400,
    timeHorizon: "MEDIUM",
    reasoning: i % 4 === 0 ? "Momentum and earnings revisions" : "",
    createdAt: NOW - Math.floor(next() * 60 * DAY),
    authorId: `user${i % 50}`,
    pnlPercent: (next() - 0.5) * 40,
  }));
}

const calls = feed(2_000);
const keystrokes = ["s", "s1", "s1x", "s1", "s"];
let k = 0;

// Every figure here must stay far inside one 16 ms frame: the list is virtualised, so only the
// handful of cards in view are rendered after the filtering.
describe("Market Hub: 2,000 calls, filtering and sorting per user action", () => {
  bench("a keystroke in the search field (newest first)", () => {
    selectCalls(calls, { ...NO_FILTERS, search: keystrokes[k++ % keystrokes.length] }, "newest", NOW);
  });
  bench("the search cleared (all 2,000 sorted)", () => {
    selectCalls(calls, NO_FILTERS, "newest", NOW);
  });
  const sorts: HubSort[] = ["newest", "oldest", "best", "recentActivity"];
  let s = 0;
  bench("a change of the sort order (all 2,000)", () => {
    selectCalls(calls, NO_FILTERS, sorts[s++ % sorts.length], NOW);
  });
  bench("all filters at once: Sell, Resolved, 30 days, search, best first", () => {
    selectCalls(calls, { search: "s", type: "Sell", status: "Resolved", time: "30d" }, "best", NOW);
  });
});
