// Real market data end to end: a backend of this suite's own configured with the keyed real-time
// provider and the keyless daily download (ORVANTIDE_MARKET_PROVIDER=finnhub,stooq), both played by
// a fake provider on loopback that serves the backend's provider fixture files
// (backend/tests/fixtures/providers/) moved forward by whole weeks so that their last session is
// the latest one. The stocks list and the stock page must show the provider's prices, figures and
// news; symbols the provider does not know are "not found"; the API key stays out of the log and of
// every answer. Screenshots are written to $ORVANTIDE_E2E_SHOTS (default: a folder in the system
// temporary directory) and their paths printed, to be looked at.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { oneTimeTokenFromSignInForm, signedInClient } from "./backend.mjs";
import { saveScreenshot } from "./support.mjs";

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "backend", "tests", "fixtures", "providers");
const KEY = "e2e-Pr0vider-K3y-77";
const WEEK_S = 7 * 86400;

const fixture = (name) => readFileSync(join(FIXTURES, name), "utf8");
const fixtureJson = (name) => JSON.parse(fixture(name));

/** Seconds east of UTC of US Eastern time at a moment (seconds since the epoch). */
function easternOffset(s) {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone: "America/New_York",
    hourCycle: "h23",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  }).formatToParts(new Date(s * 1000));
  const get = (type) => Number(parts.find((p) => p.type === type).value);
  return Date.UTC(get("year"), get("month") - 1, get("day"), get("hour"), get("minute"), get("second")) / 1000 - s;
}

/**
 * The fixtures' times moved forward by whole weeks, as far as they can go without passing now:
 * weekdays stay, moments keep their Eastern wall time (a 9:30 bar stays a 9:30 bar across a change
 * of daylight saving), daily bars stamped at midnight UTC stay at midnight.
 */
function shifter() {
  const lastMoment = fixtureJson("finnhub/quote_aapl.json").t;
  const weeks = Math.floor((Date.now() / 1000 - lastMoment - 3600) / WEEK_S);
  const moment = (s) => {
    const t = s + weeks * WEEK_S;
    return t + easternOffset(s) - easternOffset(t);
  };
  const day = (s) => s + weeks * WEEK_S;
  const date = (text) => new Date(Date.parse(`${text}T00:00:00Z`) + weeks * WEEK_S * 1000).toISOString().slice(0, 10);
  return { moment, day, date };
}

/**
 * The fake provider: the keyed REST service under /api/v1 (answering only requests that carry the
 * key in their X-Finnhub-Token header) and the daily CSV download under /q/d/l/, with AAPL's
 * fixtures; every other symbol is unknown to it. Its plan has no daily candles (403), so daily bars
 * come from the download, as with a free key.
 */
async function startFakeProvider() {
  const shift = shifter();
  const moved = (name, field, how) => {
    const j = fixtureJson(name);
    return Array.isArray(j) ? j.map((item) => ({ ...item, [field]: how(item[field]) })) : { ...j, [field]: j[field].map(how) };
  };
  const quote = fixtureJson("finnhub/quote_aapl.json");
  const aapl = {
    quote: { ...quote, t: shift.moment(quote.t) },
    "candle:5": moved("finnhub/candle_5_aapl.json", "t", shift.moment),
    "candle:15": moved("finnhub/candle_15_aapl.json", "t", shift.moment),
    profile2: fixtureJson("finnhub/profile_aapl.json"),
    metric: fixtureJson("finnhub/metric_aapl.json"),
    "company-news": moved("finnhub/company_news_aapl.json", "datetime", shift.moment),
  };
  const generalNews = moved("finnhub/general_news.json", "datetime", shift.moment);
  const dailyCsv = fixture("stooq/aapl.us.csv").replace(/^(\d{4}-\d\d-\d\d),/gm, (_, d) => `${shift.date(d)},`);
  const unknown = {
    quote: fixtureJson("finnhub/quote_unknown.json"),
    profile2: fixtureJson("finnhub/profile_unknown.json"),
    metric: { metric: {}, metricType: "", series: {} },
    "company-news": [],
  };
  const requests = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const symbol = url.searchParams.get("symbol") ?? url.searchParams.get("s") ?? "";
    const send = (status, body, type = "application/json") => {
      res.writeHead(status, { "Content-Type": type });
      res.end(typeof body === "string" ? body : JSON.stringify(body));
    };
    if (url.pathname === "/q/d/l/") {
      requests.push({ route: "daily", symbol, url: req.url, token: req.headers["x-finnhub-token"] });
      return symbol === "aapl.us" ? send(200, dailyCsv, "text/csv") : send(200, fixture("stooq/no_data.txt"), "text/csv");
    }
    const route = url.pathname === "/api/v1/stock/candle" ? `candle:${url.searchParams.get("resolution")}` : url.pathname.replace(/^\/api\/v1\/(stock\/)?/, "");
    requests.push({ route, symbol, url: req.url, token: req.headers["x-finnhub-token"] });
    if (req.headers["x-finnhub-token"] !== KEY) return send(401, fixture("finnhub/error_key.json"));
    if (route === "candle:D") return send(403, { error: "You don't have access to this resource." });
    if (route === "news") return send(200, generalNews);
    if (symbol === "AAPL" && aapl[route]) return send(200, aapl[route]);
    if (route.startsWith("candle:")) return send(200, { s: "no_data" });
    if (unknown[route]) return send(200, unknown[route]);
    return send(404, { error: "unknown route" });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

let provider;
let client;
let page;
let pageErrors;
/** Every backend answer the page read, as text. */
const answers = [];

const shoot = (name) => saveScreenshot(page, name);

before(async () => {
  provider = await startFakeProvider();
  client = await signedInClient({
    name: "providers",
    theme: "dark",
    viewport: { width: 1440, height: 900 },
    backendEnv: {
      ORVANTIDE_MARKET_PROVIDER: "finnhub,stooq",
      ORVANTIDE_FINNHUB_KEY: KEY,
      ORVANTIDE_FINNHUB_URL: `${provider.origin}/api/v1`,
      ORVANTIDE_STOOQ_URL: `${provider.origin}/q/d/l/`,
      ORVANTIDE_FINNHUB_RATE: "100000",
      ORVANTIDE_STOOQ_RATE: "100000",
      ORVANTIDE_PROVIDER_FALLBACK: "none",
      ORVANTIDE_LOG_LEVEL: "info",
    },
  });
  ({ page, pageErrors } = client);
  page.on("response", async (response) => {
    if (!response.url().includes("/api/")) return;
    answers.push(await response.text().catch(() => ""));
  });
});

after(async () => {
  await client?.close();
  await provider?.close();
});

describe("market data from an outside provider", () => {
  it("lists only the stocks the provider knows, at the provider's prices", async () => {
    // The backend walks the universe in the background; every symbol the provider does not know
    // leaves the list. Wait for that on the backend before the client first loads.
    await waitForBackendList(["AAPL"]);
    await page.goto(`${client.site.origin}/stocks`);
    await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
    await page.locator('[data-stock-row="AAPL"]').waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => document.querySelectorAll("[data-stock-row]").length === 1, null, { timeout: 20_000 });
    assert.equal(await page.getByRole("table", { name: "Stocks" }).getAttribute("aria-rowcount"), "1");
    const row = await page.locator('[data-stock-row="AAPL"]').innerText();
    assert.match(row, /\$231\.40/, row);
    assert.match(row, /\+1\.00%/, row); // against the provider's previous close, 229.10
    await shoot("providers-stocks");
  });

  it("shows the stock page with the provider's quote, candles, figures and news", async () => {
    await page.locator('[data-stock-row="AAPL"]').click();
    await page.waitForURL(/\/stocks\/AAPL$/);
    await page.locator("[data-quote]").waitFor({ timeout: 20_000 });
    assert.match(await page.locator("[data-quote]").innerText(), /\$231\.40\s+\+2\.30 \(\+1\.00%\)/);
    const chart = page.locator('[data-chart-area][data-range="1M"]');
    await chart.locator(".recharts-area-curve").waitFor({ timeout: 30_000 });
    assert.equal(await page.locator('[data-key-figure="P/E Ratio"] dd').innerText(), "31.02");
    assert.equal(await page.locator('[data-key-figure="EPS"] dd').innerText(), "$7.46");
    assert.equal(await page.locator('[data-key-figure="Sector"] dd').innerText(), "Technology");
    await page.locator("[data-news-item]").first().waitFor({ timeout: 20_000 });
    assert.match(await page.locator("[data-news-item]").first().innerText(), /Apple expands its services bundle/);
    await shoot("providers-stockpage");

    const candles = await backendJson("/api/market/candles/AAPL?timeframe=1M");
    assert.equal(candles.provider, "stooq");
    assert.equal(candles.stale, false);
    assert.equal(candles.c.at(-1), 231.4);
    const [record] = await backendJson("/api/market/stocks/AAPL");
    assert.equal(record.provider, "finnhub");
    assert.equal(record.price, 231.4);
    assert.equal(record.stale, false);
  });

  it("says a symbol the provider does not know is not found", async () => {
    await page.goto(`${client.site.origin}/stocks/MSFT`);
    await page.getByText("Stock not found").waitFor({ timeout: 20_000 });
    assert.deepEqual(pageErrors, []);
  });

  it("keeps the API key to the provider's header", async () => {
    const keyed = provider.requests.filter((r) => r.route !== "daily");
    assert.ok(keyed.length > 0);
    for (const r of keyed) assert.equal(r.token, KEY, r.url);
    for (const r of provider.requests) assert.ok(!r.url.includes(KEY), r.url);
    assert.ok(provider.requests.filter((r) => r.route === "daily").every((r) => r.token === undefined));
    const log = client.backend.output();
    assert.match(log, /provider\.refused/, "the plan without daily candles is logged");
    assert.ok(!log.includes(KEY), "the key is not in the backend's log");
    assert.ok(answers.length > 0);
    assert.ok(answers.every((a) => !a.includes(KEY)), "the key is in no answer");
  });
});

let token;

/** An answer of the suite's backend, read with a session of an account of the suite's own. */
async function backendJson(path) {
  if (!token) {
    const once = await oneTimeTokenFromSignInForm(client.browser.context, client.backend.origin, `providers${Date.now() % 1_000_000}b`);
    const exchanged = await fetch(`${client.backend.origin}/api/auth/desktop/exchange`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ token: once }),
    });
    token = (await exchanged.json()).data.sessionToken;
  }
  const response = await fetch(`${client.backend.origin}${path}`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200, path);
  return response.json();
}

/** Waits until the backend's stock list holds exactly these symbols. */
async function waitForBackendList(symbols) {
  const deadline = Date.now() + 60_000;
  let last = [];
  while (Date.now() < deadline) {
    const list = await backendJson("/api/market/stocks");
    last = list.map((r) => r.symbol);
    if (last.join(",") === symbols.join(",")) return;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  assert.deepEqual(last, symbols);
}
