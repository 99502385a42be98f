// Figures for the stock page in Chromium against the reference backend (run by
// bench/stock-page.sh; prints, never fails on a number). For several stocks, each shown for the
// first time in the page's life:
//   - first draw at "1M": from the in-app navigation to the stock to the painted chart
//   - first draw at "MAX": from the range press to the painted chart (its candles not yet loaded)
//   - a range switch: back to "1M", whose candles the page already holds (drawing only)
// Each figure is split into the candle request (when there is one) and the drawing after it, and
// the CPU time of the page's main thread over the whole step is given beside it: on a busy machine
// the wall-clock figures grow with the load, the CPU time does not.
// Then the share snapshot: from the press to the picture on the clipboard.
import { signedInClient } from "./backend.mjs";
import { CHART_WATCH, chartFigures } from "./chartTiming.mjs";
import { reportFigure } from "./benchReport.mjs";

const client = await signedInClient({ name: "chartbench", theme: "dark", viewport: { width: 1440, height: 900 } });
const { site, page } = client;
try {
  await client.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.origin });
  await page.addInitScript(CHART_WATCH);
  await page.goto(`${site.origin}/stocks/AAPL`);
  await page.locator("[data-chart-area] .recharts-area-curve").waitFor({ timeout: 60_000 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const mainThreadCpu = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime").value * 1000;

  await chartFigures("price chart in Chromium (Recharts)", async (symbol, range, { goTo, press }) => {
    const before = await page.evaluate(() => window.__curve());
    const start = await page.evaluate(() => performance.now());
    const cpuStart = await mainThreadCpu();
    const shown = page.evaluate(([r, b]) => window.__chartShown(r, b), [range, before]);
    await page.evaluate(([s, r]) => (s ? window.__goToStock(s) : window.__pressRange(r)), [goTo, press]);
    const painted = await shown;
    const cpu = (await mainThreadCpu()) - cpuStart;
    const requestEnd = await page.evaluate(([s, r, t]) => window.__candlesEnd(s, r, t), [symbol, range, start]);
    return { total: painted - start, drawing: requestEnd === null ? painted - start : painted - requestEnd, cpu, requested: requestEnd !== null };
  });

  // The snapshot needs a signal: generated for the last stock shown.
  await page.locator("#generate-ai-signal-btn").click();
  await page.getByRole("button", { name: "Share Snapshot" }).waitFor({ timeout: 60_000 });
  const times = [];
  for (let run = 0; run < 3; run++) {
    // In the page: pressed, then the button back from "Generating..." once the picture is on the clipboard.
    const elapsed = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const button = () => [...document.querySelectorAll("button")].find((b) => /Share Snapshot|Generating/.test(b.textContent));
          let generating = false;
          const start = performance.now();
          const observer = new MutationObserver(() => {
            const text = button()?.textContent ?? "";
            if (text.includes("Generating")) generating = true;
            else if (generating && text.includes("Share Snapshot")) {
              observer.disconnect();
              resolve(performance.now() - start);
            }
          });
          observer.observe(document.body, { childList: true, subtree: true, characterData: true });
          button().click();
        }),
    );
    times.push(Math.round(elapsed));
  }
  console.log(`  share snapshot, press to clipboard: ${times.map((t) => `${t} ms`).join(", ")} (the first embeds the fonts)`);
  reportFigure("share snapshot in Chromium, press to clipboard (the last of 3)", times[times.length - 1], "ms");
} finally {
  await client.close();
}
