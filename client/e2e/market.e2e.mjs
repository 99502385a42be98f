// The dashboard and the stocks list in Chromium against the real reference backend: sign in
// through the backend's own form, then the news strip, top stocks, summary cards and heatmap, the
// virtualised stock list with its search, and a list of 10,000 stocks.
// Screenshots are written to $ORVANTIDE_E2E_SHOTS (default: a folder in the system temporary
// directory) and their paths printed, to be looked at.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { CLIENT_API_BASE, signedInClient } from "./backend.mjs";
import { saveScreenshot } from "./support.mjs";

const SOURCES = ["benzinga", "bloomberg", "chartmill", "reuters", "seekingalpha", "yahoo"];

let client;
let site;
let page;
let pageErrors;

const shoot = (name) => saveScreenshot(page, name);

const rows = () => page.locator("[data-stock-row]");
const scrollArea = () => page.locator("[data-stocks-scroll]");

/** The texts of the rendered cells that the back-to-top button lies over (none, where it works). */
const cellsUnderBackToTop = () =>
  page.evaluate(() => {
    const button = document.querySelector('button[aria-label="Back to Top"]').getBoundingClientRect();
    return [...document.querySelectorAll("[data-stock-row] [role=cell]")]
      .filter((cell) => {
        const r = cell.getBoundingClientRect();
        return r.left < button.right && r.right > button.left && r.top < button.bottom && r.bottom > button.top;
      })
      .map((cell) => cell.textContent);
  });

/**
 * The figures of the top stock cards (price, move, change) that stick out of their card or are cut
 * short (none, where it works).
 */
const topStockFiguresCut = () =>
  page.evaluate(() =>
    [...document.querySelectorAll("[data-top-stock]")].flatMap((card) => {
      const box = card.getBoundingClientRect();
      return [...card.querySelectorAll("span")]
        .filter((el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && /\d\.\d\d/.test(n.textContent)))
        .filter((el) => {
          const r = el.getBoundingClientRect();
          const cut = el.clientWidth > 0 && el.scrollWidth > el.clientWidth;
          return cut || r.left < box.left || r.right > box.right || r.bottom > box.bottom;
        })
        .map((el) => `${card.getAttribute("data-top-stock")}: ${el.textContent}`);
    }),
  );

before(async () => {
  client = await signedInClient({ name: "market", theme: "dark", viewport: { width: 1440, height: 900 } });
  ({ site, page, pageErrors } = client);
  await page.goto(`${site.origin}/`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
});

after(async () => {
  await client?.close();
});

describe("dashboard against the reference backend", () => {
  it("fills news, top stocks, summary cards and the heatmap", async () => {
    assert.equal(new URL(page.url()).pathname, "/dashboard");
    await page.getByRole("heading", { level: 1, name: "Market Overview" }).waitFor();

    await page.locator("[data-news-card]").first().waitFor({ timeout: 10_000 });
    assert.equal(await page.locator("[data-news-card]").count(), 3);
    await page.getByText("LIVE FEED").waitFor();
    const pages = await page.getByRole("tab").count();
    assert.ok(pages >= 2, `the news strip has several pages (${pages})`);
    for (const card of await page.locator("[data-news-card]").all()) {
      assert.match((await card.getAttribute("href")) ?? "", /^https?:\/\//);
      assert.equal(await card.getAttribute("target"), "_blank");
      assert.match((await card.innerText()).trim(), /(min|mins|hr|hrs|d) ago$/);
    }
    const icons = await page.evaluate(async (names) => {
      const answers = await Promise.all(names.map((n) => fetch(`/icons/sources/${n}.png`)));
      return answers.map((r) => `${r.status} ${r.headers.get("content-type")}`);
    }, SOURCES);
    assert.deepEqual(icons, SOURCES.map(() => "200 image/png"));

    await page.locator("[data-top-stock]").nth(3).waitFor({ timeout: 10_000 });
    assert.equal(await page.locator("[data-top-stock]").count(), 4);
    await page.locator("[data-top-stock] [data-sparkline] path").first().waitFor({ timeout: 10_000 });
    for (const card of await page.locator("[data-top-stock]").all()) {
      assert.match(await card.innerText(), /\$[\d,]+\.\d\d/);
      assert.match(await card.innerText(), /[↗↘]/);
    }

    const flow = page.locator('[data-summary-card="INST:FLOW"]');
    await flow.getByText(/^INFLOW: /).waitFor({ timeout: 10_000 });
    const macro = page.locator('[data-summary-card="MACRO:PULSE"]');
    await macro.getByText(/\d\.\d\d \| /).waitFor({ timeout: 10_000 });
    await page.locator('[data-summary-card="REGIME:GPS"]').getByText(/\(\d+(\.\d+)?%\)$/).waitFor({ timeout: 10_000 });

    await page.locator("[data-heatmap-tile]").nth(49).waitFor({ timeout: 10_000 });
    assert.equal(await page.locator("[data-heatmap-tile]").count(), 50);
    // The tiles cover the heatmap without gaps: their areas add up to the container's.
    const cover = await page.evaluate(() => {
      const box = document.querySelector("[data-heatmap]").getBoundingClientRect();
      const tiles = [...document.querySelectorAll("[data-heatmap-tile]")].map((t) => t.getBoundingClientRect());
      return { container: box.width * box.height, tiles: tiles.reduce((s, r) => s + r.width * r.height, 0) };
    });
    assert.ok(Math.abs(cover.tiles - cover.container) / cover.container < 0.01, JSON.stringify(cover));

    await page.waitForTimeout(500);
    await shoot("dashboard-dark");

    const first = page.locator("[data-heatmap-tile]").first();
    const symbol = await first.getAttribute("data-heatmap-tile");
    await first.click();
    await page.waitForURL(`**/stocks/${symbol.toUpperCase()}`);
    await page.goBack();
    await page.getByRole("heading", { level: 1, name: "Market Overview" }).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it("looks right in the light theme", async () => {
    await page.evaluate(() => localStorage.setItem("theme", "light"));
    await page.reload();
    await page.locator("[data-heatmap-tile]").nth(49).waitFor({ timeout: 20_000 });
    await page.locator("[data-top-stock] [data-sparkline] path").first().waitFor({ timeout: 10_000 });
    await page.waitForTimeout(500);
    await shoot("dashboard-light");
    await page.evaluate(() => localStorage.setItem("theme", "dark"));
    await page.reload();
    await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
  });
});

describe("stocks list against the reference backend", () => {
  it("lists the universe with only the rows in view rendered, searches and scrolls back to the top", async () => {
    await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Stocks" }).click();
    await page.waitForURL("**/stocks");
    await rows().first().waitFor({ timeout: 10_000 });
    const total = Number(await page.getByRole("table", { name: "Stocks" }).getAttribute("aria-rowcount"));
    assert.ok(total >= 400, `the whole universe is listed (${total})`);
    const rendered = await rows().count();
    assert.ok(rendered < 60, `only the rows in view are rendered (${rendered} of ${total})`);
    const firstRow = await rows().first().innerText();
    assert.match(firstRow, /\$[\d,]+\.\d\d/);
    assert.match(firstRow, /[+-]?\d+\.\d\d%/);
    assert.match(firstRow, /\$[\d.]+[TBM]/);
    await shoot("stocks-dark");

    await scrollArea().evaluate((el) => el.scrollTo({ top: 6000 }));
    const back = page.getByRole("button", { name: "Back to Top" });
    await back.waitFor();
    await page.waitForTimeout(200);
    assert.ok((await rows().count()) < 60);
    await shoot("stocks-scrolled");
    // The button keeps clear of the figures, in a wide window and in a narrow one at the list's end.
    assert.deepEqual(await cellsUnderBackToTop(), []);
    await page.setViewportSize({ width: 1000, height: 700 });
    await scrollArea().evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await page.waitForTimeout(200);
    assert.deepEqual(await cellsUnderBackToTop(), []);
    await shoot("stocks-narrow-end");
    await page.setViewportSize({ width: 1440, height: 900 });
    await back.click();
    await page.waitForFunction(() => document.querySelector("[data-stocks-scroll]").scrollTop === 0, null, { timeout: 5000 });
    await back.waitFor({ state: "detached" });

    const search = page.getByPlaceholder("Search stocks");
    await search.fill("apple");
    await page.locator('[data-stock-row="AAPL"]').waitFor();
    // The search is done when the field's spinner has gone.
    await page.locator("label [data-spinner]").waitFor({ state: "detached", timeout: 10_000 });
    const symbols = await rows().evaluateAll((all) => all.map((r) => r.getAttribute("data-stock-row")));
    assert.ok(symbols.includes("AAPL"), symbols.join(","));
    await shoot("stocks-search");

    await search.fill("zzqxw");
    await page.getByText("No matching stocks found").waitFor({ timeout: 10_000 });
    await page.getByText("Try searching by stock symbol (e.g., AAPL, TSLA, GOOGL)").waitFor();

    // Every figure follows the display currency.
    await page.evaluate(() => localStorage.setItem("baseCurrency", "INR"));
    await page.reload();
    await page.locator('[data-stock-row="AAPL"]').waitFor({ timeout: 20_000 });
    const inRupees = await page.locator('[data-stock-row="AAPL"]').innerText();
    assert.match(inRupees, /₹[\d,]+\.\d\d/);
    assert.match(inRupees, /₹[\d.]+[TBM]/);
    assert.doesNotMatch(inRupees, /\$/);
    await page.goto(`${site.origin}/dashboard`);
    await page.locator("[data-top-stock]").first().waitFor({ timeout: 10_000 });
    assert.match(await page.locator("[data-top-stock]").first().innerText(), /₹[\d,]+\.\d\d/);
    // Rupee prices are long: the move stays in view beside or below them, whatever the window's width.
    await page.locator("[data-top-stock]").nth(3).waitFor({ timeout: 10_000 });
    for (const width of [1300, 1440, 1000]) {
      await page.setViewportSize({ width, height: 900 });
      await page.waitForTimeout(200);
      assert.deepEqual(await topStockFiguresCut(), [], `a window ${width} px wide`);
      if (width === 1300) await shoot("dashboard-rupees");
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.evaluate(() => localStorage.setItem("baseCurrency", "USD"));
    await page.goto(`${site.origin}/stocks`);

    await page.locator('[data-stock-row]').first().waitFor({ timeout: 20_000 });
    await page.locator('[data-stock-row]').first().click({ position: { x: 400, y: 20 } });
    await page.waitForURL(/\/stocks\/[A-Z.]+$/);
    assert.deepEqual(pageErrors, []);
  });

  it("stays light with 10,000 stocks: few rows rendered, filtering per keystroke", async () => {
    const stocks = Array.from({ length: 10_000 }, (_, i) => ({
      symbol: `T${i.toString(36).toUpperCase()}`,
      name: i % 7 === 0 ? "" : `Test Company ${i}`,
      price: 1 + (i % 500),
      percentChange: ((i % 21) - 10) / 4,
      marketCap: i % 11 === 0 ? null : 1000 + i,
    }));
    const cors = {
      "Access-Control-Allow-Origin": site.origin,
      "Access-Control-Allow-Headers": "Authorization, X-Request-Id, Accept",
      "Access-Control-Allow-Methods": "GET, OPTIONS",
    };
    await page.route(`${CLIENT_API_BASE}/api/market/stocks`, (route) =>
      route.request().method() === "OPTIONS"
        ? route.fulfill({ status: 204, headers: cors })
        : route.fulfill({ status: 200, contentType: "application/json", headers: cors, body: JSON.stringify(stocks) }),
    );
    await page.evaluate(() => localStorage.removeItem("market:stocks:v1"));
    await page.goto(`${site.origin}/stocks`);
    await page.locator('[data-stock-row="T0"]').waitFor({ timeout: 20_000 });
    assert.equal(await page.getByRole("table", { name: "Stocks" }).getAttribute("aria-rowcount"), "10000");
    assert.ok((await rows().count()) < 60);

    // Time from a keystroke to the filtered rows on screen, as figures to read (not a pass mark).
    const timings = [];
    for (const text of ["1", "12", "123"]) {
      const ms = await page.evaluate(async (value) => {
        const input = document.querySelector('input[placeholder="Search stocks"]');
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        const start = performance.now();
        setter.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((resolve) => requestAnimationFrame(() => resolve()));
        return performance.now() - start;
      }, text);
      timings.push(ms.toFixed(1));
    }
    console.log(`keystroke to next frame with 10,000 stocks (ms): ${timings.join(", ")}`);
    const shown = await rows().evaluateAll((all) => all.map((r) => r.innerText));
    assert.ok(shown.length > 0 && shown.every((t) => t.includes("123")), shown.slice(0, 3).join(" / "));
    await page.unroute(`${CLIENT_API_BASE}/api/market/stocks`);
    assert.deepEqual(pageErrors, []);
  });
});
