// The stock page in Chromium against the real reference backend: from the stocks list to a stock,
// through every chart range, generating its signal, copying the analysis and sharing the snapshot,
// whose picture is read back from the clipboard. Screenshots are written to $ORVANTIDE_E2E_SHOTS
// (default: a folder in the system temporary directory) and their paths printed, to be looked at.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { signedInClient } from "./backend.mjs";
import { saveScreenshot } from "./support.mjs";

const RANGES = ["1D", "5D", "1M", "3M", "6M", "YTD", "1Y", "5Y", "MAX"];

let client;
let page;
let pageErrors;

const shoot = (name) => saveScreenshot(page, name);
const chartAt = (range) => page.locator(`[data-chart-area][data-range="${range}"]`);

/** Waits until the chart shows `range` drawn, with no spinner or message over it. */
async function chartDrawn(range) {
  await chartAt(range).locator(".recharts-area-curve").waitFor({ timeout: 30_000 });
  await page.waitForFunction((r) => {
    const area = document.querySelector(`[data-chart-area][data-range="${r}"]`);
    return area && !area.querySelector("[role=status]") && !area.querySelector("[data-chart-error]");
  }, range);
}

/** The bytes of the PNG on the clipboard, read as a pasting program would. */
async function clipboardPng() {
  const base64 = await page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    const bytes = new Uint8Array(await (await item.getType("image/png")).arrayBuffer());
    let text = "";
    for (const byte of bytes) text += String.fromCharCode(byte);
    return btoa(text);
  });
  return Buffer.from(base64, "base64");
}

before(async () => {
  client = await signedInClient({ name: "stockpage", theme: "light", viewport: { width: 1440, height: 900 } });
  ({ page, pageErrors } = client);
  await client.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: client.site.origin });
  await page.goto(`${client.site.origin}/stocks`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
});

after(async () => {
  await client?.close();
});

describe("stock page against the reference backend", () => {
  it("opens from the stocks list with its figures, news and filings", async () => {
    await page.locator('[data-stock-row="MSFT"]').click({ timeout: 20_000 });
    await page.waitForURL(/\/stocks\/MSFT$/);
    await page.getByRole("heading", { name: "Price History" }).waitFor({ timeout: 20_000 });
    assert.match(await page.getByRole("heading", { level: 1 }).innerText(), /^MSFT\s*\(Microsoft/);
    await chartDrawn("1M");
    assert.match(await page.locator('[data-key-figure="Market Cap"] dd').innerText(), /^\$\d+(\.\d\d)?[TBM]$/);
    assert.match(await page.locator('[data-key-figure="Sector"] dd').innerText(), /\S/);
    await page.locator("[data-news-item]").first().waitFor();
    for (const link of await page.locator("[data-news-item] a").all()) assert.match(await link.getAttribute("href"), /^https?:\/\//);
    await page.locator("[data-filing]").first().waitFor();
    assert.ok((await page.locator("[data-filing]").count()) <= 10);
    assert.match(await page.locator("[data-filing]").first().innerText(), /SHRS/);
    assert.match(await page.locator("[data-quote]").innerText(), /At Close: \d\d:\d\d/);
    await shoot("stockpage-msft-1m");
  });

  it("draws every range, switching back without a request", async () => {
    for (const range of RANGES) {
      await page.getByRole("button", { name: range, exact: true }).click();
      await chartDrawn(range);
      assert.equal(await page.getByRole("button", { name: range, exact: true }).getAttribute("aria-pressed"), "true");
    }
    await shoot("stockpage-msft-max");
    const asked = [];
    page.on("request", (r) => r.url().includes("/api/market/candles/") && asked.push(r.url()));
    await page.getByRole("button", { name: "1D", exact: true }).click();
    await chartDrawn("1D");
    assert.deepEqual(asked, []);
    const labels = await chartAt("1D").locator(".recharts-xAxis .recharts-cartesian-axis-tick-value").allInnerTexts();
    assert.ok(labels.every((l) => /^\d{1,2}:\d\d\s?(AM|PM)$/.test(l)), labels.join(", "));
  });

  it("generates the signal under the lock and copies its analysis as plain text", async () => {
    await page.locator("#generate-ai-signal-btn").click();
    await page.locator("[data-ai-signal-card]").waitFor({ timeout: 60_000 });
    assert.equal(await page.getByRole("button", { name: "Send to Workspace" }).isEnabled(), true);
    const card = page.locator("[data-ai-signal-card]");
    assert.match(await card.locator("[data-bias]").innerText(), /^(Bullish|Bearish|Neutral)$/);
    assert.ok((await card.locator("[data-key-drivers] li").count()) > 0);
    await page.getByRole("button", { name: "See detailed analysis" }).click();
    await card.locator("[data-explanation] table").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Copy analysis" }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.ok(copied.length > 40, copied);
    assert.doesNotMatch(copied, /[#*`_~\n]/);
    await shoot("stockpage-msft-signal");
  });

  it("shares the snapshot as a 2160 × 2160 PNG picture on the clipboard", async () => {
    await page.getByRole("button", { name: "Share Snapshot" }).click();
    await page.getByText("Snapshot copied to clipboard").waitFor({ timeout: 60_000 });
    const png = await clipboardPng();
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [2160, 2160]);
    assert.equal(await page.getByRole("button", { name: "Share Snapshot" }).isEnabled(), true);
  });

  it("says a malformed symbol is not found", async () => {
    await page.goto(`${client.site.origin}/stocks/..%2F..%2Fapi`);
    await page.getByText("Stock not found").waitFor({ timeout: 20_000 });
    await page.goto(`${client.site.origin}/stocks/NOSUCH`);
    await page.getByText("Stock not found").waitFor({ timeout: 20_000 });
    assert.deepEqual(pageErrors, []);
  });
});
