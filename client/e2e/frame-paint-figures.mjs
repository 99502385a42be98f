// Figures for the signed-in frame in Chromium against the reference backend (run by
// bench/client-frame.sh; prints, never fails on a number):
//   - first paint of the window (title bar over the loading face), from the page's start
//   - the sign-in market load finished (snapshot, stock list and watchlist answered)
//   - first paint of the signed-in working frame (holds the 3 s minimum loading time)
//   - layout and style work per second while the ticker runs (it moves by transform only)
//   - the client's JavaScript, gzipped: all of it, and what the page loads before its first paint
import { readFileSync, readdirSync } from "node:fs";
import { reportFigure } from "./benchReport.mjs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { CLIENT_API_BASE, hostMarkerScript, oneTimeTokenFromSignInForm, routeClientToBackend, startBackend } from "./backend.mjs";
import { MARKET_CACHE_KEYS, distDir, launchBrowser, serveClient } from "./support.mjs";

const RUNS = Number(process.env.RUNS || 5);
const SIGN_IN_LOAD = ["/api/market/snapshot", "/api/market/stocks"];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${Math.round(value)} ms`;
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

function javascriptSizes() {
  const assets = join(distDir, "assets");
  const files = readdirSync(assets).filter((f) => f.endsWith(".js"));
  const gz = (file) => gzipSync(readFileSync(join(assets, file)), { level: 9 }).length;
  const html = readFileSync(join(distDir, "index.html"), "utf8");
  const initial = files.filter((f) => html.includes(`/assets/${f}`));
  const sum = (list) => list.reduce((total, f) => total + gz(f), 0);
  return { files: files.length, total: sum(files), initial: sum(initial), initialFiles: initial.length };
}

// Records, in the page's own clock, the frame after the working frame first entered the document.
const frameWatch = () => {
  window.__frameTimes = {};
  const seen = new MutationObserver(() => {
    if (window.__frameTimes.app === undefined && document.querySelector('[data-face="app"]')) {
      window.__frameTimes.app = -1;
      requestAnimationFrame(() => requestAnimationFrame((t) => (window.__frameTimes.app = t)));
    }
  });
  document.addEventListener("DOMContentLoaded", () => seen.observe(document.body, { childList: true, subtree: true }));
};

async function sessionToken(context, backendOrigin) {
  const oneTime = await oneTimeTokenFromSignInForm(context, backendOrigin, `bench${Date.now() % 1_000_000}`);
  const response = await fetch(`${backendOrigin}/api/auth/desktop/exchange`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ token: oneTime }),
  });
  const body = await response.json();
  const token = body?.data?.sessionToken ?? body?.sessionToken;
  if (!token) throw new Error(`the exchange gave no session token: ${JSON.stringify(body)}`);
  return token;
}

async function measureOnce(browser, site, backendOrigin, token) {
  const page = await browser.context.newPage();
  await routeClientToBackend(page, backendOrigin);
  await page.addInitScript(hostMarkerScript(null));
  await page.addInitScript(
    ([token, keys]) => {
      localStorage.setItem("orvantide_session_token", token);
      // The tour's welcome screen (1.5 s after the frame) would weigh on the figures of the frame.
      localStorage.setItem("orvantide:induction_status", "complete");
      for (const key of keys) localStorage.removeItem(key);
      sessionStorage.clear();
    },
    [token, MARKET_CACHE_KEYS],
  );
  await page.addInitScript(frameWatch);
  await page.goto(`${site.origin}/`);
  await page.waitForFunction(() => window.__frameTimes?.app > 0, null, { timeout: 30_000 });
  const figures = await page.evaluate(
    ([apiBase, paths]) => {
      const paint = performance.getEntriesByType("paint").find((p) => p.name === "first-contentful-paint");
      const loads = performance
        .getEntriesByType("resource")
        .filter((r) => r.name.startsWith(apiBase) && paths.some((p) => new URL(r.name).pathname === p));
      return {
        firstPaint: paint?.startTime ?? NaN,
        marketLoaded: loads.length > 0 ? Math.max(...loads.map((r) => r.responseEnd)) : NaN,
        framePaint: window.__frameTimes.app,
      };
    },
    [CLIENT_API_BASE, SIGN_IN_LOAD],
  );
  return { page, figures };
}

async function tickerWork(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  await page.mouse.move(600, 700);
  await page.waitForTimeout(1500); // the page settles: charts and lists have drawn
  const before = await metrics();
  const seconds = 3;
  await page.waitForTimeout(seconds * 1000);
  const after = await metrics();
  const moving = await page.evaluate(() => document.querySelector("[data-ticker-strip]")?.getAnimations().length ?? 0);
  return {
    layouts: (after.LayoutCount - before.LayoutCount) / seconds,
    styles: (after.RecalcStyleCount - before.RecalcStyleCount) / seconds,
    moving,
  };
}

const backend = await startBackend();
const site = await serveClient();
const browser = await launchBrowser();
try {
  const token = await sessionToken(browser.context, backend.origin);
  const runs = [];
  let last = null;
  for (let i = 0; i < RUNS; i++) {
    const { page, figures } = await measureOnce(browser, site, backend.origin, token);
    runs.push(figures);
    if (last) await last.close();
    last = page;
  }
  const work = await tickerWork(last);
  const js = javascriptSizes();
  const column = (name) => runs.map((r) => r[name]).filter(Number.isFinite);
  const line = (label, name) => {
    const values = column(name);
    console.log(`${label}: median ${ms(median(values))} (min ${ms(Math.min(...values))}, max ${ms(Math.max(...values))}, ${values.length} runs)`);
    reportFigure(`Chromium: ${label} (median of ${values.length})`, median(values), "ms");
  };
  line("window first paint (loading face)", "firstPaint");
  line("sign-in market load finished", "marketLoaded");
  line("signed-in frame first paint (3 s minimum included)", "framePaint");
  console.log(`ticker running (${work.moving} animation): ${work.layouts.toFixed(1)} layouts/s, ${work.styles.toFixed(1)} style recalcs/s`);
  console.log(`client JavaScript gzipped: ${kib(js.total)} in ${js.files} files; loaded before first paint: ${kib(js.initial)} in ${js.initialFiles} files`);
  reportFigure("client JavaScript loaded before first paint, gzipped", js.initial / 1024, "KiB");
} finally {
  await browser.close();
  await site.close();
  await backend.stop();
}
