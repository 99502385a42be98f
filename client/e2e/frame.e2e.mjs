// The signed-in frame in Chromium against the real reference backend: sign in through the
// backend's own form, hand the client the link, then the title bar, the ticker, the hover card,
// the sidebar, the display currencies, both themes and the cache clearing.
// Screenshots of both themes are written to $ORVANTIDE_E2E_SHOTS (default: a folder in the system
// temporary directory) and their paths printed, to be looked at.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { signedInClient } from "./backend.mjs";
import { MARKET_CACHE_KEYS, saveScreenshot } from "./support.mjs";

let client;
let site;
let page;
let pageErrors;

const appFace = () => page.locator('[data-face="app"]');
const ticker = () => page.getByRole("region", { name: "Stock ticker" });
const firstCopyItems = () => ticker().locator('[data-ticker-copy="0"] [data-ticker-item]');
const sidebar = () => page.getByRole("complementary", { name: "Sidebar" });

async function waitForWorkingFrame() {
  await appFace().waitFor({ timeout: 20_000 });
  await firstCopyItems().first().waitFor({ timeout: 10_000 });
}

/**
 * Rests the pointer on a ticker symbol that is fully in view (the strip stops under the pointer) and
 * answers that symbol.
 */
async function hoverTickerSymbol() {
  const region = await ticker().boundingBox();
  await page.mouse.move(region.x + 2, region.y + region.height / 2);
  const target = await ticker().evaluate((strip) => {
    const links = [...strip.querySelectorAll("[data-ticker-item] a")];
    const inView = links.find((a) => {
      const r = a.getBoundingClientRect();
      return r.left > 40 && r.right < window.innerWidth - 260;
    });
    const r = inView.getBoundingClientRect();
    return { symbol: inView.textContent, x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await page.mouse.move(target.x, target.y, { steps: 3 });
  return target.symbol;
}

/** The tooltip text shown while the pointer rests on `locator`. */
async function tooltipOf(locator) {
  await locator.hover({ force: true });
  const text = await page.getByRole("tooltip").first().textContent();
  await page.mouse.move(600, 500);
  return text;
}

const shoot = (name) => saveScreenshot(page, name);

before(async () => {
  client = await signedInClient({ name: "frame", theme: "light" });
  ({ site, page, pageErrors } = client);
});

after(async () => {
  await client?.close();
});

describe("signed-in frame against the reference backend", () => {
  it("signs in from the link and shows title bar, ticker, sidebar and the page", async () => {
    await page.goto(`${site.origin}/`);
    await page.getByText("Authentication successful!").waitFor({ timeout: 15_000 });
    await waitForWorkingFrame();
    assert.equal(new URL(page.url()).pathname, "/dashboard");
    assert.equal(await page.locator("[data-page-title]").textContent(), "Dashboard");
    assert.equal(await page.getByRole("img", { name: "Orvantide" }).getAttribute("src"), "/logo-dark.png");

    const symbols = await firstCopyItems().evaluateAll((items) => items.map((i) => i.getAttribute("data-ticker-item")));
    assert.ok(symbols.length >= 20, `the watchlist fills the strip (${symbols.length} quotes)`);
    assert.ok(symbols.includes("AAPL") && symbols.includes("BRK.B"));
    assert.equal(await ticker().locator('[data-ticker-copy="1"] [data-ticker-item]').count(), symbols.length);
    const first = (await firstCopyItems().first().textContent()) ?? "";
    assert.match(first, /^[A-Z.]+\$[\d,]+\.\d{2}(\+?-?\d+\.\d{2}%)$/);

    const labels = await sidebar().getByRole("navigation").getByRole("link").evaluateAll((links) => links.map((l) => l.getAttribute("aria-label")));
    assert.deepEqual(labels, ["Dashboard", "Alpha Terminal", "Workspace", "Stocks", "Whale Watch", "Market Hub", "Neural Bots", "Portfolio"]);
    assert.equal(await page.locator("[data-signal-level]").getAttribute("data-signal-level"), "3");
    assert.match(await tooltipOf(page.locator("[data-signal-level]")), /^Live \(\d+s ago\)$/);

    const corners = await appFace().evaluate((frame) => getComputedStyle(frame).borderRadius);
    assert.equal(corners, "12px");
    await shoot("frame-light");
  });

  it("moves the ticker with a transform only, in a 40 s loop, and pauses it under the pointer", async () => {
    const strip = ticker().locator("[data-ticker-strip]");
    const style = await strip.evaluate((el) => {
      const s = getComputedStyle(el);
      return { name: s.animationName, duration: s.animationDuration, timing: s.animationTimingFunction };
    });
    assert.deepEqual(style, { name: "orvantide-ticker-scroll", duration: "40s", timing: "linear" });
    const keyframes = await strip.evaluate((el) => el.getAnimations()[0].effect.getKeyframes().map((k) => Object.keys(k).filter((p) => !["offset", "easing", "composite", "computedOffset"].includes(p))));
    assert.deepEqual(keyframes, [["transform"], ["transform"]], "only the transform is animated");

    const offset = () => strip.evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).m41);
    const a = await offset();
    await page.waitForTimeout(400);
    const b = await offset();
    assert.ok(b < a, `the strip moves left (${a} -> ${b})`);

    await ticker().hover({ position: { x: 5, y: 5 } });
    const c = await offset();
    await page.waitForTimeout(400);
    assert.equal(await offset(), c, "paused while hovered");
    await page.mouse.move(600, 500);
    await page.waitForTimeout(300);
    assert.ok((await offset()) < c, "moves again after the pointer leaves");
  });

  it("opens the hover card on the page body with the month's sparkline", async () => {
    const symbol = await hoverTickerSymbol();
    const card = page.locator(`[data-stock-hover-card="${symbol}"]`);
    await card.locator("polyline").waitFor({ timeout: 10_000 });
    assert.equal(await card.evaluate((el) => el.parentElement === document.body), true);
    const points = (await card.locator("polyline").getAttribute("points")).split(" ");
    assert.ok(points.length > 1 && points.length <= 30, `${points.length} closes drawn`);
    assert.match(await card.textContent(), new RegExp(`^${symbol.replace(".", "\\.")}\\$[\\d,]+\\.\\d{2}`));
    await shoot("hover-card-light");
    await page.mouse.move(600, 500);
    await card.waitFor({ state: "detached" });
  });

  it("navigates from the sidebar and collapses it with Ctrl+B", async () => {
    await sidebar().getByRole("link", { name: "Stocks" }).click();
    await page.waitForURL(/\/stocks$/);
    await page.waitForFunction(() => document.querySelector("[data-page-title]")?.textContent === "Market View");
    const fillOwner = () => sidebar().locator("[data-current-fill]").evaluate((fill) => fill.closest("a")?.getAttribute("aria-label"));
    assert.equal(await fillOwner(), "Stocks");

    await page.keyboard.press("Control+b");
    await page.waitForFunction(() => document.querySelector("aside")?.getBoundingClientRect().width === 64);
    assert.equal(await page.evaluate(() => localStorage.getItem("sidebar:collapsed")), "true");
    assert.equal(await tooltipOf(sidebar().getByRole("link", { name: "Whale Watch" })), "Whale Watch");
    await page.keyboard.press("Control+b");
    await page.waitForFunction(() => document.querySelector("aside")?.getBoundingClientRect().width === 256);
    await sidebar().getByRole("link", { name: "Dashboard" }).click();
    await page.waitForURL(/\/dashboard$/);
  });

  it("keeps every sidebar entry whole in a short window: the list scrolls instead", async () => {
    const heights = () =>
      sidebar()
        .getByRole("navigation", { name: "Main" })
        .getByRole("link")
        .evaluateAll((links) => links.map((l) => l.getBoundingClientRect().height));
    const usual = await heights();
    await page.setViewportSize({ width: 800, height: 420 });
    try {
      for (const collapsed of [false, true]) {
        if (collapsed) await page.keyboard.press("Control+b");
        await page.waitForTimeout(350);
        assert.deepEqual(await heights(), usual, collapsed ? "collapsed" : "expanded");
      }
      const nav = await sidebar().getByRole("navigation", { name: "Main" }).evaluate((n) => ({ scroll: n.scrollHeight, client: n.clientHeight }));
      assert.ok(nav.scroll > nav.client, `the list scrolls (${nav.scroll} > ${nav.client})`);
    } finally {
      if ((await page.evaluate(() => localStorage.getItem("sidebar:collapsed"))) === "true") await page.keyboard.press("Control+b");
      await page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  it("shows a stock path's symbol in the title as it was written, the bar's own words in capitals", async () => {
    await page.evaluate(() => {
      window.history.pushState(null, "", "/stocks/brk.b");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.waitForFunction(() => document.querySelector("[data-page-title]")?.textContent === "Market View > brk.b");
    // What the eye sees: innerText applies the text transforms.
    assert.equal(await page.locator("[data-page-title]").evaluate((title) => title.innerText), "MARKET VIEW > brk.b");
    await sidebar().getByRole("link", { name: "Dashboard" }).click();
    await page.waitForURL(/\/dashboard$/);
  });

  it("moves, maximises, minimises and hides the window through the host", async () => {
    await page.evaluate(() => (window.__hostCalls.length = 0));
    for (const label of ["Minimize", "Maximize", "Close"]) await page.getByRole("button", { name: label }).click();
    const spacer = page.locator("header > div[data-drag-region]");
    const box = await spacer.boundingBox();
    await page.mouse.move(box.x + 20, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y + box.height / 2 + 5, { steps: 4 });
    await page.mouse.up();
    await spacer.dblclick();
    await page.getByRole("img", { name: "Orvantide" }).dblclick();
    // The gap between the logo and the page title is the bar's background too.
    const logo = await page.getByRole("img", { name: "Orvantide" }).boundingBox();
    const gap = { x: logo.x + logo.width + 4, y: logo.y + logo.height / 2 };
    await page.mouse.move(gap.x, gap.y);
    await page.mouse.down();
    await page.mouse.move(gap.x + 40, gap.y + 5, { steps: 4 });
    await page.mouse.up();
    await page.mouse.dblclick(gap.x, gap.y);
    assert.deepEqual(await page.evaluate(() => window.__hostCalls), [
      "minimize",
      "toggleMaximize",
      "hide",
      "startDragging",
      "toggleMaximize",
      "startDragging",
      "toggleMaximize",
    ]);
  });

  it("shows every amount in each of the five display currencies", async () => {
    for (const [currency, symbol] of [["INR", "₹"], ["EUR", "€"], ["JPY", "¥"], ["GBP", "£"], ["USD", "$"]]) {
      await page.evaluate((c) => localStorage.setItem("baseCurrency", c), currency);
      await page.reload();
      await waitForWorkingFrame();
      const text = (await firstCopyItems().first().textContent()) ?? "";
      assert.match(text, new RegExp(`^[A-Z.]+${symbol.replace("$", "\\$")}[\\d,]+\\.\\d{2}[+-]?\\d+\\.\\d{2}%$`), `${currency}: ${text}`);
    }
  });

  it("switches to the dark theme from the title bar", async () => {
    await page.getByRole("button", { name: "Toggle theme" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.className.includes("dark")), true);
    assert.equal(await page.getByRole("img", { name: "Orvantide" }).getAttribute("src"), "/logo.png");
    await page.waitForTimeout(200);
    await shoot("frame-dark");
    await hoverTickerSymbol();
    await page.locator("[data-stock-hover-card] polyline").waitFor({ timeout: 10_000 });
    await shoot("hover-card-dark");
    await page.mouse.move(600, 500);
  });

  it("clears the market caches, reloads, and keeps the button cooling down after the reload", async () => {
    const cacheButton = page.getByRole("button", { name: "Clear cache" });
    assert.equal(await tooltipOf(cacheButton), "Clear market data cache");
    await Promise.all([page.waitForEvent("load"), cacheButton.click()]);
    await waitForWorkingFrame();
    assert.equal(await cacheButton.isDisabled(), true);
    assert.match(await tooltipOf(cacheButton), /^Cooldown active \(\d+s\)$/);
    const seconds = Number(/\((\d+)s\)/.exec(await tooltipOf(cacheButton))[1]);
    assert.ok(seconds >= 1 && seconds <= 10, `${seconds} s left`);
    const caches = await page.evaluate((keys) => keys.map((k) => localStorage.getItem(k) !== null), MARKET_CACHE_KEYS);
    assert.deepEqual(caches, [true, true, true, true], "the sign-in load filled the caches again");
    assert.equal(await page.evaluate(() => localStorage.getItem("orvantide_session_token")) !== null, true);
  });

  it("signs out from Settings to the sign-in screen, and nothing threw on the way", async () => {
    await sidebar().getByRole("link", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Authenticate" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Clear cache" }).count(), 0);
    assert.deepEqual(pageErrors, []);
  });
});
