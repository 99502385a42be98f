// The in-page side of the stock chart figures, shared by the Chromium run (stock-chart-figures.mjs)
// and the host window run (host/tests/window/stockpage-figures.mjs): what counts as the chart drawn,
// and how the figures are summed up.
import { reportFigure } from "./benchReport.mjs";

/**
 * Installed in the page (as a function's source): `__chartShown(range, before)` resolves with the
 * time of the frame after the chart shows `range` drawn with a curve other than `before`;
 * `__candlesEnd(symbol, range, after)` gives the end of that range's candle request made after
 * `after`, or null when none was made.
 */
export const CHART_WATCH = `(() => {
  window.__chartShown = (range, before) =>
    new Promise((resolve) => {
      const done = () => {
        const area = document.querySelector('[data-chart-area][data-range="' + range + '"]');
        const curve = area && area.querySelector(".recharts-area-curve");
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
      .filter((r) => r.name.includes("/api/market/candles/" + symbol + "?timeframe=" + range) && r.startTime >= after)
      .pop();
    return entry ? entry.responseEnd : null;
  };
  window.__goToStock = (symbol) => {
    history.pushState({}, "", "/stocks/" + symbol);
    dispatchEvent(new PopStateEvent("popstate"));
  };
  window.__pressRange = (range) =>
    [...document.querySelectorAll('[aria-label="Chart range"] button')].find((b) => b.textContent === range).click();
})()`;

/** The stocks the figures are taken over, each shown for the first time in the page's life. */
export const FIGURE_SYMBOLS = (process.env.SYMBOLS || "MSFT,NVDA,JPM,XOM,KO,PG,V").split(",");

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)} ms` : "-");

/**
 * Takes the three steps for each stock with `step(symbol, range, act)` (which answers
 * `{ total, drawing, cpu, requested }`) and prints the medians under `title`.
 */
export async function chartFigures(title, step) {
  const rows = { "first draw at 1M": [], "first draw at MAX": [], "range switch to 1M (held)": [] };
  for (const symbol of FIGURE_SYMBOLS) {
    rows["first draw at 1M"].push(await step(symbol, "1M", { goTo: symbol }));
    rows["first draw at MAX"].push(await step(symbol, "MAX", { press: "MAX" }));
    rows["range switch to 1M (held)"].push(await step(symbol, "1M", { press: "1M" }));
  }
  console.log(`${title}, median of ${FIGURE_SYMBOLS.length} stocks:`);
  for (const [label, list] of Object.entries(rows)) {
    console.log(
      `  ${label.padEnd(27)} ${ms(median(list.map((r) => r.total))).padStart(8)}  drawing ${ms(median(list.map((r) => r.drawing))).padStart(7)}` +
        `  CPU ${ms(median(list.map((r) => r.cpu)))}${list.some((r) => r.requested) ? "" : " (no request)"}`,
    );
    // The first draw at "MAX" has a goal of half a second.
    reportFigure(`${title}: ${label} (median of ${list.length})`, median(list.map((r) => r.total)), "ms", {
      goal: label === "first draw at MAX" ? "<= 500 ms" : "-",
    });
  }
}
