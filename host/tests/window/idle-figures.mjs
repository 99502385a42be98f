// Figures for the signed-in host window at rest (run by bench/host-idle.sh under Xvfb and a session
// bus; prints, never fails on a number): the CPU time the host and its web processes spend per
// second while the window shows a page and nothing is done in it, on the dashboard, the terminal
// and a stock page, after each page has settled. The ticker scrolls all the while.
import { sleep, treeCpuMs } from "./harness.mjs";
import { signedInHost } from "./signed-in.mjs";
import { reportFigure } from "../../../client/e2e/benchReport.mjs";

const SETTLE_MS = Number(process.env.SETTLE_MS || 8000);
const MEASURE_MS = Number(process.env.MEASURE_MS || 10000);

const host = await signedInHost(null, { name: "idlebench" });
try {
  console.log(`the host window at rest, CPU time of the host and its web processes (after ${SETTLE_MS / 1000} s, over ${MEASURE_MS / 1000} s):`);
  for (const path of ["/dashboard", "/terminal", "/stocks/AAPL"]) {
    await host.session.navigate(`app://localhost${path}`);
    await sleep(SETTLE_MS);
    const before = treeCpuMs(host.pid);
    await sleep(MEASURE_MS);
    const perSecond = ((treeCpuMs(host.pid) - before) * 1000) / MEASURE_MS;
    console.log(`  ${path.padEnd(14)} ${Math.round(perSecond)} ms per second`);
    reportFigure(`host window at rest on ${path}: CPU time per second`, Math.round(perSecond), "ms");
  }
} finally {
  await host.stop();
}
