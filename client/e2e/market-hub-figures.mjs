// Figures for the Market Hub with 2,000 calls in the feed, in Chromium against the reference
// backend (run by bench/market-hub.sh; prints, never fails on a number): from a keystroke in the
// search field, and from a change of the sort order, to the updated list in the document and to
// the next painted frame. The feed is answered with 2,000 generated calls; everything else is the
// real backend.
import { CLIENT_API_BASE, signedInClient } from "./backend.mjs";
import { reportFigure } from "./benchReport.mjs";

const CALLS = 2_000;
const REPEATS = Number(process.env.REPEATS || 25);
const DAY = 24 * 60 * 60 * 1000;

function feed(n) {
  const now = Date.now();
  const types = ["BUY", "SELL", "HOLD"];
  const states = ["ACTIVE", "ACTIVE", "CLOSED", "EXPIRED", "MANUAL_CLOSE"];
  return Array.from({ length: n }, (_, i) => ({
    id: `call_${i}`,
    symbol: `S${(i % 200).toString(36).toUpperCase()}X`,
    callType: types[i % 3],
    status: states[i % 5],
    entryPrice: 10 + (i % 97) * 5,
    targetPrice: 20 + (i % 89) * 5,
    stopLoss: 5 + (i % 83) * 4,
    timeHorizon: "MEDIUM",
    reasoning: i % 4 === 0 ? "Momentum and earnings revisions ahead of the quarter" : "",
    createdAt: now - ((i * 7919) % 60) * DAY,
    authorId: `user${i % 50}`,
    pnlPercent: ((i * 31) % 40) - 20,
  }));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);
const ms = (value) => `${value.toFixed(1)} ms`;

/**
 * Runs `act` in the page and answers the time to the list's next change in the document (the
 * filtering and React's update) and to the frame after it (layout and paint included).
 */
const timeAction = ([kind, arg]) =>
  new Promise((resolve) => {
    const list = document.querySelector("[data-hub-scroll]");
    let committed = null;
    const observer = new MutationObserver(() => {
      if (committed === null) committed = performance.now();
    });
    observer.observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
    const start = performance.now();
    if (kind === "search") {
      const input = document.querySelector('input[placeholder="Search by symbol..."]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arg);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    } else {
      // The drop-down is open already: the figure starts at the choice.
      const option = [...document.querySelectorAll('[role="listbox"] [role="option"]')].find((o) => o.textContent === arg);
      option.click();
    }
    requestAnimationFrame(() =>
      setTimeout(() => {
        observer.disconnect();
        const end = performance.now();
        resolve({ commit: (committed ?? end) - start, frame: end - start, cards: document.querySelectorAll("[data-call-card]").length });
      }, 0),
    );
  });

const client = await signedInClient({ name: "hubbench", theme: "dark", viewport: { width: 1400, height: 900 } });
try {
  const { page, site } = client;
  const calls = feed(CALLS);
  await page.route(`${CLIENT_API_BASE}/api/calls/feed*`, (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ success: true, data: calls }) }),
  );
  await page.goto(`${site.origin}/`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 30_000 });
  await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Market Hub" }).click();
  await page.locator("[data-call-card]").first().waitFor({ timeout: 20_000 });

  const keystrokes = ["s", "s1", "s1x", "s1", "s", ""];
  const sorts = ["Oldest", "Best", "Recent", "Newest"];
  const search = [];
  const sort = [];
  let cards = 0;
  for (let i = 0; i < REPEATS; i++) {
    const typed = await page.evaluate(timeAction, ["search", keystrokes[i % keystrokes.length]]);
    search.push(typed);
    await page.getByRole("button", { name: "Sort" }).click();
    await page.getByRole("listbox", { name: "Sort" }).waitFor();
    const sorted = await page.evaluate(timeAction, ["sort", sorts[i % sorts.length]]);
    sort.push(sorted);
    cards = Math.max(cards, typed.cards, sorted.cards);
  }
  const line = (label, runs) => {
    const commit = runs.map((r) => r.commit);
    const frame = runs.map((r) => r.frame);
    console.log(`${label}: list updated median ${ms(median(commit))} (max ${ms(max(commit))}); next frame median ${ms(median(frame))} (max ${ms(max(frame))}), ${runs.length} runs`);
    reportFigure(`Market Hub (${CALLS} calls): ${label}, to the next frame (median)`, median(frame), "ms");
  };
  console.log(`Market Hub with ${CALLS} calls in the feed, at most ${cards} cards in the document (virtualised list)`);
  line("keystroke in the search field", search);
  line("change of the sort order", sort);
} finally {
  await client.close();
}
