// Figures for the Alpha Terminal's polling in Chromium against the reference backend (run by
// bench/terminal-polling.sh; prints, never fails on a number). The page's clock is faked, so a
// 10-minute session runs in seconds:
//   - signal requests per 10-second interval while the window is shown, and while it is hidden
//   - layouts per poll while the answers do not change (the goal is none), and while they do
import { signedInClient } from "./backend.mjs";
import { reportFigure } from "./benchReport.mjs";

const INTERVAL_MS = 10_000;
const SIGNALS = "/api/v1/terminal/signals";

const client = await signedInClient({ name: "termbench", theme: "dark", viewport: { width: 1440, height: 900 } });
const { page, site } = client;

try {
  let requests = 0;
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === SIGNALS) requests += 1;
  });
  let fixedAnswer = null;
  await page.route(`**${SIGNALS}*`, async (route) => {
    if (fixedAnswer === null) return route.fallback();
    await route.fulfill({ status: 200, contentType: "application/json", body: fixedAnswer });
  });

  await page.goto(`${site.origin}/dashboard`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 30_000 });
  await page.clock.install();
  await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Alpha Terminal" }).click();
  await page.locator("[data-signal-row]").first().waitFor({ timeout: 30_000 });

  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const layouts = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "LayoutCount").value;
  const setHidden = (hidden) =>
    page.evaluate((value) => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (value ? "hidden" : "visible") });
      Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
      document.dispatchEvent(new Event("visibilitychange"));
    }, hidden);
  /** Moves the page's clock on by `intervals` polls, letting each answer land and be drawn. */
  const run = async (intervals) => {
    for (let i = 0; i < intervals; i++) {
      await page.clock.runFor(INTERVAL_MS);
      await page.waitForTimeout(120);
    }
  };
  const counted = async (intervals) => {
    const before = requests;
    await run(intervals);
    return requests - before;
  };

  // A 10-minute session: 5 minutes shown, 3 hidden, 2 shown again.
  const shown1 = await counted(30);
  await setHidden(true);
  const hidden = await counted(18);
  const beforeReturn = requests;
  await setHidden(false);
  await page.waitForTimeout(200);
  const onReturn = requests - beforeReturn;
  const shown2 = await counted(12);

  // Layout work while polling: an answer that repeats itself, then the backend's own changing answers.
  fixedAnswer = await page.evaluate(async (path) => {
    const token = localStorage.getItem("orvantide_session_token");
    const base = performance.getEntriesByType("resource").find((r) => new URL(r.name).pathname === path)?.name ?? "";
    const response = await fetch(base, { headers: { Authorization: `Bearer ${token}` } });
    return response.text();
  }, SIGNALS);
  await run(2); // the fixed feed replaces the live one once
  const idleStart = await layouts();
  await page.waitForTimeout(12 * 120);
  const idle = (await layouts()) - idleStart;
  const fixedStart = await layouts();
  await run(12);
  const fixed = (await layouts()) - fixedStart - idle;
  fixedAnswer = null;
  const liveStart = await layouts();
  await run(12);
  const live = (await layouts()) - liveStart - idle;

  console.log("terminal polling, 10 simulated minutes (fake clock), requests:");
  console.log(`  shown 5 min:   ${shown1} requests in 30 intervals (${(shown1 / 30).toFixed(2)} per interval)`);
  console.log(`  hidden 3 min:  ${hidden} requests in 18 intervals`);
  console.log(`  on return:     ${onReturn} request at once`);
  console.log(`  shown 2 min:   ${shown2} requests in 12 intervals (${(shown2 / 12).toFixed(2)} per interval)`);
  console.log("terminal polling, layouts per poll (beyond an idle page's):");
  console.log(`  unchanged answers: ${(fixed / 12).toFixed(2)} per poll, ${(fixed / 120).toFixed(3)} per simulated second`);
  console.log(`  backend answers:   ${(live / 12).toFixed(2)} per poll (latency and new signals change the page)`);
  reportFigure("terminal: requests per 10 s interval while shown", (shown1 + shown2) / 42, "requests", { goal: "<= 1" });
  reportFigure("terminal: requests while hidden (3 simulated minutes)", hidden, "requests", { goal: "<= 0" });
  reportFigure("terminal: layouts per simulated second, unchanged answers", fixed / 120, "layouts", { goal: "<= 0" });
} finally {
  await client.close();
}
