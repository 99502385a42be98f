// Runs the browser suites (client/e2e/*.e2e.mjs) one file at a time with Node's test runner.
// Each suite starts the programs it needs (reference backend, a static server, Chromium).
import { readdirSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here)
  .filter((f) => f.endsWith(".e2e.mjs"))
  .sort()
  .map((f) => join(here, f));
if (files.length === 0) {
  console.log("no browser suites");
  process.exit(0);
}
const result = spawnSync(process.execPath, ["--test", "--test-concurrency=1", ...files], { stdio: "inherit" });
process.exit(result.status ?? 1);
