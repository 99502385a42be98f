// One running copy per user: later copies hand their link to it and exit; the desktop entry leads
// links to the running copy; a crashed copy's socket does not block the next start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { createConnection } from "node:net";
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import {
  HOST, tempProfile, startHost, startDriver, drivenHost, tray, visibleWindows, hostPids, until, sleep, alive,
} from "./harness.mjs";

const run = promisify(execFile);

/** Starts a second copy and waits for it to end. */
async function secondCopy(env, args) {
  const started = Date.now();
  const copy = startHost(env, args);
  const exit = await Promise.race([copy.exited, sleep(15000).then(() => ({ code: "still running" }))]);
  if (exit.code === "still running") copy.child.kill("SIGKILL");
  return { ...exit, ms: Date.now() - started };
}

async function recordLinks(session) {
  const r = await session.evalAsync(`
    window.__receivedLinks = [];
    await window.__ORVANTIDE_HOST__.listen('deep-link', (link) => window.__receivedLinks.push(link));`);
  assert.ok(r.ok, JSON.stringify(r));
}

const receivedLinks = (session) => session.exec("return window.__receivedLinks");

test("later copies hand over to the running one and exit 0 without a window", async (t) => {
  const { profile, session, pid: first } = await drivenHost(t);
  await recordLinks(session);
  const menu = await tray(first);

  await menu.click("Hide");
  await until("the window to hide", async () => (await visibleWindows()).length === 0);

  const link = "orvantide://auth?token=abc-123_XYZ";
  const copy = await secondCopy(profile.env, [link]);
  assert.equal(copy.code, 0, copy.output);
  assert.ok(copy.ms < 5000, `the second copy took ${copy.ms} ms`);
  await until("the link to reach the page", async () => (await receivedLinks(session)).length === 1);
  assert.deepEqual(await receivedLinks(session), [link]);
  await until("the window to come back", async () => (await visibleWindows()).length === 1);
  assert.deepEqual(hostPids({ runtime: profile.dirs.runtime }), [first], "only the first copy runs");

  // Without a link, or with a link in capitals: the window comes to the front, nothing is emitted.
  for (const args of [[], ["ORVANTIDE://auth?token=x"], ["--flag", "orvantide://auth?token=y"]]) {
    const again = await secondCopy(profile.env, args);
    assert.equal(again.code, 0, again.output);
  }
  await sleep(500);
  assert.deepEqual(await receivedLinks(session), [link]);
  assert.equal((await visibleWindows()).length, 1);

  // Links from later copies never become the start link.
  const consumed = await session.evalAsync("return window.__ORVANTIDE_HOST__.invoke('consume_initial_deep_link')");
  assert.deepEqual(consumed, { ok: true, value: null });
  assert.ok(alive(first));
});

test("the desktop entry is the scheme's default handler and leads links to the running copy", async (t) => {
  const { profile, session } = await drivenHost(t);
  await recordLinks(session);

  // The registration follows the first frame.
  const entryFile = join(profile.dirs.data, "applications", "com.orvantide.desktop.desktop");
  const mimeappsFile = join(profile.dirs.config, "mimeapps.list");
  await until("the scheme registration", () => existsSync(entryFile) && existsSync(mimeappsFile));
  const entry = readFileSync(entryFile, "utf8");
  assert.match(entry, /^MimeType=x-scheme-handler\/orvantide;$/m);
  assert.ok(entry.includes(`\nExec="${HOST}" %u\n`), entry);
  const mimeapps = readFileSync(mimeappsFile, "utf8");
  assert.match(mimeapps, /\[Default Applications\]\nx-scheme-handler\/orvantide=com\.orvantide\.desktop\.desktop\n/);

  // What the desktop (GIO, as used by browsers and xdg-open) finds and starts for such a link.
  const { stdout } = await run("gio", ["mime", "x-scheme-handler/orvantide"], { env: profile.env });
  // (the quotes around the type depend on the locale)
  assert.match(stdout, /Default application for .{1,3}x-scheme-handler\/orvantide.{1,3}: com\.orvantide\.desktop\.desktop/);
  const link = "orvantide://auth?token=from-the-browser";
  await run("gio", ["open", link], { env: profile.env });
  await until("the link opened by the desktop to reach the page", async () => (await receivedLinks(session)).length === 1);
  assert.deepEqual(await receivedLinks(session), [link]);
  await until("the handing-over copy to end", async () => hostPids({ runtime: profile.dirs.runtime }).length === 1);
});

test("a crashed copy's socket does not block the next start", async (t) => {
  const profile = tempProfile();
  const socket = join(profile.dirs.runtime, "com.orvantide.desktop", "instance.sock");
  const started = [];
  t.after(async () => {
    for (const h of started) await h.stop();
    await profile.cleanup();
  });

  const crashed = startHost(profile.env);
  started.push(crashed);
  await until("the first window", async () => (await visibleWindows({ pid: crashed.pid })).length === 1);
  crashed.child.kill("SIGKILL");
  await crashed.exited;
  await until("the crashed window to go", async () => (await visibleWindows()).length === 0);
  assert.ok(existsSync(socket), "the crashed copy left its socket behind: " + JSON.stringify([socket, crashed.output()]));

  const next = startHost(profile.env);
  started.push(next);
  await until("the next window", async () => (await visibleWindows({ pid: next.pid })).length === 1);
  assert.ok(alive(next.pid));

  // And it listens: a further copy hands over to it.
  const copy = await secondCopy(profile.env, []);
  assert.equal(copy.code, 0, copy.output);
  assert.ok(alive(next.pid));
  assert.equal((await visibleWindows()).length, 1);
  assert.ok(existsSync(join(profile.dirs.runtime, "com.orvantide.desktop", "instance.lock")));
});

test("a start link is handed to the client once", async (t) => {
  // Started the way the desktop starts it for a link: the link is the first argument.
  const { session } = await drivenHost(t, { args: ["orvantide://auth?token=start-token"] });
  // The client's deep-link handler takes the start link at once and starts the sign-in exchange
  // (which fails here: no backend runs), showing its toasts.
  await until("the client to act on the start link", async () =>
    /Completing authentication|Authentication (failed|successful)/.test(await session.exec("return document.body.innerText")));
  // Taken once: nothing is left for a second caller.
  const again = await session.evalAsync("return window.__ORVANTIDE_HOST__.invoke('consume_initial_deep_link')");
  assert.deepEqual(again, { ok: true, value: null });
});

/**
 * A stand-in for the backend's sign-in exchange. The host reaches it as its web proxy (http_proxy
 * in the host's environment), so the client's requests to its built-in backend address arrive
 * here without anything listening on that address. Every exchange answers with a session; other
 * requests get an empty 404.
 */
async function fakeSignInBackend() {
  const exchanges = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      const headers = {
        "access-control-allow-origin": "*",
        "access-control-allow-methods": "GET, POST, OPTIONS",
        "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "content-type",
        "content-type": "application/json",
      };
      if (req.method === "OPTIONS") {
        res.writeHead(204, headers);
        return res.end();
      }
      if (req.method === "POST" && new URL(req.url, "http://proxied").pathname === "/api/auth/desktop/exchange") {
        let token = null;
        try {
          token = JSON.parse(body).token;
        } catch {}
        exchanges.push(token);
        res.writeHead(200, headers);
        return res.end(JSON.stringify({ data: { sessionToken: `session-${token}` } }));
      }
      res.writeHead(404, headers);
      res.end("{}");
    });
  });
  await new Promise((res) => server.listen(0, "127.0.0.1", res));
  const proxy = `http://127.0.0.1:${server.address().port}`;
  return {
    /** The environment of a host whose client talks to this stand-in. */
    env(base) {
      const env = { ...base, http_proxy: proxy, HTTP_PROXY: proxy };
      for (const name of ["no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"]) delete env[name];
      return env;
    },
    /** How often the client exchanged this one-time token. */
    exchanged: (token) => exchanges.filter((t) => t === token).length,
    close: () => new Promise((res) => server.close(res)),
  };
}

test("links handed over while the window is still loading its page are exchanged, each exactly once", async (t) => {
  const backend = await fakeSignInBackend();
  t.after(() => backend.close());
  const tokens = [];
  for (let attempt = 1; attempt <= 5; attempt++) {
    const profile = tempProfile();
    const env = backend.env(profile.env);
    const host = startHost(env);
    try {
      // The moment the window is on the screen the page has only begun to load: its client does
      // not listen for links yet.
      await until("the window", async () => (await visibleWindows({ pid: host.pid })).length === 1, 45000, 5);
      const token = `early-${attempt}-${Date.now()}`;
      tokens.push(token);
      const copy = await secondCopy(env, [`orvantide://auth?token=${token}`]);
      assert.equal(copy.code, 0, copy.output);
      await until(`the exchange of the link of attempt ${attempt}`, () => backend.exchanged(token) > 0);

      if (attempt === 5) {
        // With the client listening, a link goes straight to it, as before.
        const later = `later-${Date.now()}`;
        tokens.push(later);
        const again = await secondCopy(env, [`orvantide://auth?token=${later}`]);
        assert.equal(again.code, 0, again.output);
        await until("the exchange of the link handed over later", () => backend.exchanged(later) > 0);
      }
    } finally {
      await host.stop();
      await profile.cleanup();
    }
  }
  assert.deepEqual(tokens.map((token) => backend.exchanged(token)), tokens.map(() => 1));
});

const BACKEND = process.env.ORVANTIDE_BACKEND_BINARY;
const API = "http://127.0.0.1:8787"; // the address the client is built to call

const portTaken = () => new Promise((res) => {
  const socket = createConnection({ host: "127.0.0.1", port: 8787 });
  socket.on("connect", () => { socket.destroy(); res(true); });
  socket.on("error", () => res(false));
});

test("the sign-in road: the backend's page, the link through the desktop, the running host, the signed-in client", async (t) => {
  if (!BACKEND || !existsSync(BACKEND)) return t.skip("the reference backend is not built");
  if (await portTaken()) return t.skip("port 8787 is taken by another program");

  const profile = tempProfile();
  const backendLog = [];
  const backend = spawn(BACKEND, [], {
    env: { ...profile.env, ORVANTIDE_BACKEND_PORT: "8787", ORVANTIDE_BACKEND_DATA: join(profile.root, "backend") },
    stdio: ["ignore", "pipe", "pipe"],
  });
  backend.stdout.on("data", (d) => backendLog.push(String(d)));
  backend.stderr.on("data", (d) => backendLog.push(String(d)));
  let driver;
  t.after(async () => {
    await driver?.stop();
    backend.kill();
    await profile.cleanup();
  });
  await until("the backend", async () => (await fetch(`${API}/health`)).ok);
  const exchanges = () => backendLog.join("").split("\n").filter((l) => l.includes("/api/auth/desktop/exchange") && l.includes('"status":200')).length;

  driver = await startDriver(profile.env);
  let session = await driver.session();
  await until("the sign-in screen", async () => /Authenticate/.test(await session.exec("return document.body.innerText")));

  // The user signs in on the backend's page in the browser; the page answers with the link.
  const form = new URLSearchParams({ username: "road-tester", password: "a long enough password", create: "1" });
  const answer = await fetch(`${API}/api/auth/desktop/login`, {
    method: "POST", redirect: "manual", body: form,
    headers: { "content-type": "application/x-www-form-urlencoded", origin: API },
  });
  assert.equal(answer.status, 303, await answer.text());
  const link = answer.headers.get("location");
  assert.match(link, /^orvantide:\/\/auth\?token=/);

  // The browser hands the link to the desktop, which starts the registered handler: a second copy.
  await run("gio", ["open", link], { env: profile.env });
  await until("the signed-in client", async () => (await session.exec(
    "return localStorage.getItem('orvantide_session_token') !== null && !/Authenticate/.test(document.body.innerText)")));
  await until("the handing-over copy to end", async () => hostPids({ runtime: profile.dirs.runtime }).length === 1);
  assert.equal(exchanges(), 1);

  // A reload does not exchange again and stays signed in.
  await session.navigate("app://localhost/");
  await until("the client after the reload", async () => session.exec("return !!window.__ORVANTIDE_HOST__"));
  await sleep(1500);
  assert.equal(await session.exec("return /Authenticate/.test(document.body.innerText)"), false);
  assert.equal(exchanges(), 1);

  // And a restart of the program keeps the session.
  const pid = session.hostPid(driver.child.pid);
  await (await tray(pid)).click("Quit");
  await until("the host to end", () => !alive(pid));
  await session.close();
  session = await driver.session();
  await until("the client after the restart", async () => session.exec("return !!window.__ORVANTIDE_HOST__"));
  await sleep(1500);
  assert.equal(await session.exec("return localStorage.getItem('orvantide_session_token') !== null"), true);
  assert.equal(await session.exec("return /Authenticate/.test(document.body.innerText)"), false);
});
