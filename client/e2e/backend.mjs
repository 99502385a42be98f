// The reference backend for browser runs: started on a free loopback port with a fresh data folder,
// signed in to through its own sign-in form, and put behind the address the built client calls.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, serveClient, SHARED } from "./support.mjs";

const repoRoot = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const backendBinary = process.env.ORVANTIDE_BACKEND_BIN || join(repoRoot, "build", "backend", "orvantide-backend");

/** The backend base URL the built client calls (the build setting, default http://127.0.0.1:8787). */
export const CLIENT_API_BASE = process.env.ORVANTIDE_API_BASE?.replace(/\/+$/, "") || "http://127.0.0.1:8787";

/**
 * Starts the backend on `port` (0: a free one) with `env` added to its settings; resolves once it
 * listens. Its data lives in the folder `data` when given (the caller's, kept, so that a backend
 * started again finds it), else in a fresh folder of its own that `stop` removes after ending it.
 */
export async function startBackend({ env = {}, data, port = 0 } = {}) {
  if (!existsSync(backendBinary)) {
    throw new Error(`the reference backend is not built: ${backendBinary} is missing (run make)`);
  }
  const ownData = data === undefined;
  const folder = data ?? mkdtempSync(join(tmpdir(), "orvantide-backend-e2e-"));
  const child = spawn(backendBinary, [], {
    env: { ...process.env, ORVANTIDE_BACKEND_PORT: String(port), ORVANTIDE_BACKEND_DATA: folder, ORVANTIDE_LOG_LEVEL: "warn", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`backend did not start within 20 s:\n${output}`)), 20_000);
    const onData = (chunk) => {
      output += chunk;
      const match = /listening on (http:\/\/[^\s]+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1].replace(/\/+$/, ""));
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`backend exited with status ${code} before listening:\n${output}`));
    });
  });
  return {
    origin,
    /** What the backend wrote so far (its log on standard error and its standard output). */
    output: () => output,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      if (ownData) rmSync(folder, { recursive: true, force: true });
    },
  };
}

/**
 * The backend a suite signs in to: the runner's shared one when there is one (`stop` then leaves it
 * running; its users and their data are shared with the other suites, so each suite makes its own
 * account), else one of the suite's own with a fresh data folder. With `env`, always one of the
 * suite's own with these settings added (a backend configured differently from the shared one).
 */
export async function sharedBackend(env) {
  if (env) return startBackend({ env });
  if (SHARED.backend) return { origin: SHARED.backend, stop: async () => undefined };
  return startBackend();
}

/**
 * Creates an account on the backend's own sign-in page in the browser, as a user does in the system
 * browser, and answers the one-time token the page shows when asked not to open the app.
 */
export async function oneTimeTokenFromSignInForm(context, backendOrigin, username, password = "correct horse battery") {
  const page = await context.newPage();
  try {
    await page.goto(`${backendOrigin}/api/auth/desktop/initiate`);
    await page.fill("#username", username);
    await page.fill("#password", password);
    await page.check('input[name="manual"]');
    await page.click('button[name="create"]');
    const token = page.locator("code.token");
    if ((await token.count()) === 0) {
      const notice = await page.locator('[role="alert"]').textContent().catch(() => null);
      throw new Error(`signing in through the form failed: ${notice ?? (await page.title())}`);
    }
    return (await token.textContent()).trim();
  } finally {
    await page.close();
  }
}

/** Sends the page's backend requests (to the address built into the client) to the running backend. */
export async function routeClientToBackend(page, backendOrigin) {
  await page.route(`${CLIENT_API_BASE}/**`, async (route) => {
    const target = backendOrigin + route.request().url().slice(CLIENT_API_BASE.length);
    try {
      const response = await route.fetch({ url: target });
      await route.fulfill({ response });
    } catch {
      await route.abort("connectionrefused").catch(() => undefined);
    }
  });
}

/**
 * Plays the desktop host's marker object: the start link is handed out once, and every window
 * operation is recorded in `window.__hostCalls` so a test can read what the title bar asked for.
 */
export function hostMarkerScript(startLink) {
  return `(() => {
    // The host hands the start link out once per run of the program, not once per page load.
    let startLink = sessionStorage.getItem("__startLinkTaken") ? null : ${JSON.stringify(startLink)};
    const calls = (window.__hostCalls = []);
    const record = (name) => async () => { calls.push(name); };
    const listeners = {};
    window.__hostEmit = (event, payload) => {
      for (const handler of listeners[event] ?? []) handler(payload);
      return (listeners[event]?.size ?? 0) > 0;
    };
    window.__ORVANTIDE_HOST__ = {
      invoke: async (cmd) => {
        if (cmd === "consume_initial_deep_link") {
          const link = startLink;
          startLink = null;
          sessionStorage.setItem("__startLinkTaken", "1");
          return link;
        }
        if (cmd === "update_discord_presence") return null;
        throw "command " + cmd + " not found";
      },
      // Handlers by event, so that a suite can play the host's events (window.__hostEmit).
      listen: async (event, handler) => {
        const handlers = (listeners[event] ??= new Set());
        handlers.add(handler);
        return () => handlers.delete(handler);
      },
      emit: async () => undefined,
      window: { minimize: record("minimize"), toggleMaximize: record("toggleMaximize"), hide: record("hide"), startDragging: record("startDragging") },
      openUrl: async () => undefined,
      relaunch: async () => undefined,
      platform: "linux",
      arch: "x86_64",
    };
  })();`;
}

/**
 * The start of a suite on the signed-in frame: the reference backend, the built client and a fresh
 * browser context (the runner's shared backend, client server and Chromium when it runs the suite); an account `<name><digits>` made on the backend's sign-in form; and a page that reaches
 * the backend, plays the host with the sign-in link as its start link, and starts in `theme` and US
 * dollars unless a step stores others. The onboarding tour counts as seen, so its welcome screen
 * does not cover the pages, unless `tour` is true. With `backendEnv`, the suite gets a backend of
 * its own started with these settings (on a free port, with a fresh data folder) instead of the
 * shared one. The page's uncaught errors collect in `pageErrors`; `close` ends everything.
 * Nothing is opened yet: the suite navigates.
 */
export async function signedInClient({ name, theme, viewport, tour = false, backendEnv }) {
  const opened = [];
  const close = async () => {
    for (const stop of opened.reverse()) await stop();
  };
  try {
    const backend = await sharedBackend(backendEnv);
    opened.push(() => backend.stop());
    const site = await serveClient();
    opened.push(() => site.close());
    const browser = await launchBrowser();
    opened.push(() => browser.close());

    const token = await oneTimeTokenFromSignInForm(browser.context, backend.origin, `${name}${Date.now() % 1_000_000}`);
    const page = await browser.context.newPage();
    if (viewport) await page.setViewportSize(viewport);
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(e.message));
    await routeClientToBackend(page, backend.origin);
    await page.addInitScript(hostMarkerScript(`orvantide://auth?token=${token}`));
    await page.addInitScript(
      ([startTheme, tourSeen]) => {
        if (!localStorage.getItem("theme")) localStorage.setItem("theme", startTheme);
        if (!localStorage.getItem("baseCurrency")) localStorage.setItem("baseCurrency", "USD");
        if (tourSeen && !localStorage.getItem("orvantide:induction_status")) localStorage.setItem("orvantide:induction_status", "complete");
      },
      [theme, !tour],
    );
    return { backend, site, browser, page, pageErrors, close };
  } catch (failure) {
    await close();
    throw failure;
  }
}
