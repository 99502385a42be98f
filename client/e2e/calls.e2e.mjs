// The Market Hub in Chromium against the real reference backend: sign in, post a call through the
// signal dialog, see the backend acknowledge it, find it by search, close it and find it kept after
// a reload; then post while the backend cannot be reached: the call stays listed with its local id
// and the failure toast shows, and it is still there once the backend is back.
// Screenshots are written to $ORVANTIDE_E2E_SHOTS (default: a folder in the system temporary
// directory) and their paths printed, to be looked at.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { CLIENT_API_BASE, signedInClient } from "./backend.mjs";
import { saveScreenshot } from "./support.mjs";

let client;
let site;
let page;
let pageErrors;
/** While true the backend cannot be reached, as when it is stopped: every connection is refused. */
let backendAway = false;

const shoot = (name) => saveScreenshot(page, name);
const RUN = Date.now() % 1_000_000;
const cardWith = (text) => page.locator("[data-call-card]").filter({ hasText: text });
const dialog = () => page.getByRole("dialog");

before(async () => {
  client = await signedInClient({ name: "calls", theme: "dark", viewport: { width: 1400, height: 900 } });
  ({ site, page, pageErrors } = client);
  // Routes added later are asked first: this one refuses connections while the backend is away.
  await page.route(`${CLIENT_API_BASE}/**`, (route) => (backendAway ? route.abort("connectionrefused") : route.fallback()));
  await page.goto(`${site.origin}/`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
});

after(async () => {
  await client?.close();
});

/** Posts a buy through the dialog: the symbol is checked, the entry proposed, target and stop 10 % away. */
async function postCall(symbol, reasoning) {
  await page.getByRole("button", { name: "Post Signal" }).click();
  await dialog().getByLabel("Stock Symbol").fill(symbol.toLowerCase());
  assert.equal(await dialog().getByLabel("Stock Symbol").inputValue(), symbol);
  await dialog().locator("[data-symbol-verified]").waitFor();
  await dialog().getByRole("button", { name: "Next" }).click();
  const entryField = dialog().getByLabel("Entry Price");
  await page.waitForFunction((el) => el.value !== "", await entryField.elementHandle());
  const entry = Number(await entryField.inputValue());
  assert.ok(entry > 0, `the entry price is proposed from the market (${entry})`);
  await dialog().getByLabel("Target Price").fill((entry * 1.1).toFixed(2));
  await dialog().getByLabel("Stop Loss").fill((entry * 0.9).toFixed(2));
  await dialog().getByRole("button", { name: "Next" }).click();
  await dialog().getByLabel("Reasoning (Optional)").fill(reasoning);
  await shoot("calls-dialog-step3");
  await dialog().getByRole("button", { name: "Post Signal" }).click();
  await dialog().waitFor({ state: "detached" });
  return entry;
}

describe("the Market Hub against the reference backend", () => {
  const reasoning = `Breakout above resistance, run ${RUN}`;

  it("opens from the sidebar with its heading, filters and list", async () => {
    await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Market Hub" }).click();
    await page.getByRole("heading", { level: 1, name: "Market Signals" }).waitFor();
    await page.getByText("Global market intelligence and sentiment stream").waitFor();
    for (const [name, text] of [["Type", "All types"], ["Status", "All status"], ["Time", "All time"], ["Sort", "Newest"]]) {
      assert.equal((await page.getByRole("button", { name }).innerText()).trim(), text);
    }
    await page.locator("[data-call-card], :text('No market calls yet')").first().waitFor();
  });

  it("posts a call that the backend acknowledges, listed at once and found by search", async () => {
    await postCall("AAPL", reasoning);
    const card = cardWith(reasoning);
    await card.waitFor();
    // Acknowledged: the backend's id replaced the local one.
    await page.waitForFunction(
      (text) => [...document.querySelectorAll("[data-call-card]")].some((c) => c.textContent.includes(text) && c.dataset.callId.startsWith("call_")),
      reasoning,
    );
    assert.equal(await card.count(), 1);
    const id = await card.getAttribute("data-call-id");
    assert.match(id, /^call_/);
    // The user's own call: "you" while the signals store lists it, the account's name once the
    // feed (which comes first) carries it.
    assert.match(await card.locator("[data-call-author]").innerText(), /^(you|calls\d+)$/);
    await shoot("calls-posted");

    const search = page.getByPlaceholder("Search by symbol...");
    await search.fill("zzzz");
    await page.getByText("No market calls yet").waitFor();
    await search.fill("aap");
    await card.waitFor();
    const symbols = await page.locator("[data-call-card] a").allInnerTexts();
    assert.ok(symbols.length > 0 && symbols.every((s) => s.includes("AAP")), `only matching symbols are listed: ${symbols}`);
    await shoot("calls-search");
  });

  it("closes the call, and the closed call is kept after a reload", async () => {
    const card = cardWith(reasoning);
    await card.getByRole("button", { name: "Close AAPL call" }).click();
    await page.getByText("Signal closed").waitFor();
    await card.getByText("MANUAL_CLOSE").waitFor();
    assert.equal(await card.getByRole("button", { name: /Close/ }).count(), 0);

    await page.reload();
    await page.getByRole("heading", { level: 1, name: "Market Signals" }).waitFor({ timeout: 20_000 });
    await cardWith(reasoning).getByText("MANUAL_CLOSE").waitFor();
    // After the reload the feed's version is listed: the backend's author name and result.
    assert.match(await cardWith(reasoning).locator("[data-call-author]").innerText(), /^calls\d+$/);
    await cardWith(reasoning).locator("[data-call-result]").waitFor();

    // Neither "Active" nor "Resolved" lists a call the user closed.
    await page.getByRole("button", { name: "Status" }).click();
    await page.getByRole("listbox", { name: "Status" }).getByRole("option", { name: "Active" }).click();
    await cardWith(reasoning).waitFor({ state: "detached" });
    await shoot("calls-status-active");
    await page.getByRole("button", { name: "Status" }).click();
    await page.getByRole("listbox", { name: "Status" }).getByRole("option", { name: "All status" }).click();
    await cardWith(reasoning).waitFor();
  });

  it("a call posted while the backend is away stays listed with its local id, and the user is told", async () => {
    const awayReasoning = `Posted offline, run ${RUN}`;
    backendAway = true;
    try {
      await postCall("MSFT", awayReasoning);
      await page.getByText("Failed to post signal. Please try again.").waitFor();
      const card = cardWith(awayReasoning);
      await card.waitFor();
      assert.match(await card.getAttribute("data-call-id"), /^local-\d+$/);
      await shoot("calls-post-failed");
    } finally {
      backendAway = false;
    }

    // Back again: the call is still there after a reload, local and unsent, as typed.
    await page.reload();
    await page.getByRole("heading", { level: 1, name: "Market Signals" }).waitFor({ timeout: 20_000 });
    const card = cardWith(awayReasoning);
    await card.waitFor();
    assert.match(await card.getAttribute("data-call-id"), /^local-\d+$/);
    await cardWith(reasoning).waitFor();
    await shoot("calls-after-reload");
    assert.deepEqual(pageErrors, []);
  });
});
