// Figures for the stock page in the real host window (run by bench/stock-page.sh under Xvfb and a
// session bus; prints, never fails on a number): the price chart's first draws at "1M" and "MAX"
// and a range switch, over the same stocks and with the same in-page measure as the Chromium
// figures, with the CPU time the web view's processes spent on each step; then the share snapshot
// from the press to the picture on the X clipboard.
import { CHART_WATCH, chartFigures } from "../../../client/e2e/chartTiming.mjs";
import { treeCpuMs, until } from "./harness.mjs";
import { signedInHost } from "./signed-in.mjs";
import { reportFigure } from "../../../client/e2e/benchReport.mjs";

const host = await signedInHost(null, { name: "chartbench" });
try {
  const { session, pid } = host;
  await session.navigate("app://localhost/stocks/AAPL");
  await until("the stock page", async () => session.exec("return !!document.querySelector('[data-chart-area] .recharts-area-curve')"), 90000);
  await session.exec(CHART_WATCH);

  await chartFigures("price chart in the host window (WebKitGTK, Recharts)", async (symbol, range, { goTo, press }) => {
    const before = await session.exec("return window.__curve()");
    const start = await session.exec("return performance.now()");
    const cpuStart = treeCpuMs(pid);
    // The end of the candle request is read in the page as soon as the chart is painted, in the
    // same script: one answer of two plain numbers (or null) per step.
    const shown = session.evalAsync(
      `const painted = await window.__chartShown(args[0], args[1]);
       return { painted, requestEnd: window.__candlesEnd(args[2], args[0], args[3]) };`,
      range, before, symbol, start,
    );
    await session.exec("arguments[0] ? window.__goToStock(arguments[0]) : window.__pressRange(arguments[1])", goTo ?? null, press ?? null);
    const answer = await shown;
    if (!answer.ok) throw new Error(`the chart at ${range} for ${symbol}: ${answer.error}`);
    const { painted, requestEnd } = answer.value;
    const cpu = treeCpuMs(pid) - cpuStart;
    return { total: painted - start, drawing: requestEnd === null ? painted - start : painted - requestEnd, cpu, requested: requestEnd !== null };
  });

  await session.exec("document.getElementById('generate-ai-signal-btn').click()");
  await until("the signal", async () =>
    session.exec("return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('Share Snapshot'))"), 60000);
  const times = [];
  for (let run = 0; run < 3; run++) {
    const answer = await session.evalAsync(`
      return await new Promise((resolve) => {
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
      });`);
    times.push(Math.round(answer.value));
  }
  console.log(`  share snapshot, press to clipboard: ${times.map((t) => `${t} ms`).join(", ")} (the first embeds the fonts)`);
  reportFigure("share snapshot in the host window, press to clipboard (the last of 3)", times[times.length - 1], "ms");
} finally {
  await host.stop();
}
