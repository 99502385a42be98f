// The portfolio tracker in Chromium against the real reference backend: create a portfolio, add two
// positions through the signal dialog, check a value by hand from the shown price and quantity,
// step a quantity, remove a position and delete a portfolio after confirming, and find everything
// kept after a reload. Screenshots are written to $ORVANTIDE_E2E_SHOTS (default: a folder in the
// system temporary directory) and their paths printed, to be looked at.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { signedInClient } from "./backend.mjs";
import { saveScreenshot } from "./support.mjs";

let client;
let site;
let page;
let pageErrors;

const shoot = (name) => saveScreenshot(page, name);
const row = (symbol) => page.locator(`[data-position="${symbol}"]`);
const cellText = (symbol, field) => row(symbol).locator(`[data-${field}]`).innerText();
const money = (text) => Number(text.replace(/[^0-9.-]/g, ""));
const summary = (label) => page.locator(`[data-summary="${label}"]`).innerText();
const dialog = () => page.getByRole("dialog");

before(async () => {
  client = await signedInClient({ name: "portfolio", theme: "light", viewport: { width: 1400, height: 900 } });
  ({ site, page, pageErrors } = client);
  await page.goto(`${site.origin}/`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
});

after(async () => {
  await client?.close();
});

/**
 * Adds a position through the dialog in position mode: symbol checked, entry proposed (lowered by
 * `below` when given), `quantity` shares.
 */
async function addPosition(symbol, quantity, below = 0) {
  await page.getByRole("button", { name: "Add Position" }).click();
  await dialog().getByText("Step 1 of 2").waitFor();
  await dialog().getByLabel("Stock Symbol").fill(symbol);
  await dialog().locator("[data-symbol-verified]").waitFor();
  await dialog().getByRole("button", { name: "Next" }).click();
  const entry = dialog().getByLabel("Entry Price");
  await page.waitForFunction((el) => el.value !== "", await entry.elementHandle());
  if (below) await entry.fill((Number(await entry.inputValue()) - below).toFixed(2));
  assert.equal(await dialog().getByLabel("Target Price").count(), 0);
  await dialog().getByLabel("Quantity").fill(String(quantity));
  await dialog().getByRole("button", { name: "Track Asset" }).click();
  await dialog().waitFor({ state: "detached" });
  await row(symbol).waitFor();
}

describe("the portfolio tracker against the reference backend", () => {
  it("creates a portfolio and adds two positions, valued with the shown prices", async () => {
    await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Portfolio" }).click();
    await page.getByRole("heading", { level: 1, name: "Portfolio" }).waitFor();
    await page.getByText("No positions tracked").waitFor();

    await page.getByRole("button", { name: "Create new portfolio" }).click();
    await page.getByPlaceholder("e.g. Growth Strategy").fill("Growth Strategy");
    await page.getByRole("button", { name: "Create" }).click();
    await page.getByText("Portfolio created").waitFor();
    assert.equal(await page.getByRole("tab", { name: "Growth Strategy" }).getAttribute("aria-selected"), "true");

    await addPosition("AAPL", 3, 10);
    await addPosition("MSFT", 2);
    await page.locator('[data-position="MSFT"] [data-market-price]').filter({ hasText: "$" }).waitFor();
    await shoot("portfolio-two-positions");

    // By hand: the value of a position is its shown quantity times its shown market price.
    const price = money(await cellText("AAPL", "market-price"));
    const cost = money(await cellText("AAPL", "avg-cost"));
    const quantity = Number(await cellText("AAPL", "quantity"));
    assert.equal(quantity, 3);
    assert.ok(price > 0);
    assert.equal((price - cost).toFixed(2), "10.00");
    assert.equal(money(await cellText("AAPL", "pnl")).toFixed(2), ((price - cost) * quantity).toFixed(2));
    const msftValue = money(await cellText("MSFT", "market-price")) * Number(await cellText("MSFT", "quantity"));
    assert.equal(money(await summary("Total Value")).toFixed(2), (price * quantity + msftValue).toFixed(2));
  });

  it("steps a quantity and removes a position after confirming", async () => {
    await row("AAPL").hover();
    await page.getByRole("button", { name: "Increase AAPL quantity" }).click();
    await page.waitForFunction(() => document.querySelector('[data-position="AAPL"] [data-quantity]')?.textContent === "4");

    await page.getByRole("button", { name: "Remove MSFT" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Remove Position?" });
    await confirm.getByText("Are you sure you want to remove this stock from your portfolio?").waitFor();
    await shoot("portfolio-remove-confirm");
    await confirm.getByRole("button", { name: "Remove" }).click();
    await page.getByText("Position removed").waitFor();
    await row("MSFT").waitFor({ state: "detached" });
  });

  it("keeps portfolios and positions across a reload, and deletes a portfolio after confirming", async () => {
    await page.reload();
    await page.getByRole("heading", { level: 1, name: "Portfolio" }).waitFor({ timeout: 20_000 });
    await page.getByRole("tab", { name: "Growth Strategy" }).click();
    await row("AAPL").waitFor();
    assert.equal(await cellText("AAPL", "quantity"), "4");
    assert.equal(await row("MSFT").count(), 0);
    await shoot("portfolio-after-reload");

    await page.getByRole("button", { name: "Delete portfolio" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Delete Portfolio?" });
    await confirm.getByText("and all stocks contained within it. This action cannot be undone.", { exact: false }).waitFor();
    await confirm.getByRole("button", { name: "Delete Forever" }).click();
    await page.getByText("Portfolio deleted").waitFor();
    await page.reload();
    await page.getByRole("heading", { level: 1, name: "Portfolio" }).waitFor({ timeout: 20_000 });
    assert.deepEqual(await page.getByRole("tab").allInnerTexts(), ["Main Portfolio"]);
    await page.getByText("No positions tracked").waitFor();
    assert.deepEqual(pageErrors, []);
  });
});
