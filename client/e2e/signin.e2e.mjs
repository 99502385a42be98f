// The built client in Chromium: start-up guards, the sign-in screen, and the sign-in road from an
// "orvantide://auth" start link to the signed-in frame. The host's marker object is played by a
// small script and the backend's sign-in endpoints by request interception.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { CLIENT_API_BASE as API_BASE, hostMarkerScript } from "./backend.mjs";
import { launchBrowser, serveClient } from "./support.mjs";

const CORS = { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*", "Access-Control-Allow-Methods": "POST, OPTIONS" };

let site;
let browser;
before(async () => {
  site = await serveClient();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

/** Answers the sign-in endpoints; records what the client posted. */
async function fakeSignInBackend(page, answers) {
  const posted = [];
  await page.route(`${API_BASE}/api/auth/desktop/**`, async (route) => {
    const request = route.request();
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: CORS });
    const path = new URL(request.url()).pathname;
    posted.push({ path, body: JSON.parse(request.postData() ?? "null") });
    const answer = answers[path] ?? { status: 404, body: {} };
    return route.fulfill({ status: answer.status ?? 200, headers: CORS, contentType: "application/json", body: JSON.stringify(answer.body) });
  });
  return posted;
}

describe("built client in a browser", () => {
  it('shows the sign-in screen at "/" without a session and guards the web view', async () => {
    const page = await browser.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const posted = await fakeSignInBackend(page, {});
    await page.goto(`${site.origin}/`);
    await page.getByRole("button", { name: "Authenticate" }).waitFor();
    assert.equal(await page.title(), "Orvantide");
    assert.deepEqual(posted, [], "no request without a stored session");

    const outcome = await page.evaluate(() => {
      const fire = (event) => (document.body.dispatchEvent(event), event.defaultPrevented);
      return {
        ctrlR: fire(new KeyboardEvent("keydown", { key: "r", ctrlKey: true, bubbles: true, cancelable: true })),
        f5: fire(new KeyboardEvent("keydown", { key: "F5", bubbles: true, cancelable: true })),
        ctrlK: fire(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true, cancelable: true })),
        ctrlWheel: fire(new WheelEvent("wheel", { deltaY: 50, ctrlKey: true, bubbles: true, cancelable: true })),
        contextMenu: fire(new MouseEvent("contextmenu", { button: 2, bubbles: true, cancelable: true })),
      };
    });
    assert.deepEqual(outcome, { ctrlR: true, f5: true, ctrlK: false, ctrlWheel: true, contextMenu: true });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("signs in from the start link and lands on /dashboard", async () => {
    const page = await browser.context.newPage();
    const posted = await fakeSignInBackend(page, {
      "/api/auth/desktop/exchange": { body: { success: true, data: { sessionToken: "session-e2e" } } },
    });
    await page.addInitScript(hostMarkerScript("orvantide://auth?token=one%2Btime/token"));
    await page.goto(`${site.origin}/`);
    await page.getByText("Authentication successful!").waitFor();
    // The working frame, on the dashboard by the title bar's page title.
    await page.locator('[data-face="app"] [data-page-title]').filter({ hasText: /^Dashboard$/ }).waitFor({ timeout: 10_000 });
    assert.equal(new URL(page.url()).pathname, "/dashboard");
    assert.deepEqual(posted, [{ path: "/api/auth/desktop/exchange", body: { token: "onetimetoken" } }]);
    assert.equal(await page.evaluate(() => localStorage.getItem("orvantide_session_token")), "session-e2e");
    await page.close();
  });
});
