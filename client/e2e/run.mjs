// Runs the browser suites (client/e2e/*.e2e.mjs) one file at a time with Node's test runner.
// One reference backend, one static server for the built client and one Chromium are started here
// and shared by every suite (their addresses reach the suites through ORVANTIDE_E2E_*): each suite
// makes its own account and browser context, so suites stay apart while the programs start once.
// A suite that needs a program of its own (a backend it stops, browser-wide flags) starts it itself.
// `node e2e/run.mjs <name>...` runs only the suites whose file names contain one of the names.
import { readdirSync } from "node:fs";
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startBackend } from "./backend.mjs";
import { CHROMIUM_ARGS, startClientServer } from "./support.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const wanted = process.argv.slice(2);
const files = readdirSync(here)
  .filter((f) => f.endsWith(".e2e.mjs"))
  .filter((f) => wanted.length === 0 || wanted.some((name) => f.includes(name)))
  .sort()
  .map((f) => join(here, f));
if (files.length === 0) {
  console.log("no browser suites");
  process.exit(0);
}

const backend = await startBackend();
const site = await startClientServer();
const browser = await chromium.launchServer({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });

let status = 1;
try {
  const child = spawn(process.execPath, ["--test", "--test-concurrency=1", ...files], {
    stdio: "inherit",
    env: {
      ...process.env,
      ORVANTIDE_E2E_BACKEND: backend.origin,
      ORVANTIDE_E2E_SITE: site.origin,
      ORVANTIDE_E2E_BROWSER_WS: browser.wsEndpoint(),
    },
  });
  status = await new Promise((resolve) => child.on("exit", (code) => resolve(code ?? 1)));
} finally {
  await browser.close();
  await site.close();
  await backend.stop();
}
process.exit(status);
