// Neural Bots and its analysis tools in Chromium against the reference backend: from the sidebar
// to the hub, then each tool with a real request, its result and the way back, the generation
// lock set while a request runs and free afterwards. Screenshots are written to
// $ORVANTIDE_E2E_SHOTS (default: a folder in the system temporary directory), to be looked at.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { CLIENT_API_BASE, signedInClient } from "./backend.mjs";
import { saveScreenshot } from "./support.mjs";

let client;
let page;
let pageErrors;

const shoot = (name) => saveScreenshot(page, `ai-${name}`);
const heading = (name) => page.getByRole("heading", { name, exact: true });
const button = (name) => page.getByRole("button", { name, exact: true });
const result = () => page.locator("[data-tool-result]");

/** From the hub, opens the tool whose card has this key. */
async function openTool(key, title) {
  if (new URL(page.url()).pathname !== "/ai") {
    await button("Back to Neural Bots").click();
    await heading("Neural Bots").waitFor();
  }
  await page.locator(`[data-tool-card="${key}"]`).click();
  await page.getByRole("heading", { level: 1, name: title }).waitFor();
}

/** The figure on the result card with this label. */
const stat = (label) => page.locator(`[data-stat="${label}"]`);

/** The session token of the signed-in client, for setting up data through the backend's API. */
const sessionToken = () => page.evaluate(() => localStorage.getItem("orvantide_session_token"));

/** Posts a call for the signed-in user through the backend's API, as another device of theirs would. */
async function postCall(call) {
  const token = await sessionToken();
  const status = await page.evaluate(
    async ([base, token, call]) => {
      const response = await fetch(`${base}/api/calls`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify(call),
      });
      return response.status;
    },
    [CLIENT_API_BASE, token, call],
  );
  assert.equal(status, 201, `posting ${call.symbol}`);
}

/** The value of the labelled field. */
const valueOf = (label) => page.getByLabel(label, { exact: true }).inputValue();

/** Waits for the result and checks that nothing on it reads NaN, undefined or Infinity. */
async function waitForResult(title) {
  await result().getByRole("heading", { name: title }).waitFor({ timeout: 30_000 });
  const text = await result().innerText();
  assert.doesNotMatch(text, /NaN|undefined|Infinity|\[object Object\]/, text);
  return text;
}

before(async () => {
  client = await signedInClient({ name: "aitools", theme: "dark", viewport: { width: 1440, height: 900 } });
  ({ page, pageErrors } = client);
  await page.goto(`${client.site.origin}/`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
});

after(async () => {
  await client?.close();
});

describe("Neural Bots against the reference backend", () => {
  it("reaches the hub from the sidebar and shows the eight tools", async () => {
    await page.locator("nav").getByText("Neural Bots").click();
    await heading("Neural Bots").waitFor();
    assert.equal(new URL(page.url()).pathname, "/ai");
    const cards = page.locator("[data-tool-card]");
    await cards.nth(7).waitFor();
    assert.deepEqual(await cards.evaluateAll((all) => all.map((c) => c.getAttribute("data-tool-card"))), [
      "predictor",
      "portfolio",
      "risk",
      "patterns",
      "news-impact",
      "regime",
      "options",
      "sector-rotation",
    ]);
    // The cards rise and fade in one after another; look once the last one is in place.
    await page.waitForFunction(() => [...document.querySelectorAll("[data-tool-card]")].every((c) => getComputedStyle(c).opacity === "1"));
    await shoot("hub");
  });

  it("stock prediction: a signal for AAPL over the medium term", async () => {
    await openTool("predictor", "Stock Prediction");
    await page.getByLabel("Symbol", { exact: true }).fill("aapl");
    await button("Medium").click();
    await button("Run Prediction").click();
    const text = await waitForResult("Prediction Results");
    assert.match(await stat("Bias").innerText(), /Bullish|Bearish|Neutral/);
    assert.match(await stat("Confidence").innerText(), /High|Medium|Low/);
    assert.match(text, /Key Factors/);
    assert.match(text, /Indicative only\. Not financial advice\./);
    await shoot("predictor");
    await button("Back").click();
    assert.equal(await valueOf("Symbol"), "AAPL");
  });

  it("news impact: an analysis of MSFT, then the stored one found while typing", async () => {
    await openTool("news-impact", "News Impact Analysis");
    // Another suite may have analysed MSFT already: the look-up then shows the stored analysis.
    const lookUp = page.waitForResponse((r) => r.request().method() === "GET" && r.url().includes("/api/ai/news-sentiment/MSFT?timeframe=24h"));
    await page.getByLabel("Symbol", { exact: true }).fill("MSFT");
    const stored = (await (await lookUp).json()).data?.sentiment;
    if (!stored) await button("Analyze").click();
    await result().getByRole("heading", { name: "MSFT" }).waitFor({ timeout: 30_000 });
    const text = await result().innerText();
    assert.match(text, /Directional Bias/i);
    assert.match(await stat("Collective Strength").innerText(), /^\D*\d+%$/m);
    assert.doesNotMatch(text, /NaN|undefined/);
    // The thesis types itself out and the sections fade in; look once all are there.
    await page.waitForFunction(() => {
      const thesis = document.querySelector("[data-typewriter-text]");
      const outlook = document.querySelector('[aria-label="Strategic Outlook"]')?.parentElement;
      return thesis?.textContent === thesis?.getAttribute("aria-label") && outlook && getComputedStyle(outlook).opacity === "1";
    });
    await shoot("news-impact");

    // Back to the form; typing the symbol again finds the analysis the backend has stored.
    await page.getByRole("button", { name: /New analysis|Change symbol/ }).click();
    await page.getByLabel("Symbol", { exact: true }).fill("MS");
    await page.getByLabel("Symbol", { exact: true }).fill("MSFT");
    await result().getByRole("button", { name: "Change symbol" }).waitFor({ timeout: 10_000 });
  });

  it("market regime: NASDAQ over the default three months", async () => {
    await openTool("regime", "Market Regime Detection");
    assert.equal(await button("Detect Regime").isDisabled(), true);
    await button("NASDAQ").click();
    await button("Detect Regime").click();
    await waitForResult("Regime Analysis Results");
    assert.match(await stat("Confidence Level").innerText(), /\d+(\.\d+)?%/);
    assert.ok((await page.locator("[data-indicator]").count()) > 0);
    await shoot("regime");
  });

  it("sector rotation: leaders and laggards with the win rate", async () => {
    await openTool("sector-rotation", "Sector Rotation Analysis");
    await button("Analyze Sectors").click();
    await waitForResult("Sector Analysis Results");
    assert.ok((await page.locator('[data-sector-chip="rise"]').count()) > 0);
    assert.ok((await page.locator('[data-sector-chip="fall"]').count()) > 0);
    assert.match(await page.locator("[data-win-rate]").innerText(), /^\d+\.\d%$/);
    await shoot("sector-rotation");
  });

  it("portfolio optimisation: the holdings come from the user's calls, and the optimum sums to 100", async () => {
    await postCall({ symbol: "AAPL", callType: "BUY", entryPrice: 150, targetPrice: 400, stopLoss: 50, timeHorizon: "LONG", quantity: 10 });
    await postCall({ symbol: "MSFT", callType: "BUY", entryPrice: 300, targetPrice: 900, stopLoss: 100, timeHorizon: "LONG", quantity: 5 });
    await postCall({ symbol: "XOM", callType: "BUY", entryPrice: 80, targetPrice: 300, stopLoss: 20, timeHorizon: "LONG", quantity: 20 });
    // The calls store picks the calls up from the backend in the background; the page reads the
    // store when it opens, so the next visit after the sync shows them.
    await openTool("portfolio", "Portfolio Optimization");
    for (let visit = 0; visit < 10 && (await valueOf("Ticker Symbols (from Portfolio)")) === ""; visit += 1) {
      // A sync at most every 5 seconds: wait until the store holds the calls, then visit again.
      await page.waitForFunction(() => (localStorage.getItem("calls:v0") ?? "").includes('"XOM"'), null, { timeout: 2000 }).catch(() => undefined);
      await openTool("portfolio", "Portfolio Optimization");
    }
    assert.equal(await valueOf("Ticker Symbols (from Portfolio)"), "XOM, MSFT, AAPL");
    const weights = (await valueOf("Current Weights (%) (from Portfolio)")).split(", ").map(Number);
    assert.equal(weights.length, 3);
    assert.ok(Math.abs(weights.reduce((s, w) => s + w, 0) - 100) < 0.2, String(weights));
    await page.getByText("Portfolio Auto-Loaded: 3 active position(s) from your portfolio").waitFor();

    await button("Min Volatility").click();
    await button("Optimize").click();
    const text = await waitForResult("Optimization Results");
    assert.match(await stat("Expected Volatility").innerText(), /\d+\.\d\d%/);
    assert.match(await stat("Diversification Score").innerText(), /\d+\/100/);
    const optimal = await page.locator("[data-weight-row]").allInnerTexts();
    assert.deepEqual(optimal.map((row) => row.split(/\s+/)[0]), ["XOM", "MSFT", "AAPL"]);
    const sum = optimal.map((row) => Number.parseFloat(row.split(/\s+/)[1])).reduce((s, w) => s + w, 0);
    assert.ok(Math.abs(sum - 100) < 1e-6, `the optimal weights sum to ${sum}`);
    assert.match(text, /For educational purposes only\. Not financial advice\./);
    await shoot("portfolio");
  });

  it("risk assessment: capital from the portfolio, entry from the market, and every amount follows the currency", async () => {
    await openTool("risk", "Risk Assessment");
    await page.waitForFunction(() => document.querySelector("#root input[placeholder='100000.00']")?.value !== "", null, { timeout: 10_000 });
    const capital = Number(await valueOf("Account Capital"));
    assert.ok(capital > 0, `capital ${capital}`);

    await page.getByLabel("Symbol", { exact: true }).fill("aapl");
    await page.getByRole("button", { name: "Use current price" }).click();
    await page.waitForFunction(() => document.querySelector("#root input[placeholder='150.00']")?.value !== "");
    const entry = Number(await valueOf("Entry Price"));
    assert.ok(entry > 0);
    await page.getByLabel("Target Price", { exact: true }).fill((entry * 1.1).toFixed(2));
    await page.getByLabel("Stop Loss", { exact: true }).fill((entry * 0.95).toFixed(2));
    await shoot("risk-form");

    // In rupees, every amount is converted; back in dollars, each is what it was.
    await button("INR").click();
    await page.waitForFunction((usd) => Number(document.querySelector("#root input[placeholder='150.00']")?.value) > usd * 10, entry);
    const entryInr = Number(await valueOf("Entry Price"));
    const targetInr = Number(await valueOf("Target Price"));
    assert.ok(Math.abs(targetInr / entryInr - 1.1) < 0.001, `${targetInr} / ${entryInr}`);
    await button("USD").click();
    await page.waitForFunction((usd) => Number(document.querySelector("#root input[placeholder='150.00']")?.value) === usd, entry);
    assert.equal(Number(await valueOf("Account Capital")), capital);

    await button("Assess Risk").click();
    await waitForResult("Risk Analysis Results");
    assert.equal(await stat("Risk / Reward Ratio").locator("p").last().innerText(), "2.00");
    assert.match(await stat("Max Loss Amount").innerText(), /\$[\d,]+(\.\d+)?/);
    assert.match(await stat("Capital at Risk").innerText(), /\d+\.\d\d%/);
    await page.getByText("AI Explanation").waitFor();
    await shoot("risk");
  });

  it("pattern recognition: the page is locked while the scan runs, then shows levels and patterns", async () => {
    await openTool("patterns", "Pattern Recognition");
    await page.getByLabel("Symbol", { exact: true }).fill("nvda");
    await button("1W").click();
    for (const name of ["Head & Shoulders", "Double Top", "Double Bottom", "Ascending Triangle", "Bull Flag", "Cup & Handle"]) {
      await button(name).click();
    }
    // Hold the request until the locked page has been looked at.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route("**/api/ai/pattern-recognition", async (route) => {
      await held;
      await route.fallback();
    });
    await button("Scan Patterns").click();
    await page.getByText("Scanning...").waitFor();
    assert.equal(await button("Back to Neural Bots").isDisabled(), true);
    await shoot("patterns-running");
    release();
    const text = await waitForResult("Pattern Analysis Results");
    await page.unroute("**/api/ai/pattern-recognition");
    assert.match(await stat("Support Level").innerText(), /\$\d+\.\d\d/);
    assert.match(await stat("Resistance Level").innerText(), /\$\d+\.\d\d/);
    assert.match(await stat("Suggested Action").innerText(), /Bullish|Bearish|Neutral/);
    assert.ok((await page.locator("[data-pattern-row]").count()) > 0 || /No patterns detected/.test(text));
    assert.equal(await button("Back to Neural Bots").isDisabled(), false);
    await shoot("patterns");
  });

  it("options strategy: the current price fetched, an iron condor for a cautious neutral view", async () => {
    await openTool("options", "Options Strategy Builder");
    await page.getByLabel("Symbol", { exact: true }).fill("aapl");
    await page.getByRole("button", { name: "Fetch current price" }).click();
    await page.waitForFunction(() => document.querySelector("#root input[placeholder='0.00']")?.value !== "");
    assert.ok(Number(await valueOf("Current Price")) > 0);
    await button("Neutral").click();
    await button("Conservative").click();
    await button("Build Strategy").click();
    await waitForResult("Recommended Strategy");
    await result().getByText("Iron Condor", { exact: true }).waitFor();
    const legs = await page.locator("[data-leg]").allInnerTexts();
    assert.equal(legs.length, 4);
    for (const leg of legs) assert.match(leg, /^(Buy|Sell) 1 [\d.]+ (Call|Put) \(\d{4}-\d\d-\d\d\) for [\d.]+$/);
    for (const greek of ["Delta", "Theta", "Gamma", "Vega"]) assert.match(await stat(greek).innerText(), /-?\d+\.\d\d$/);
    await shoot("options");
  });

  it("leaves the lock free after the runs, so the sidebar leads away again", async () => {
    assert.equal(await button("Back to Neural Bots").isDisabled(), false);
    await page.locator("nav").getByText("Stocks").click();
    await page.getByRole("heading", { level: 1, name: "Stocks" }).waitFor();
    assert.deepEqual(pageErrors, []);
  });
});
