// Signing in from a plain browser, as `make run` offers without a display: the reference backend
// serves the built client, so the client and the backend's sign-in page share one origin. Pressing
// Authenticate opens the sign-in page in a new tab with "show the token" ticked; signing up there
// hands the token to the client's tab, which becomes signed in. No host marker here.
// The client calls the backend address it was built with (ORVANTIDE_API_BASE); Chromium's host
// resolver sends that address to this test's backend, so that every page keeps the built origin.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { CLIENT_API_BASE, startBackend } from "./backend.mjs";
import { distDir, launchBrowser, saveScreenshot } from "./support.mjs";

let backend;
let browser;

before(async () => {
  backend = await startBackend({ env: { ORVANTIDE_CLIENT_DIR: distDir } });
  const builtFor = new URL(CLIENT_API_BASE).host;
  const listening = new URL(backend.origin).host;
  browser = await launchBrowser({ args: [`--host-resolver-rules=MAP ${builtFor} ${listening}`] });
});

after(async () => {
  await browser?.close();
  await backend?.stop();
});

describe("signing in from a plain browser against the backend that serves the client", () => {
  it("Authenticate opens the sign-in page with the token choice ticked; signing up there signs the client tab in", async () => {
    const client = await browser.context.newPage();
    const errors = [];
    client.on("pageerror", (e) => errors.push(e.message));
    await client.goto(`${CLIENT_API_BASE}/`);
    const authenticate = client.getByRole("button", { name: "Authenticate" });
    await authenticate.waitFor({ timeout: 15_000 });
    assert.equal(await client.evaluate(() => "__ORVANTIDE_HOST__" in window), false);

    const [signIn] = await Promise.all([browser.context.waitForEvent("page"), authenticate.click()]);
    await signIn.waitForLoadState();
    const opened = new URL(signIn.url());
    assert.equal(opened.origin, new URL(CLIENT_API_BASE).origin, "the same origin as the client");
    assert.equal(`${opened.pathname}${opened.search}`, "/api/auth/desktop/initiate?manual=1");
    assert.equal(await signIn.isChecked('input[name="manual"]'), true, "show the token is ticked");
    await client.getByRole("button", { name: "Opening browser..." }).waitFor();

    await signIn.fill("#username", `browser${Date.now() % 1_000_000}`);
    await signIn.fill("#password", "correct horse battery");
    await signIn.click('button[name="create"]');
    await signIn.locator("code.token").waitFor();
    const handoff = signIn.getByRole("status");
    await handoff.waitFor({ timeout: 10_000 });
    assert.equal(await handoff.textContent(), "Orvantide has your sign-in. You can return to the Orvantide tab.");
    await saveScreenshot(signIn, "browser-signin-token-page");

    await client.bringToFront();
    await client.getByText("Authentication successful!").waitFor({ timeout: 10_000 });
    await client.locator('[data-face="app"] [data-page-title]').filter({ hasText: /^Dashboard$/ }).waitFor({ timeout: 20_000 });
    assert.equal(new URL(client.url()).pathname, "/dashboard");
    assert.notEqual(await client.evaluate(() => localStorage.getItem("orvantide_session_token")), null);
    await client.locator("[data-top-stock]").first().waitFor({ timeout: 10_000 });
    await saveScreenshot(client, "browser-signin-client");
    assert.deepEqual(errors, []);
  });
});
