// A signed-in host window against the reference backend without touching the backend's usual
// port: the backend listens on a free port, and the WebDriver session's proxy capability sends
// the client's requests for its built-in backend address through a small forwarder to it.
import { spawn } from "node:child_process";
import { createServer, request } from "node:http";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { HOST, startDriver, tempProfile, until, Session } from "./harness.mjs";

export const BACKEND = process.env.ORVANTIDE_BACKEND_BINARY;
export const backendBuilt = () => Boolean(BACKEND) && existsSync(BACKEND);

/** The reference backend on a free loopback port, its data in `folder`; resolves once it listens. */
export async function startBackend(folder, env = process.env) {
  const child = spawn(BACKEND, [], {
    env: { ...env, ORVANTIDE_BACKEND_PORT: "0", ORVANTIDE_BACKEND_DATA: folder, ORVANTIDE_LOG_LEVEL: "warn" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the backend did not start within 20 s:\n${output}`)), 20000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const found = /listening on (http:\/\/\S+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1].replace(/\/+$/, ""));
      }
    });
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("exit", (code) => reject(new Error(`the backend ended (${code}) before listening:\n${output}`)));
  });
  return { origin, stop: () => new Promise((resolve) => (child.exitCode !== null ? resolve() : (child.once("exit", resolve), child.kill()))) };
}

/** An HTTP proxy on a free port that sends every request, whatever its address, to `origin`. */
export async function startForwarder(origin) {
  const server = createServer((incoming, outgoing) => {
    const target = new URL(incoming.url, "http://proxied");
    const upstream = request(`${origin}${target.pathname}${target.search}`, { method: incoming.method, headers: incoming.headers }, (answer) => {
      outgoing.writeHead(answer.statusCode, answer.headers);
      answer.pipe(outgoing);
    });
    upstream.on("error", () => {
      outgoing.writeHead(502);
      outgoing.end();
    });
    incoming.pipe(upstream);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { address: `127.0.0.1:${server.address().port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** A session token for a new account, made through the backend's sign-in form and token exchange. */
export async function sessionToken(origin, username) {
  const form = new URLSearchParams({ username, password: "a long enough password", create: "1" });
  const signedIn = await fetch(`${origin}/api/auth/desktop/login`, {
    method: "POST",
    redirect: "manual",
    body: form,
    headers: { "content-type": "application/x-www-form-urlencoded", origin },
  });
  const link = signedIn.headers.get("location");
  if (!link) throw new Error(`signing in failed (${signedIn.status}): ${await signedIn.text()}`);
  const exchanged = await fetch(`${origin}/api/auth/desktop/exchange`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ token: new URL(link).searchParams.get("token") }),
  });
  const body = await exchanged.json();
  const token = body?.data?.sessionToken ?? body?.sessionToken;
  if (!token) throw new Error(`the exchange gave no session token: ${JSON.stringify(body)}`);
  return token;
}

/**
 * A host window signed in to a reference backend of its own, showing US dollars in the light theme
 * with the tour done, at the client's start page. Everything ends with `stop` (or after the test,
 * given `t`).
 */
export async function signedInHost(t, { name = "window" } = {}) {
  const profile = tempProfile();
  const opened = [];
  const stop = async () => {
    for (const end of opened.reverse()) await end();
  };
  t?.after(stop);
  opened.push(() => profile.cleanup());
  const backend = await startBackend(join(profile.root, "backend"), profile.env);
  opened.push(() => backend.stop());
  const forwarder = await startForwarder(backend.origin);
  opened.push(() => forwarder.close());
  const token = await sessionToken(backend.origin, `${name}${Date.now() % 1000000}`);

  const driver = await startDriver(profile.env);
  opened.push(() => driver.stop());
  const created = await fetch(`${driver.base}/session`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          browserName: "Orvantide",
          "webkitgtk:browserOptions": { binary: HOST, args: [] },
          proxy: { proxyType: "manual", httpProxy: forwarder.address, noProxy: [] },
        },
      },
    }),
  }).then((r) => r.json());
  if (!created.value?.sessionId) throw new Error(`no WebDriver session: ${JSON.stringify(created.value)}`);
  const session = new Session(driver.base, created.value.sessionId, created.value.capabilities);
  await until("the client", async () => session.exec("return !!window.__ORVANTIDE_HOST__"));
  await session.exec(
    `localStorage.setItem("orvantide_session_token", arguments[0]);
     localStorage.setItem("baseCurrency", "USD");
     localStorage.setItem("theme", "light");
     localStorage.setItem("orvantide:induction_status", "complete");`,
    token,
  );
  return { profile, backend, session, pid: session.hostPid(driver.child.pid), stop };
}
