// The stock page in the real window: every chart range draws, a signal is generated, and the share
// snapshot reaches the X clipboard as a PNG picture (read back with xclip, as a paste into another
// program would). Run by CTest under xvfb-run and dbus-run-session (label "window").
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { until } from "./harness.mjs";
import { backendBuilt, signedInHost } from "./signed-in.mjs";

const run = promisify(execFile);
const RANGES = ["1D", "5D", "1M", "3M", "6M", "YTD", "1Y", "5Y", "MAX"];

const buttonByText = (text) =>
  `return [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)}) ?? null`;

/** Clicks the button showing `text` through WebDriver, as the user's click. */
async function press(session, text) {
  const element = await session.call("POST", "/execute/sync", { script: buttonByText(text), args: [] });
  assert.ok(element, `a button "${text}"`);
  const id = Object.values(element)[0];
  await session.call("POST", `/element/${id}/click`, {});
}

/** The X clipboard's content as `type`, as bytes. */
async function clipboard(env, type) {
  const { stdout } = await run("xclip", ["-selection", "clipboard", "-t", type, "-o"], { env, encoding: "buffer", maxBuffer: 64 << 20 });
  return stdout;
}

test("the stock page: every range draws, a signal is generated, and the snapshot pastes as a PNG picture", async (t) => {
  if (!backendBuilt()) return t.skip("the reference backend is not built");
  const { session, profile } = await signedInHost(t, { name: "stockpage" });
  await session.navigate("app://localhost/stocks/AAPL");
  await until("the stock page", async () => session.exec("return !!document.querySelector('[data-chart-area] .recharts-area-curve')"), 90000);

  for (const range of RANGES) {
    await press(session, range);
    await until(`the chart at ${range}`, async () =>
      session.exec(
        `const area = document.querySelector('[data-chart-area][data-range="${range}"]');
         return !!area && !area.querySelector("[role=status]") && !!area.querySelector(".recharts-area-curve")`,
      ),
    );
  }

  await press(session, "Generate AI Signal");
  await until("the generated signal", async () => session.exec("return !!document.querySelector('[data-ai-signal-card]')"), 60000);

  await press(session, "Share Snapshot");
  await until("the snapshot toast", async () =>
    /Snapshot copied to clipboard|Unable to generate snapshot right now/.exec(await session.exec("return document.body.innerText"))?.[0], 60000);
  assert.match(await session.exec("return document.body.innerText"), /Snapshot copied to clipboard/);

  const targets = (await clipboard(profile.env, "TARGETS")).toString();
  assert.match(targets, /^image\/png$/m);
  const png = await clipboard(profile.env, "image/png");
  assert.equal(png.subarray(1, 4).toString(), "PNG");
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [2160, 2160]);
});
