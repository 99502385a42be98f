// The Alpha Terminal, Whale Watch, Settings, the command palette and the onboarding tour in Chromium
// against the real reference backend: a new user is greeted and walked through the tour, reaches
// every page from the keyboard, reads the live signal stream and the whale trades, and manages
// currency, cache, tour and session from Settings. Screenshots in both themes are written to
// $ORVANTIDE_E2E_SHOTS (default: a folder in the system temporary directory) and their paths printed.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { CLIENT_API_BASE, signedInClient } from "./backend.mjs";
import { MARKET_CACHE_KEYS, saveScreenshot } from "./support.mjs";

let client;
let site;
let page;
let pageErrors;
/** Every backend path the page asked for, with its query, in order. */
const asked = [];

const shoot = (name) => saveScreenshot(page, name);
const pathname = () => new URL(page.url()).pathname;
const sidebar = () => page.getByRole("complementary", { name: "Sidebar" });
const welcome = () => page.getByRole("dialog", { name: "Welcome to Orvantide" });
const tourCard = () => page.locator("[data-induction-card]");
const palette = () => page.getByRole("dialog", { name: "Command palette" });
const paletteInput = () => palette().getByRole("combobox");

async function openPalette() {
  await page.keyboard.press("Control+k");
  await paletteInput().waitFor();
}

/** Opens the palette, types `query` and runs the entry chosen after `downs` presses of Down. */
async function runCommand(query, downs = 0) {
  await openPalette();
  await paletteInput().fill(query);
  for (let i = 0; i < downs; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await palette().waitFor({ state: "detached" });
}

async function setTheme(theme) {
  const current = await page.evaluate(() => (document.documentElement.classList.contains("dark") ? "dark" : "light"));
  if (current !== theme) await runCommand("toggle theme");
  await page.waitForFunction((t) => document.documentElement.classList.contains(t), theme);
}

const terminalRows = () => page.locator("[data-signal-row]");
const whaleRows = () => page.locator("[data-whale-row]");

before(async () => {
  client = await signedInClient({ name: "feeds", theme: "dark", viewport: { width: 1440, height: 900 }, tour: true });
  ({ site, page, pageErrors } = client);
  page.on("request", (request) => {
    if (request.url().startsWith(CLIENT_API_BASE)) asked.push(request.url().slice(CLIENT_API_BASE.length));
  });
  await page.goto(`${site.origin}/`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
});

after(async () => {
  await client?.close();
});

describe("onboarding tour", () => {
  it("greets a new user and walks through the dashboard, workspace, AI tools and news impact", async () => {
    await welcome().waitFor({ timeout: 20_000 });
    await page.getByText("Your institutional trading protocol, engineered for high-signal intelligence and speed.").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("orvantide:induction_status")), null);
    await page.waitForTimeout(400); // the fade-in
    await shoot("tour-welcome-dark");

    await welcome().getByRole("button", { name: "Start Induction" }).click();
    await tourCard().getByRole("heading", { name: "Intelligence Hub" }).waitFor();
    assert.equal(pathname(), "/dashboard");
    assert.equal(await tourCard().getByRole("button", { name: "Back" }).count(), 0);
    // Only the card takes the pointer: the page beside it stays usable.
    await sidebar().getByRole("link", { name: "Stocks" }).hover();
    await shoot("tour-step-1-dark");

    const expected = [
      ["Computational Layer", "/workspace"],
      ["Neural protocols", "/ai"],
      ["Global Sentiment Correlation", "/ai/news-impact"],
      ["Protocol Support", "/ai/news-impact"],
    ];
    for (const [title, path] of expected) {
      await tourCard().getByRole("button", { name: "Continue" }).click();
      await tourCard().getByRole("heading", { name: title }).waitFor();
      await page.waitForURL(`**${path}`);
    }
    await shoot("tour-step-5-dark");
    await tourCard().getByRole("button", { name: "Back" }).click();
    await tourCard().getByRole("heading", { name: "Global Sentiment Correlation" }).waitFor();
    await tourCard().getByRole("button", { name: "Continue" }).click();
    await tourCard().getByRole("button", { name: "Complete" }).click();
    await tourCard().waitFor({ state: "detached" });
    assert.equal(pathname(), "/ai/news-impact");
    assert.equal(await page.evaluate(() => localStorage.getItem("orvantide:induction_status")), "complete");

    // Seen once: a reload does not greet again.
    await page.reload();
    await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
    await page.waitForTimeout(2000);
    assert.equal(await welcome().count(), 0);
  });

  it("the help menu replays the tour and closes on a press outside", async () => {
    const support = sidebar().getByRole("button", { name: "Support" });
    await support.click();
    const menu = page.getByRole("menu", { name: "Help & Support" });
    await menu.waitFor();
    assert.match((await menu.getByRole("menuitem", { name: "Documentation" }).getAttribute("href")) ?? "", /^https:\/\//);
    assert.match((await menu.getByRole("menuitem", { name: "Contact Support" }).getAttribute("href")) ?? "", /^mailto:/);
    await shoot("help-menu-dark");
    await support.click();
    await menu.waitFor({ state: "detached" });
    await support.click();
    await page.mouse.click(900, 500);
    await menu.waitFor({ state: "detached" });

    await support.click();
    await menu.getByRole("menuitem", { name: "Replay Induction" }).click();
    await welcome().waitFor();
    await welcome().getByRole("button", { name: "Enter Workspace" }).click();
    await welcome().waitFor({ state: "detached" });
  });
});

describe("Alpha Terminal", () => {
  it("is reached from the palette, shows the signal stream and switches streams", async () => {
    await runCommand("go to", 1);
    await page.waitForURL("**/terminal");
    await terminalRows().first().waitFor({ timeout: 20_000 });
    assert.ok(asked.some((p) => p === "/api/v1/terminal/signals?stream=all"), asked.filter((p) => p.includes("terminal")).join(","));
    assert.match(await page.locator('[data-terminal-stat="Latency"]').innerText(), /\d+ms/);
    assert.match(await page.locator('[data-terminal-stat="24h Volume"]').innerText(), /\d/);
    const first = await terminalRows().first().innerText();
    assert.match(first, /\d\d:\d\d:\d\d|\d{4}-\d\d-\d\d/);
    assert.match(first, /\d+%/);
    for (const link of await page.locator("[data-signal-row] a[target=_blank]").all()) {
      assert.match((await link.getAttribute("href")) ?? "", /^https?:\/\//);
      assert.match((await link.getAttribute("rel")) ?? "", /noreferrer/);
    }
    await shoot("terminal-dark");

    await page.getByRole("tab", { name: "Flow" }).click();
    await page.waitForFunction(() => document.querySelector('[role=tab][aria-selected="true"]')?.textContent === "Flow");
    await page.locator("[data-signal-row], td:has-text('No signals meet current criteria.')").first().waitFor({ timeout: 20_000 });
    assert.ok(asked.includes("/api/v1/terminal/signals?stream=flow"));
    await shoot("terminal-flow-dark");
  });
});

describe("Whale Watch", () => {
  it("pages the live stream and shows the SEC feed grouped by ticker", async () => {
    await sidebar().getByRole("link", { name: "Whale Watch" }).click();
    await page.waitForURL("**/whales");
    await whaleRows().first().waitFor({ timeout: 20_000 });
    assert.match(await page.locator('[data-whale-stat="Weekly Buy-In"]').innerText(), /\$[\d.]+[KMBT]/);
    const footer = await page.getByText(/^PAGE \d+ \/ \d+$/).innerText();
    const pages = Number(/\/ (\d+)/.exec(footer)[1]);
    await shoot("whales-dark");
    if (pages > 1) {
      await page.getByRole("button", { name: "NEXT" }).click();
      await page.getByText(`PAGE 2 / ${pages}`).waitFor();
      await whaleRows().first().waitFor();
      assert.ok(asked.some((p) => p.startsWith("/api/v1/whales/transactions?") && p.includes("page=2")));
    }

    await page.getByRole("tab", { name: "SEC Smart Feed" }).click();
    await page.getByText("SEC TICKER-GROUPED INTELLIGENCE").waitFor();
    await page.getByText(/^Symbols Tracked: \d+$/).waitFor();
    assert.equal(await page.getByRole("button", { name: "NEXT" }).count(), 0);
    await page.locator("[data-whale-row], :text('No whale transactions found.')").first().waitFor({ timeout: 20_000 });
    await shoot("whales-sec-dark");
    // Long feeds draw only the rows in view.
    const rendered = await whaleRows().count();
    assert.ok(rendered <= 60, `rows rendered: ${rendered}`);
  });
});

describe("command palette", () => {
  it("lists stock actions for a ticker and opens the stock", async () => {
    await openPalette();
    await paletteInput().fill("aapl");
    const options = palette().getByRole("option");
    assert.deepEqual(
      (await options.allInnerTexts()).map((t) => t.split("\n").pop()),
      ["Analyze AAPL (Details)", "Predict AAPL (AI Forecast)", "Model AAPL in Workspace", "News Impact for AAPL", "Risk Profile: AAPL"],
    );
    await shoot("palette-aapl-dark");
    await page.keyboard.press("Enter");
    await page.waitForURL("**/stocks/AAPL");
  });

  it("hands Post Signal and Add Holding to their pages, switches currency, and Escape closes", async () => {
    // The Market Hub and the portfolio take the flag the palette leaves and open their dialogs.
    for (const [query, path, dialog, flag] of [
      ["post signal", "/explore", "Post Signal", "command:openPostSignal"],
      ["add holding", "/portfolio", "Add Position", "command:openAddHolding"],
    ]) {
      await runCommand(query);
      await page.waitForURL(`**${path}`);
      await page.getByRole("dialog", { name: dialog }).waitFor({ timeout: 20_000 });
      assert.equal(await page.evaluate((key) => sessionStorage.getItem(key), flag), null);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog", { name: dialog }).waitFor({ state: "detached" });
    }

    await runCommand("sw j");
    assert.equal(await page.evaluate(() => localStorage.getItem("baseCurrency")), "JPY");
    await runCommand("sw u");

    await openPalette();
    await paletteInput().fill("zzzz zzzz");
    await palette().getByText("No commands found").waitFor();
    await page.keyboard.press("Escape");
    await palette().waitFor({ state: "detached" });
  });
});

describe("Settings", () => {
  it("changes the display currency, replays the tour and clears the cache with a reload", async () => {
    await sidebar().getByRole("link", { name: "Settings" }).click();
    await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
    assert.notEqual(await page.locator("[data-last-market-update]").innerText(), "Not yet updated");
    await shoot("settings-dark");

    await page.getByRole("button", { name: "INR" }).click();
    assert.equal(await page.getByRole("button", { name: "INR" }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.evaluate(() => localStorage.getItem("baseCurrency")), "INR");
    await page.getByRole("button", { name: "USD" }).click();

    await page.getByRole("button", { name: "Start Induction" }).click();
    await page.waitForURL("**/dashboard");
    await welcome().waitFor();
    await welcome().getByRole("button", { name: "Enter Workspace" }).click();
    await welcome().waitFor({ state: "detached" });

    await sidebar().getByRole("link", { name: "Settings" }).click();
    const before = asked.length;
    await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Clear local cache" }).click()]);
    await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
    await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
    const reloaded = asked.slice(before);
    for (const path of ["/api/market/snapshot", "/api/market/stocks"]) {
      assert.ok(reloaded.some((p) => p.split("?")[0] === path), `${path} fetched again: ${reloaded.join(", ")}`);
    }
    const cached = await page.evaluate((keys) => keys.filter((k) => localStorage.getItem(k) !== null), MARKET_CACHE_KEYS);
    assert.ok(cached.includes("market:stocks:v1"), `the stock list is cached again (${cached.join(",")})`);
  });

  it("looks right in the light theme on every page", async () => {
    await setTheme("light");
    await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
    await shoot("settings-light");
    await page.locator("main").evaluate((main) => main.scrollTo({ top: main.scrollHeight }));
    await page.locator("[data-update-status]").waitFor();
    await shoot("settings-about-light");
    await runCommand("alpha terminal");
    await terminalRows().first().waitFor({ timeout: 20_000 });
    await shoot("terminal-light");
    await runCommand("whale watch");
    await whaleRows().first().waitFor({ timeout: 20_000 });
    await shoot("whales-light");
    await openPalette();
    await paletteInput().fill("risk");
    await shoot("palette-risk-light");
    await page.keyboard.press("Escape");
    await sidebar().getByRole("button", { name: "Support" }).click();
    await page.getByRole("menu", { name: "Help & Support" }).getByRole("menuitem", { name: "Replay Induction" }).click();
    await welcome().waitFor();
    await page.waitForTimeout(400);
    await shoot("tour-welcome-light");
    await welcome().getByRole("button", { name: "Start Induction" }).click();
    await tourCard().waitFor();
    await page.waitForTimeout(400);
    await shoot("tour-step-1-light");
    await tourCard().getByRole("button", { name: "Continue" }).click();
    await page.waitForURL("**/workspace");
    await setTheme("dark");
  });

  it("signs out from Settings; the next sign-in is greeted again", async () => {
    await sidebar().getByRole("link", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Authenticate" }).waitFor({ timeout: 20_000 });
    assert.equal(await page.evaluate(() => localStorage.getItem("orvantide:induction_status")), null);
    assert.equal(await tourCard().count(), 0);
    assert.deepEqual(pageErrors, []);
  });
});
