// The update road in Chromium, signed in against the real reference backend: the release server
// answers the client's manifest pre-check and a stand-in for the host's updater answers the update
// events as the desktop host does. A release shows as the sidebar's dot and in Settings → About;
// "Update Now" downloads, "Restart" relaunches; a failed check shows its error and can be tried
// again. Screenshots are written to $ORVANTIDE_E2E_SHOTS.
import assert from "node:assert/strict";
import { after, before, it } from "node:test";
import { signedInClient } from "./backend.mjs";
import { saveScreenshot } from "./support.mjs";

const RELEASE = { version: "1.5.0", date: "2026-03-01T10:00:00Z", body: "Faster charts and a calmer ticker" };
const MANIFEST_URL = "http://127.0.0.1:8787/update/linux-x86_64/latest.json";

let client;
let page;
/** The client's manifest requests, with their Accept header. */
const manifestRequests = [];

/**
 * The host's updater, played in the page: a check answers with the release (or "UPTODATE", or the
 * error in `__updater.checkError`); an install sends PENDING, progress and DOWNLOADED at once and
 * DONE when the test calls `__updater.finish()`.
 */
function playUpdater(release) {
  const host = window.__ORVANTIDE_HOST__;
  const handlers = new Map();
  const send = (event, payload) => [...(handlers.get(event) ?? [])].forEach((handler) => handler(payload));
  const state = (window.__updater = { release, checkError: null, checks: 0, installs: 0, relaunches: 0, finish: () => undefined });
  host.listen = async (event, handler) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event).add(handler);
    return () => handlers.get(event).delete(handler);
  };
  host.emit = async (event) => {
    if (event === "updater://check") {
      state.checks += 1;
      setTimeout(() => {
        if (state.checkError) send("updater://status", { status: "ERROR", error: state.checkError });
        else if (state.release) send("updater://update-available", state.release);
        else send("updater://status", { status: "UPTODATE" });
      }, 100);
    } else if (event === "updater://install") {
      state.installs += 1;
      setTimeout(() => {
        send("updater://status", { status: "PENDING" });
        send("updater://download-progress", { chunkLength: 4096, contentLength: 8192 });
        send("updater://status", { status: "DOWNLOADED" });
      }, 100);
      state.finish = () => send("updater://status", { status: "DONE" });
    }
  };
  host.relaunch = async () => {
    state.relaunches += 1;
  };
}

const box = () => page.locator("[data-update-status]");
const updaterState = () => page.evaluate(() => ({ ...window.__updater, finish: undefined }));

before(async () => {
  client = await signedInClient({ name: "updates", theme: "dark", viewport: { width: 1280, height: 900 } });
  page = client.page;
  await page.addInitScript(playUpdater, RELEASE);
  // The release server (routes added later take precedence over the backend's).
  await page.route(MANIFEST_URL, async (route) => {
    manifestRequests.push(route.request().headers().accept);
    await route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify({
        version: RELEASE.version,
        pub_date: RELEASE.date,
        notes: RELEASE.body,
        platforms: { "linux-x86_64": { url: "http://127.0.0.1:8787/update/linux-x86_64/orvantide-1.5.0-linux-x86_64", signature: "c2ln" } },
      }),
    });
  });
  await page.goto(`${client.site.origin}/`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
});

after(async () => {
  await client?.close();
});

it("a release shows as the Settings entry's dot and in About, and installs with Update Now", async () => {
  const settings = page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Settings" });
  await settings.locator("[data-update-dot]").waitFor();
  assert.deepEqual(manifestRequests, ["application/json"]);

  await settings.click();
  await box().filter({ hasText: "New Update: 1.5.0" }).waitFor();
  assert.match(await box().innerText(), /Faster charts and a calmer ticker/);
  await box().scrollIntoViewIfNeeded();
  await saveScreenshot(page, "update-available-dark");

  await box().getByRole("button", { name: "Update Now" }).click();
  await box().getByText("Downloading update...").waitFor();
  await saveScreenshot(page, "update-downloading-dark");

  await page.evaluate(() => window.__updater.finish());
  await box().getByText("Update ready to install").waitFor();
  await saveScreenshot(page, "update-ready-dark");
  await box().getByRole("button", { name: "Restart" }).click();
  await page.waitForFunction(() => window.__updater.relaunches === 1);
  assert.deepEqual(client.pageErrors, []);
});

it("a failed check shows its error and can be tried again", async () => {
  await page.evaluate(() => localStorage.setItem("theme", "light"));
  await page.addInitScript(() => {
    window.__updater.release = null;
    window.__updater.checkError = "the release manifest could not be fetched: HTTP 503";
  });
  await page.reload();
  await box().filter({ hasText: "Error: the release manifest could not be fetched: HTTP 503" }).waitFor({ timeout: 20_000 });
  await box().scrollIntoViewIfNeeded();
  await saveScreenshot(page, "update-error-light");
  // No release to offer: no dot.
  assert.equal(await page.locator("[data-update-dot]").count(), 0);

  await page.evaluate(() => {
    window.__updater.checkError = null;
  });
  await box().getByRole("button", { name: "Try check again" }).click();
  await box().filter({ hasText: "Your application is up to date" }).waitFor();
  await saveScreenshot(page, "update-uptodate-light");
  assert.equal((await updaterState()).checks, 2);
  assert.deepEqual(client.pageErrors, []);
});
