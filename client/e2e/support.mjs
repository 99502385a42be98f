// Shared pieces of the browser suites: a static server for the built client (with the index
// fallback the host's asset table also has), a fresh headless Chromium and screenshots.
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

/** The built client: $ORVANTIDE_CLIENT_DIST when set (a build of one's own), else client/dist. */
export const distDir = process.env.ORVANTIDE_CLIENT_DIST
  ? resolve(process.env.ORVANTIDE_CLIENT_DIST)
  : join(dirname(fileURLToPath(import.meta.url)), "..", "dist");

/** Where screenshots go, to be looked at: $ORVANTIDE_E2E_SHOTS, else a folder in the temporary directory. */
export const SHOTS = process.env.ORVANTIDE_E2E_SHOTS || join(tmpdir(), "orvantide-e2e-shots");

/** The market caches in local storage that the title bar's clearing drops and the sign-in load fills. */
export const MARKET_CACHE_KEYS = ["market:snapshot:v1", "market:stocks:v1", "ticker:watchlist:v1", "fx:rates:v1"];

/** Saves a screenshot of `page` as SHOTS/<name>.png and prints its path. */
export async function saveScreenshot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  const path = join(SHOTS, `${name}.png`);
  await page.screenshot({ path });
  console.log(`screenshot: ${path}`);
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".svg": "image/svg+xml",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
};

/**
 * What the suite runner (run.mjs) shares with every suite it starts: one static server for the
 * built client, one reference backend and one Chromium. Unset when a suite runs on its own, which
 * then starts its own.
 */
export const SHARED = {
  site: process.env.ORVANTIDE_E2E_SITE,
  backend: process.env.ORVANTIDE_E2E_BACKEND,
  browser: process.env.ORVANTIDE_E2E_BROWSER_WS,
};

/** The usual Chromium flags: no first-run pages, and nothing that reaches out of this machine. */
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const VIEWPORT = { width: 1200, height: 800 };

/**
 * The built client on a loopback port; unknown paths get index.html. The runner's shared server
 * when there is one (its `close` then leaves it running), else one of this suite's own.
 */
export async function serveClient({ shared = true } = {}) {
  if (shared && SHARED.site) return { origin: SHARED.site, close: async () => undefined };
  return startClientServer();
}

/** Serves client/dist on a free loopback port; unknown paths get index.html. */
export async function startClientServer() {
  statSync(join(distDir, "index.html")); // fails clearly when the client is not built
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    let file = normalize(join(distDir, path));
    if (!file.startsWith(distDir + sep)) file = join(distDir, "index.html");
    let body;
    try {
      body = statSync(file).isFile() ? readFileSync(file) : null;
    } catch {
      body = null;
    }
    if (body === null) {
      file = join(distDir, "index.html");
      body = readFileSync(file);
    }
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/**
 * A fresh browser context with storage of its own. Without extra `args` it is a context of the
 * runner's shared Chromium when there is one (`close` ends only the context); otherwise, or with
 * `args` (flags that apply to the whole browser), a headless Chromium of its own with a fresh
 * profile that `close` removes again.
 */
export async function launchBrowser({ args = [] } = {}) {
  if (SHARED.browser && args.length === 0) {
    const browser = await chromium.connect(SHARED.browser);
    const context = await browser.newContext({ viewport: VIEWPORT });
    return {
      context,
      close: async () => {
        await context.close().catch(() => undefined);
        await browser.close();
      },
    };
  }
  const profile = mkdtempSync(join(tmpdir(), "orvantide-e2e-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: VIEWPORT,
    args: [...CHROMIUM_ARGS, ...args],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
