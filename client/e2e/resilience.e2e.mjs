// The signed-in client in Chromium when things go wrong, against the real reference backend: the
// browser goes offline and comes back, the backend answers slowly, local storage refuses every
// write, the backend stops and starts again on the same port and data folder, and the session is
// revoked from elsewhere. The page must never fail, keep what it has, and recover.
// Screenshots are written to $ORVANTIDE_E2E_SHOTS (default: a folder in the system temporary
// directory) and their paths printed, to be looked at.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { CLIENT_API_BASE, hostMarkerScript, oneTimeTokenFromSignInForm, startBackend } from "./backend.mjs";
import { launchBrowser, MARKET_CACHE_KEYS, saveScreenshot, serveClient } from "./support.mjs";

const data = mkdtempSync(join(tmpdir(), "orvantide-resilience-"));
let backend;
let port;
let site;
let browser;
let page;
const pageErrors = [];
/** What the page asked the backend: "METHOD /path status" (or "FAILED"), in order. */
const traffic = [];
/** Test-only faults between the page and the backend. */
const faults = { delayMs: 0, offline: false };

const shoot = (name) => saveScreenshot(page, name);
const face = () => page.locator("[data-face]").getAttribute("data-face");
const signal = () => page.locator("[data-signal-level]");
const sidebarLink = (name) => page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name });
const requestsTo = (path, from = 0) => traffic.slice(from).filter((line) => line.split(" ")[1] === path);

before(async () => {
  backend = await startBackend({ data });
  port = Number(new URL(backend.origin).port);
  site = await serveClient();
  browser = await launchBrowser();
  const token = await oneTimeTokenFromSignInForm(browser.context, backend.origin, `resilience${Date.now() % 1_000_000}`);
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1300, height: 850 });
  page.on("pageerror", (e) => pageErrors.push(e.message));
  // The page's backend address leads here; the backend is whatever runs on `port` at the time.
  await page.route(`${CLIENT_API_BASE}/**`, async (route) => {
    const url = new URL(route.request().url());
    const line = `${route.request().method()} ${url.pathname}`;
    if (faults.delayMs) await new Promise((resolve) => setTimeout(resolve, faults.delayMs));
    if (faults.offline) {
      traffic.push(`${line} FAILED`);
      return route.abort("internetdisconnected");
    }
    try {
      const response = await route.fetch({ url: `http://127.0.0.1:${port}${url.pathname}${url.search}` });
      traffic.push(`${line} ${response.status()}`);
      await route.fulfill({ response });
    } catch {
      traffic.push(`${line} FAILED`);
      await route.abort("connectionrefused").catch(() => undefined);
    }
  });
  await page.addInitScript(hostMarkerScript(`orvantide://auth?token=${token}`));
  await page.addInitScript(() => {
    if (!localStorage.getItem("theme")) localStorage.setItem("theme", "dark");
    if (!localStorage.getItem("baseCurrency")) localStorage.setItem("baseCurrency", "USD");
    // The onboarding tour's welcome screen would cover the pages this suite works on.
    if (!localStorage.getItem("orvantide:induction_status")) localStorage.setItem("orvantide:induction_status", "complete");
    // Storage that refuses every write while the window is named so (a full disk, a full quota).
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (window.name === "storage-full") throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      return setItem.call(this, key, value);
    };
  });
  await page.goto(`${site.origin}/`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
  await page.locator("[data-top-stock]").first().waitFor({ timeout: 10_000 });
});

after(async () => {
  await browser?.close();
  await site?.close();
  await backend?.stop();
  rmSync(data, { recursive: true, force: true });
});

describe("the signed-in client when things go wrong", () => {
  it("goes offline and back: the indicator says so, a page that could not load comes back", async () => {
    await browser.context.setOffline(true);
    faults.offline = true;
    await page.waitForFunction(() => document.querySelector("[data-signal-level]")?.getAttribute("data-signal-level") === "0", null, { timeout: 6_000 });
    assert.equal(await signal().getAttribute("aria-label"), "Offline");

    // The stocks page's code has not been fetched yet in this run.
    await sidebarLink("Stocks").click();
    await page.getByRole("alert").filter({ hasText: "This page could not be shown." }).waitFor();
    await shoot("resilience-offline-page");

    await browser.context.setOffline(false);
    faults.offline = false;
    await page.waitForFunction(() => document.querySelector("[data-signal-level]")?.getAttribute("data-signal-level") !== "0", null, { timeout: 6_000 });
    await sidebarLink("Dashboard").click();
    await page.locator("[data-top-stock]").first().waitFor();
    await sidebarLink("Stocks").click();
    await page.locator("[data-stock-row]").first().waitFor({ timeout: 10_000 });
    assert.deepEqual(pageErrors, []);
  });

  it("shows loading states for a slow backend and asks for each thing once", async () => {
    faults.delayMs = 1_500;
    try {
      const from = traffic.length;
      await sidebarLink("Dashboard").click();
      await page.locator("[data-news-skeleton]").first().waitFor();
      await shoot("resilience-slow-dashboard");
      await page.locator("[data-news-card]").first().waitFor({ timeout: 10_000 });
      await page.getByText("Awaiting Macro data...").waitFor({ state: "detached", timeout: 10_000 });
      for (const path of ["/api/market/news", "/api/ai/signals/top", "/api/v1/whales/stats", "/api/ai/regime/latest", "/api/ai/macro"]) {
        assert.equal(requestsTo(path, from).length, 1, `${path}: ${traffic.slice(from).join(", ")}`);
      }
      // The stock list and its candles are fresh in the caches: no request.
      assert.deepEqual(requestsTo("/api/market/stocks", from), []);
    } finally {
      faults.delayMs = 0;
    }
  });

  it("works with local storage refusing every write", async () => {
    await page.evaluate((keys) => {
      for (const key of keys) localStorage.removeItem(key);
      window.name = "storage-full";
    }, MARKET_CACHE_KEYS);
    try {
      await page.reload();
      await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
      await page.locator("[data-top-stock]").first().waitFor({ timeout: 10_000 });
      await page.keyboard.press("Control+b");
      await page.waitForFunction(() => document.querySelector("aside")?.getAttribute("data-collapsed") === "true");
      await sidebarLink("Stocks").click();
      await page.locator("[data-stock-row]").first().waitFor({ timeout: 10_000 });
      await page.getByPlaceholder("Search stocks").fill("apple");
      await page.locator("[data-stock-row]", { hasText: "AAPL" }).waitFor();
      await shoot("resilience-storage-full");
      assert.equal(await page.evaluate(() => localStorage.getItem("market:stocks:v1")), null, "nothing was written");
      assert.deepEqual(pageErrors, []);
    } finally {
      await page.evaluate(() => (window.name = ""));
      await page.getByPlaceholder("Search stocks").fill("");
      await page.keyboard.press("Control+b");
    }
  });

  it("keeps what it shows while the backend is away and recovers when it returns", async () => {
    await sidebarLink("Dashboard").click();
    await page.locator("[data-news-card]").first().waitFor({ timeout: 10_000 });
    await backend.stop();

    await sidebarLink("Stocks").click();
    await page.locator("[data-stock-row]").first().waitFor();
    await sidebarLink("Dashboard").click();
    await page.getByText("No recent developments available").waitFor({ timeout: 10_000 });
    assert.equal(await page.locator("[data-top-stock]").count(), 4, "the cached top stocks stay");
    assert.ok((await page.locator("[data-ticker-strip]").count()) === 1, "the ticker stays");
    assert.equal(await face(), "app");
    await shoot("resilience-backend-away");

    backend = await startBackend({ data, port });
    await page.getByRole("button", { name: "Refresh news feed" }).click();
    await page.locator("[data-news-card]").first().waitFor({ timeout: 10_000 });
    // The same data folder keeps the session: a reload validates it again and stays signed in.
    const from = traffic.length;
    await page.evaluate(() => sessionStorage.removeItem("orvantide_session_valid"));
    await page.reload();
    await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
    assert.deepEqual(requestsTo("/api/auth/desktop/validate", from), ["POST /api/auth/desktop/validate 200"]);
    assert.deepEqual(pageErrors, []);
  });

  it("after the session is revoked elsewhere, refused requests stay single and the next start shows the sign-in screen", async () => {
    await page.locator("[data-top-stock]").first().waitFor({ timeout: 10_000 });
    const token = await page.evaluate(() => localStorage.getItem("orvantide_session_token"));
    const answer = await fetch(`http://127.0.0.1:${port}/api/auth/desktop/signout`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ sessionToken: token }),
    });
    assert.equal(answer.status, 200);

    // The session is checked at start only: within the run a refused request is the caller's
    // failure, shown as its own empty text, and nothing retries it.
    const from = traffic.length;
    await page.getByRole("button", { name: "Refresh news feed" }).click();
    await page.getByText("No recent developments available").waitFor({ timeout: 10_000 });
    assert.equal(await face(), "app");
    const settled = traffic.length;
    await page.waitForTimeout(1_500);
    assert.deepEqual(traffic.slice(settled), []);
    const refused = traffic.slice(from).filter((line) => line.endsWith(" 401"));
    assert.ok(refused.length >= 1 && refused.length <= 3, `refusals: ${refused.join(", ")}`);

    // The next start validates the session: the backend's 401 removes the token and the sign-in
    // screen shows.
    const restart = traffic.length;
    await page.evaluate(() => sessionStorage.removeItem("orvantide_session_valid"));
    await page.reload();
    await page.locator('[data-face="sign-in"]').waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Authenticate" }).waitFor();
    await shoot("resilience-revoked");
    assert.equal(await page.evaluate(() => localStorage.getItem("orvantide_session_token")), null);
    assert.deepEqual(requestsTo("/api/auth/desktop/validate", restart), ["POST /api/auth/desktop/validate 401"]);
    assert.deepEqual(pageErrors, []);
  });
});
