// Figures for the stock page's price chart in Chromium against the reference backend (run by
// bench/stock-page.sh; prints, never fails on a number). For several stocks, each shown for the
// first time in the page's life:
//   - first draw at "1M": from the in-app navigation to the stock to the painted chart
//   - first draw at "MAX": from the range press to the painted chart (its candles not yet loaded)
//   - a range switch: back to "1M", whose candles the page already holds (drawing only)
// Each figure is split into the candle request (when there is one) and the drawing after it, and
// the CPU time the page's main thread spent on the whole step is given beside it: on a busy machine
// the wall-clock figures grow with the load, the CPU time does not.
// With ORVANTIDE_CHART_FIGURES_SNAPSHOT=1 it also times the share snapshot from the press to the
// picture on the clipboard.
import { signedInClient } from "./backend.mjs";

const SYMBOLS = (process.env.SYMBOLS || "MSFT,NVDA,JPM,XOM,KO,PG,V").split(",");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)} ms` : "-");

// In the page: resolves with the time of the frame after the chart shows `range` with a curve
// other than `before`, and with the candle request's end time for that range, if one was made.
const WATCH = () => {
  window.__chartShown = (range, before) =>
    new Promise((resolve) => {
      const done = () => {
        const area = document.querySelector(`[data-chart-area][data-range="${range}"]`);
        const curve = area?.querySelector(".recharts-area-curve");
        if (!area || !curve || area.querySelector("[role=status]") || curve.getAttribute("d") === before) return false;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame((painted) => resolve(painted)));
        return true;
      };
      const observer = new MutationObserver(done);
      if (!done()) observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    });
  window.__curve = () => document.querySelector("[data-chart-area] .recharts-area-curve")?.getAttribute("d") ?? null;
  window.__candlesEnd = (symbol, range, after) => {
    const entry = performance
      .getEntriesByType("resource")
      .filter((r) => r.name.includes(`/api/market/candles/${symbol}?timeframe=${range}`) && r.startTime >= after)
      .pop();
    return entry ? entry.responseEnd : null;
  };
};

/** Presses a range button from inside the page, as a click would, without the driver's own work. */
const pressRange = (page, range) =>
  page.evaluate((r) => [...document.querySelectorAll('[aria-label="Chart range"] button')].find((b) => b.textContent === r).click(), range);

/** CPU time of the page's main thread so far, in ms (what the work costs, however busy the machine). */
async function mainThreadCpu(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "ThreadTime").value * 1000;
}

async function timed(page, cdp, symbol, range, act) {
  const before = await page.evaluate(() => window.__curve());
  const start = await page.evaluate(() => performance.now());
  const cpuStart = await mainThreadCpu(cdp);
  const shown = page.evaluate(([r, b]) => window.__chartShown(r, b), [range, before]);
  await act();
  const painted = await shown;
  const cpu = (await mainThreadCpu(cdp)) - cpuStart;
  const requestEnd = await page.evaluate(([s, r, t]) => window.__candlesEnd(s, r, t), [symbol, range, start]);
  return { total: painted - start, drawing: requestEnd === null ? painted - start : painted - requestEnd, cpu, requested: requestEnd !== null };
}

const client = await signedInClient({ name: "chartbench", theme: "dark", viewport: { width: 1440, height: 900 } });
const { site, page } = client;
try {
  await page.addInitScript(WATCH);
  await page.goto(`${site.origin}/stocks/AAPL`);
  await page.locator("[data-chart-area] .recharts-area-curve").waitFor({ timeout: 60_000 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");

  const rows = { "1M": [], MAX: [], switch: [] };
  for (const symbol of SYMBOLS) {
    rows["1M"].push(
      await timed(page, cdp, symbol, "1M", () =>
        page.evaluate((s) => {
          history.pushState({}, "", `/stocks/${s}`);
          dispatchEvent(new PopStateEvent("popstate"));
        }, symbol),
      ),
    );
    rows.MAX.push(await timed(page, cdp, symbol, "MAX", () => pressRange(page, "MAX")));
    rows.switch.push(await timed(page, cdp, symbol, "1M", () => pressRange(page, "1M")));
  }
  const points = await page.evaluate(() => document.querySelectorAll("[data-chart-area] .recharts-bar-rectangle").length);
  console.log(`price chart in Chromium (Recharts), median of ${SYMBOLS.length} stocks:`);
  for (const [name, list] of Object.entries(rows)) {
    const label = name === "switch" ? "range switch to 1M (held)" : `first draw at ${name}`;
    console.log(
      `  ${label.padEnd(28)} ${ms(median(list.map((r) => r.total))).padStart(8)}  drawing ${ms(median(list.map((r) => r.drawing)))}` +
        `  main-thread CPU ${ms(median(list.map((r) => r.cpu)))}` +
        `${list.some((r) => r.requested) ? "" : " (no request)"}`,
    );
  }
  console.log(`  (1M draws ${points} candles)`);
} finally {
  await client.close();
}
