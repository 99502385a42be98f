// The updater end to end: a copy of the host (1.4.9, built with the tests' release key) finds a
// release made by scripts/make-release on the reference backend, refuses every release that is not
// genuinely signed and newer without touching its executable, then installs the real one and starts
// again as 1.5.0. Run by CTest under xvfb-run and dbus-run-session (label "window").
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { HOST, alive, hostPids, startDriver, tempProfile, until, visibleWindows, windowsGone } from "./harness.mjs";

const run = promisify(execFile);
const NEXT = process.env.ORVANTIDE_NEXT_BINARY;
const KEYS = process.env.ORVANTIDE_UPDATE_TEST_KEYS;
const BACKEND = process.env.ORVANTIDE_BACKEND_BINARY;
const MAKE_RELEASE = process.env.ORVANTIDE_MAKE_RELEASE;

const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

async function startBackend(data) {
  const child = spawn(BACKEND, [], {
    env: { ...process.env, ORVANTIDE_BACKEND_PORT: "0", ORVANTIDE_BACKEND_DATA: data, ORVANTIDE_LOG_LEVEL: "warn" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const base = await new Promise((resolve, reject) => {
    const look = (chunk) => {
      output += chunk;
      const match = /listening on (http:\/\/[^\s]+)/.exec(output);
      if (match) resolve(match[1].replace(/\/+$/, ""));
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    child.on("exit", (code) => reject(new Error(`the backend ended (${code}): ${output}`)));
  });
  return { child, base };
}

/**
 * In the page: asks the host's updater to check and then to install, and resolves with every
 * updater event seen, once the install has failed (or, with `wait` false, right after asking).
 */
const UPDATE_ROUND = `
  const [install, wait] = args;
  const host = window.__ORVANTIDE_HOST__;
  const seen = [];
  let phase = "check";
  let settle;
  const next = () => new Promise((resolve) => (settle = resolve));
  let answered = next();
  const unlistens = [];
  for (const name of ["updater://update-available", "updater://status"]) {
    unlistens.push(await host.listen(name, (payload) => {
      seen.push([name, payload]);
      const status = payload && payload.status;
      if (phase === "check" ? name === "updater://update-available" || status === "UPTODATE" || status === "ERROR"
                            : status === "ERROR") settle();
    }));
  }
  await host.emit("updater://check");
  await answered;
  if (install) {
    phase = "install";
    answered = next();
    await host.emit("updater://install");
    if (wait) await answered;
  }
  for (const unlisten of unlistens) unlisten();
  return seen;
`;

test("a signed newer release is installed and started; every other release is refused", { timeout: 280000 }, async (t) => {
  for (const [what, path] of [["the next build", NEXT], ["the test keys", KEYS], ["the backend", BACKEND], ["make-release", MAKE_RELEASE]]) {
    if (!path || !existsSync(path)) return t.skip(`${what} is missing`);
  }
  const profile = tempProfile();
  const data = join(profile.root, "backend");
  const releases = join(data, "releases");
  const folder = join(profile.root, "app");
  const program = join(folder, "orvantide");
  const backend = await startBackend(data);
  let driver;
  t.after(async () => {
    for (const pid of hostPids({ binary: program, runtime: profile.dirs.runtime })) process.kill(pid, "SIGKILL");
    await driver?.stop();
    backend.child.kill();
    await profile.cleanup();
  });
  const endpoint = `${backend.base}/update`;

  // The installed program: a copy of the 1.4.9 build in a folder of its own.
  mkdirSync(folder);
  copyFileSync(HOST, program);
  chmodSync(program, 0o755);
  const installed = sha256(program);

  // The release, made as a maintainer makes one (the key is outside the repository).
  const keys = join(profile.root, "keys");
  mkdirSync(keys);
  for (const file of ["release.key", "release.pub", "other.key"]) copyFileSync(join(KEYS, file), join(keys, file));
  await run(MAKE_RELEASE, ["1.5.0"], {
    env: {
      ...process.env,
      ORVANTIDE_RELEASE_KEY: join(keys, "release.key"),
      ORVANTIDE_RELEASE_EXECUTABLE: NEXT,
      ORVANTIDE_RELEASE_DIR: releases,
      ORVANTIDE_UPDATE_ENDPOINT: endpoint,
    },
  });
  const hostManifest = join(releases, "linux", "latest.json");
  const release = JSON.parse(readFileSync(hostManifest, "utf8"));
  assert.deepEqual(release, JSON.parse(readFileSync(join(releases, "linux-x86_64", "latest.json"), "utf8")));
  const entry = release.platforms["linux-x86_64"];
  const packageFile = join(releases, "linux-x86_64", "orvantide-1.5.0-linux-x86_64");
  assert.equal(entry.url, `${endpoint}/linux-x86_64/orvantide-1.5.0-linux-x86_64`);
  assert.equal(sha256(packageFile), sha256(NEXT));

  // What the refusals are made of: the same package signed otherwise, or changed.
  const variant = async (name, bytes, signArgs) => {
    writeFileSync(join(releases, "linux-x86_64", name), bytes);
    if (!signArgs) return null;
    await run("minisign", ["-S", ...signArgs, "-m", join(releases, "linux-x86_64", name), "-t", "version:1.5.0"]);
    return readFileSync(join(releases, "linux-x86_64", `${name}.minisig`)).toString("base64");
  };
  const packageBytes = readFileSync(packageFile);
  const otherKey = await variant("other-key", packageBytes, ["-s", join(keys, "other.key")]);
  const legacy = await variant("legacy", packageBytes, ["-l", "-s", join(keys, "release.key")]);
  const altered = Buffer.from(packageBytes);
  altered[Math.floor(altered.length / 2)] ^= 0x01;
  await variant("altered", altered, null);
  const offering = (version, url, signature) => JSON.stringify({
    version, pub_date: release.pub_date, notes: release.notes,
    platforms: { "linux-x86_64": { url, signature } },
  });
  const at = (name) => `${endpoint}/linux-x86_64/${name}`;

  driver = await startDriver({ ...profile.env, ORVANTIDE_TEST_UPDATE_ENDPOINT: endpoint });
  let session = await driver.session([], program);
  await until("the client", async () => session.exec("return !!window.__ORVANTIDE_HOST__"));
  const [pid] = hostPids({ parent: driver.child.pid, binary: program });
  assert.ok(pid, "the installed program runs");
  assert.equal(session.capabilities.browserVersion, "1.4.9");

  // Each case: the manifest, how the check answers ("available", "UPTODATE" or an error), and the
  // install's error.
  const noOffer = "no update has been offered; check for updates first";
  const cases = [
    ["unsigned", offering("1.5.0", entry.url, ""), "the release manifest's package for linux-x86_64 has no signature", noOffer],
    ["signed by another key", offering("1.5.0", at("other-key"), otherKey), "available", "the package was signed with another key"],
    ["the legacy \"Ed\" signature", offering("1.5.0", at("legacy"), legacy), "available", "the signature uses minisign's legacy unhashed form"],
    ["one byte changed", offering("1.5.0", at("altered"), entry.signature), "available", "the package's signature does not match its contents"],
    ["the same version", offering("1.4.9", entry.url, entry.signature), "UPTODATE", noOffer],
    ["an older version", offering("1.4.0", entry.url, entry.signature), "UPTODATE", noOffer],
  ];
  for (const [name, manifest, checked, error] of cases) {
    await t.test(`${name}: refused, the executable untouched`, async () => {
      writeFileSync(hostManifest, manifest);
      const answer = await session.evalAsync(UPDATE_ROUND, true, true);
      assert.equal(answer.ok, true, JSON.stringify(answer));
      const [first] = answer.value;
      const last = answer.value.at(-1);
      const seen = JSON.stringify(answer.value);
      if (checked === "available") assert.equal(first[0], "updater://update-available", seen);
      else if (checked === "UPTODATE") assert.deepEqual(first, ["updater://status", { status: "UPTODATE" }], seen);
      else assert.deepEqual(first, ["updater://status", { status: "ERROR", error: checked }], seen);
      assert.equal(last[0], "updater://status", seen);
      assert.equal(last[1].status, "ERROR", seen);
      assert.ok(last[1].error.startsWith(error), `${last[1].error} (expected ${error})`);
      assert.equal(sha256(program), installed);
      assert.deepEqual(readdirSync(folder), ["orvantide"]);
      assert.ok(alive(pid));
    });
  }

  await t.test("the genuine release: installed, and the program starts again as 1.5.0", async () => {
    writeFileSync(hostManifest, JSON.stringify(release));
    const asked = await session.evalAsync(UPDATE_ROUND, true, false);
    assert.deepEqual(asked.value?.[0], ["updater://update-available", { version: "1.5.0", date: release.pub_date, body: release.notes }]);

    // The same process now runs the new program from the same path...
    await until("the new program in the running process", () =>
      readlinkSync(`/proc/${pid}/exe`) === program && sha256(`/proc/${pid}/exe`) === sha256(NEXT), 60000);
    assert.equal(sha256(program), sha256(NEXT));
    await until("its window", async () => (await visibleWindows({ pid })).length === 1);
    // ...and, started, it no longer keeps the previous program.
    await until("the previous program to go", () => readdirSync(folder).join() === "orvantide");
    assert.equal((readFileSync(program).readUInt32BE(0) >>> 0).toString(16), "7f454c46");

    // Started afresh, it reports its version and finds nothing newer.
    process.kill(pid, "SIGKILL");
    await until("the relaunched program to end", () => !alive(pid));
    await windowsGone([pid]);
    await session.close();
    session = await driver.session([], program);
    // The driver reports the version with a patch of 0 left out.
    assert.match(session.capabilities.browserVersion, /^1\.5(\.0)?$/);
    await until("the client of 1.5.0", async () => session.exec("return !!window.__ORVANTIDE_HOST__"));
    const again = await session.evalAsync(UPDATE_ROUND, false, false);
    assert.deepEqual(again.value, [["updater://status", { status: "UPTODATE" }]]);
  });
});
