// Figures for the workspace (run by bench/workspace.sh; prints, never fails on a number):
//   - keystroke to repaint in Chromium on a full 20 × 50 sheet of chained formulas: from the key's
//     event to the frame that shows the recalculated cells (goal: within one 16 ms frame)
//   - the export of that full sheet, from the button to the download
//   - the reference backend's answer time for each request the assistant is known for
import { signedInClient } from "./backend.mjs";
import { reportFigure } from "./benchReport.mjs";

const KEYSTROKES = Number(process.env.KEYSTROKES || 40);
const ASKS = Number(process.env.ASKS || 5);

const PROMPTS = [
  "Build an AAPL position sizing model with 2% risk and $50k capital",
  "Create a moving average crossover strategy for TSLA",
  "Analyze QQQ historical volatility over the last 30 days",
  "Calculate the Sharpe ratio of a 60/40 SPY/TLT portfolio",
  "Set up an options pricing model using Black-Scholes for NVDA",
  "Import market data and set up a trading model for MSFT.",
  "Import data for AAPL and show me the active signals.",
];

const COLS = "ABCDEFGHIJKLMNOPQRST".split("");
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const ms = (value) => `${value.toFixed(1)} ms`;

/** Row 1 and column A are inputs; every other cell reads the cell to its left and the one above. */
function chainedSheet() {
  const cells = {};
  for (let row = 1; row <= 50; row++) {
    COLS.forEach((col, c) => {
      const id = `${col}${row}`;
      if (row === 1 || c === 0) cells[id] = { value: String(100 + row + c) };
      else cells[id] = { value: `=(${COLS[c - 1]}${row}+${col}${row - 1})/2+1` };
    });
  }
  return cells;
}

const client = await signedInClient({ name: "figures", theme: "dark", viewport: { width: 1440, height: 900 } });
const { page, backend, site } = client;
try {
  await page.goto(`${site.origin}/workspace`);
  await page.getByRole("grid", { name: "Workspace" }).waitFor({ timeout: 30_000 });
  const token = await page.evaluate(() => localStorage.getItem("orvantide_session_token"));
  const auth = { "Content-Type": "application/json", Authorization: `Bearer ${token}` };
  const stored = await fetch(`${backend.origin}/api/workspace`, {
    method: "POST",
    headers: auth,
    body: JSON.stringify({ data: { cells: chainedSheet(), colWidths: {}, messages: [], charts: [] } }),
  });
  if (!stored.ok) throw new Error(`could not store the sheet: ${stored.status}`);
  await page.reload();
  await page.getByRole("grid", { name: "Workspace" }).waitFor({ timeout: 30_000 });

  // Keystrokes in A2, whose change runs through every formula down to T50.
  await page.locator('[data-cell="A2"]').click();
  await page.keyboard.press("End");
  await page.evaluate(() => {
    window.__keyFrames = [];
    let pressed = null;
    window.addEventListener("keydown", (event) => (pressed = event.timeStamp), true);
    // The last cell rendered (the grid renders the cells in view): it reads A2 through the chain.
    const cells = document.querySelectorAll("[data-cell]");
    const last = cells[cells.length - 1];
    new MutationObserver(() => {
      if (pressed === null) return;
      const start = pressed;
      pressed = null;
      requestAnimationFrame((frame) => window.__keyFrames.push(frame - start));
    }).observe(last, { subtree: true, characterData: true, childList: true });
  });
  for (let i = 0; i < KEYSTROKES; i++) {
    await page.keyboard.press(i % 2 === 0 ? "5" : "Backspace");
    await page.waitForFunction((n) => window.__keyFrames.length >= n, i + 1, { timeout: 10_000 });
  }
  const frames = await page.evaluate(() => window.__keyFrames);
  console.log(`keystroke to repaint, full 20 x 50 chained sheet (${frames.length} keys): median ${ms(percentile(frames, 0.5))}, p95 ${ms(percentile(frames, 0.95))} (goal 16 ms)`);
  reportFigure("workspace: keystroke to repaint, 20 x 50 chained sheet (p95)", percentile(frames, 0.95), "ms", { goal: "<= 16 ms" });

  // The export of the full sheet, from the button to the download (once per page: a browser holds
  // back repeated downloads that a page starts on its own).
  const exports = [];
  for (let i = 0; i < 3; i++) {
    if (i > 0) {
      await page.reload();
      await page.getByRole("grid", { name: "Workspace" }).waitFor({ timeout: 30_000 });
    }
    const started = Date.now();
    await Promise.all([page.waitForEvent("download", { timeout: 60_000 }), page.getByTitle("Export Workspace as XLSX").click()]);
    exports.push(Date.now() - started);
  }
  console.log(`export of the full sheet, button to download: median ${ms(percentile(exports, 0.5))}`);
  reportFigure("workspace: export of the full sheet, button to download (median)", percentile(exports, 0.5), "ms");

  // The assistant at the backend.
  for (const query of PROMPTS) {
    const times = [];
    for (let i = 0; i < ASKS; i++) {
      const started = performance.now();
      const answer = await fetch(`${backend.origin}/api/workspace/ai`, { method: "POST", headers: auth, body: JSON.stringify({ query, grid: {}, messages: [], context: {} }) });
      await answer.json();
      times.push(performance.now() - started);
    }
    console.log(`assistant answer, "${query}": median ${ms(percentile(times, 0.5))}, max ${ms(Math.max(...times))}`);
  }
} finally {
  await client.close();
}
