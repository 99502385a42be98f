// The reference backend's workspace assistant, checked with the grid's own formula language: for
// each of the example requests and the two arrival requests, every formula it writes evaluates
// (no "#ERROR!", nothing infinite or not-a-number), every chart reads numbers, and the key figures
// match a computation by hand. Runs the built backend (build/backend/orvantide-backend, or
// $ORVANTIDE_BACKEND_BIN); without one the suite is skipped with a warning.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PROMPTS } from "../prompts";
import { chartPoints } from "./chartData";
import { computeAll, ERROR_TEXT, leadingNumber, type WorkspaceCells } from "./formula";
import { arrivalQuery } from "./WorkspacePage";

const repoRoot = join(__dirname, "..", "..", "..", "..");
const backendBinary = process.env.ORVANTIDE_BACKEND_BIN || join(repoRoot, "build", "backend", "orvantide-backend");
const built = existsSync(backendBinary);
if (!built) console.warn(`[assistantAnswers] skipped: the reference backend is not built (${backendBinary})`);

interface Reply {
  updates: { id: string; value: string; style: object }[];
  message: string;
  charts: { id: string; title: string; type: string; range: string }[];
}

function call(origin: string, method: string, path: string, body: string, headers: Record<string, string>) {
  return new Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: string }>((resolve, reject) => {
    const req = httpRequest(`${origin}${path}`, { method, headers: { ...headers, "Content-Length": Buffer.byteLength(body) } }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

const REQUESTS: { query: string; context?: object }[] = [
  ...PROMPTS.map((query) => ({ query })),
  { query: arrivalQuery("MSFT", "model"), context: { price: 415.25, fundamentals: { name: "Microsoft Corp.", valuation: { peRatio: 34.1 } } } },
  { query: arrivalQuery("AAPL", "model-signal") },
];

let child: ChildProcess | null = null;
let dataDir = "";
let stale = false;
const answers = new Map<string, Reply>();

describe.skipIf(!built)("the assistant's answers in the grid's formula language", () => {
  beforeAll(async () => {
    dataDir = mkdtempSync(join(tmpdir(), "orvantide-assistant-"));
    const started = spawn(backendBinary, [], {
      env: { ...process.env, ORVANTIDE_BACKEND_PORT: "0", ORVANTIDE_BACKEND_DATA: dataDir, ORVANTIDE_LOG_LEVEL: "warn", ORVANTIDE_RATE_LIMIT: "0" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    child = started;
    const origin = await new Promise<string>((resolve, reject) => {
      let output = "";
      started.stdout!.on("data", (chunk: Buffer) => {
        output += chunk;
        const match = /listening on (http:\/\/\S+)/.exec(output);
        if (match) resolve(match[1].replace(/\/+$/, ""));
      });
      started.stderr!.on("data", (chunk: Buffer) => (output += chunk));
      started.on("exit", (code) => reject(new Error(`the backend exited (${code}): ${output}`)));
    });

    const login = await call(origin, "POST", "/api/auth/desktop/login", "username=assistant&password=correct%20horse%20battery&create=1", {
      "Content-Type": "application/x-www-form-urlencoded",
    });
    const oneTime = /token=([^&]+)/.exec(String(login.headers.location))?.[1];
    expect(oneTime, `sign-in answered ${login.status}`).toBeTruthy();
    const exchange = await call(origin, "POST", "/api/auth/desktop/exchange", JSON.stringify({ token: oneTime }), { "Content-Type": "application/json" });
    const session = JSON.parse(exchange.body).data.sessionToken as string;
    const auth = { "Content-Type": "application/json", Authorization: `Bearer ${session}` };

    // Two active community signals on AAPL, a buy and a sell, for the signals request to lay out.
    const quote = await call(origin, "GET", "/api/market/stocks/AAPL", "", auth);
    const price = JSON.parse(quote.body)[0].price as number;
    for (const [callType, targetPrice, stopLoss] of [
      ["BUY", price * 1.2, price * 0.9],
      ["SELL", price * 0.8, price * 1.1],
    ] as const) {
      const created = await call(origin, "POST", "/api/calls", JSON.stringify({ symbol: "AAPL", callType, entryPrice: price, targetPrice, stopLoss, timeHorizon: "LONG" }), auth);
      expect(created.status, created.body).toBe(201);
    }

    for (const { query, context } of REQUESTS) {
      const body = JSON.stringify({ query, grid: {}, messages: [{ role: "user", content: query, timestamp: 1 }], context: context ?? {} });
      const answer = await call(origin, "POST", "/api/workspace/ai", body, auth);
      if (answer.status === 404) {
        // A backend built before the assistant existed.
        stale = true;
        console.warn("[assistantAnswers] skipped: the built backend has no assistant yet; rebuild it");
        return;
      }
      expect(answer.status, `${query}: ${answer.body}`).toBe(200);
      answers.set(query, JSON.parse(answer.body).data as Reply);
    }
  }, 120_000);

  afterAll(() => {
    child?.kill("SIGTERM");
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  function grid(query: string): { cells: WorkspaceCells; computed: Record<string, string>; reply: Reply } {
    const reply = answers.get(query)!;
    const cells: WorkspaceCells = {};
    for (const update of reply.updates) cells[update.id] = { value: update.value, style: update.style };
    return { cells, computed: computeAll(cells), reply };
  }

  /** The shown value of the cell right of the label `label` in column A. */
  function figure(cells: WorkspaceCells, computed: Record<string, string>, label: string): number {
    const entry = Object.entries(cells).find(([id, cell]) => id.startsWith("A") && cell.value === label);
    expect(entry, `a row labelled "${label}"`).toBeDefined();
    const id = `B${entry![0].slice(1)}`;
    const text = cells[id].value.startsWith("=") ? computed[id] : cells[id].value;
    return Number(text);
  }

  it.for(REQUESTS.map((r) => r.query))("%s: every formula evaluates and every chart reads numbers", (query, ctx) => {
    if (stale) ctx.skip();
    const { cells, computed, reply } = grid(query);
    expect(reply.updates.length).toBeGreaterThan(10);
    expect(reply.message).not.toBe("");
    const formulas = Object.entries(cells).filter(([, cell]) => cell.value.startsWith("="));
    expect(formulas.length).toBeGreaterThan(3);
    for (const [id, cell] of formulas) {
      const shown = computed[id];
      expect(shown, `${id} ${cell.value}`).not.toBe(ERROR_TEXT);
      expect(shown, `${id} ${cell.value}`).not.toBe("Err: SL=0");
      const value = leadingNumber(shown);
      expect(value !== null && Number.isFinite(value), `${id} ${cell.value} shows ${shown}`).toBe(true);
    }
    expect(reply.charts.length).toBeGreaterThan(0);
    for (const chart of reply.charts) {
      const points = chartPoints(chart.range, cells, computed);
      expect(points?.length, chart.range).toBeGreaterThan(1);
    }
  });

  it("sizes the position for 2% of $50k as a hand computation does", (ctx) => {
    if (stale) ctx.skip();
    const { cells, computed } = grid(PROMPTS[0]);
    expect(figure(cells, computed, "Account capital ($)")).toBe(50000);
    expect(figure(cells, computed, "Risk per trade (%)")).toBe(2);
    const entry = figure(cells, computed, "Entry price");
    const stop = figure(cells, computed, "Stop-loss price");
    const target = figure(cells, computed, "Target price");
    expect(stop).toBeLessThan(entry);
    expect(figure(cells, computed, "Risk amount ($)")).toBe(1000);
    const size = 1000 / ((entry - stop) / entry);
    expect(figure(cells, computed, "Position size ($)")).toBeCloseTo(size, 2);
    expect(figure(cells, computed, "Shares")).toBeCloseTo(figure(cells, computed, "Position size ($)") / entry, 9);
    expect(figure(cells, computed, "Reward : risk")).toBeCloseTo((target - entry) / (entry - stop), 2);
    // At the stop the position loses the 2% it risks.
    expect(figure(cells, computed, "Loss at stop ($)")).toBeCloseTo(-1000, 0);
  });

  it("prices the call as Black-Scholes does for the inputs it wrote", (ctx) => {
    if (stale) ctx.skip();
    const { cells, computed } = grid(PROMPTS[4]);
    const S = figure(cells, computed, "Spot price (S)");
    const K = figure(cells, computed, "Strike (K)");
    const r = figure(cells, computed, "Risk-free rate (r, % a year)") / 100;
    const sigma = figure(cells, computed, "Volatility (σ, % a year)") / 100;
    const T = figure(cells, computed, "Days to expiry") / 365;
    const d1 = (Math.log(S / K) + (r + (sigma * sigma) / 2) * T) / (sigma * Math.sqrt(T));
    const d2 = d1 - sigma * Math.sqrt(T);
    const call = S * normalCdf(d1) - K * Math.exp(-r * T) * normalCdf(d2);
    const put = K * Math.exp(-r * T) * normalCdf(-d2) - S * normalCdf(-d1);
    expect(figure(cells, computed, "Call value")).toBeCloseTo(call, 6);
    expect(figure(cells, computed, "Put value (put-call parity)")).toBeCloseTo(put, 6);
    expect(figure(cells, computed, "d1")).toBeCloseTo(d1, 9);
  });

  it("works out the annualised volatility of the closes it wrote", (ctx) => {
    if (stale) ctx.skip();
    const { cells, computed } = grid(PROMPTS[2]);
    const closes = Object.entries(cells)
      .filter(([id]) => id.startsWith("B") && Number(id.slice(1)) >= 3)
      .sort(([a], [b]) => Number(a.slice(1)) - Number(b.slice(1)))
      .map(([, cell]) => Number(cell.value));
    expect(closes).toHaveLength(31);
    const returns = closes.slice(1).map((c, i) => Math.log(c / closes[i]));
    const mean = returns.reduce((a, b) => a + b, 0) / returns.length;
    const variance = returns.reduce((a, b) => a + (b - mean) ** 2, 0) / (returns.length - 1);
    const annual = Math.sqrt(variance) * Math.sqrt(252) * 100;
    const shown = Object.entries(cells).find(([, cell]) => cell.value === "Annualised volatility (%)")![0];
    expect(Number(computed[`G${shown.slice(1)}`])).toBeCloseTo(annual, 6);
  });
});

/** The standard normal distribution by Simpson's rule over its density (no shared code with the backend). */
function normalCdf(x: number): number {
  const steps = 4000;
  const a = 0;
  const b = Math.abs(x);
  const h = (b - a) / steps;
  const pdf = (t: number) => Math.exp((-t * t) / 2) / Math.sqrt(2 * Math.PI);
  let sum = pdf(a) + pdf(b);
  for (let i = 1; i < steps; i++) sum += pdf(a + i * h) * (i % 2 === 1 ? 4 : 2);
  const half = (sum * h) / 3;
  return x >= 0 ? 0.5 + half : 0.5 - half;
}
