// Discord presence end to end: the real host (built with a Discord application id) and its client
// against a stand-in Discord desktop client on the Unix socket discord-ipc-0 of the runtime folder.
// The stand-in records the handshake and every activity; the route table decides the lines.
// Run by CTest under xvfb-run and dbus-run-session (label "window").
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { join } from "node:path";
import { alive, drivenHost, sleep, tempProfile, until } from "./harness.mjs";

const APP_ID = "1234567890123456789";

/** A stand-in Discord: answers the handshake with READY and records every frame as {op, body}. */
async function fakeDiscord(path) {
  const frames = [];
  let connection = null;
  const server = createServer((socket) => {
    connection = socket;
    let pending = Buffer.alloc(0);
    socket.on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      while (pending.length >= 8) {
        const op = pending.readUInt32LE(0);
        const length = pending.readUInt32LE(4);
        if (pending.length < 8 + length) break;
        const body = JSON.parse(pending.subarray(8, 8 + length).toString("utf8"));
        pending = pending.subarray(8 + length);
        frames.push({ op, body });
        if (op === 0) socket.write(frame(1, { cmd: "DISPATCH", evt: "READY", data: { v: 1 } }));
        if (op === 1 && body.cmd === "SET_ACTIVITY") socket.write(frame(1, { cmd: "SET_ACTIVITY", nonce: body.nonce, evt: null, data: {} }));
      }
    });
    socket.on("error", () => undefined);
  });
  await new Promise((resolve) => server.listen(path, resolve));
  return {
    frames,
    send: (op, body) => connection.write(frame(op, body)),
    /** The [details, state] of every activity, in order. */
    lines: () => frames.filter((f) => f.body.cmd === "SET_ACTIVITY").map((f) => [f.body.args.activity.details, f.body.args.activity.state]),
    disconnect: () => connection.destroy(),
    // The host may still hold its connection: it is ended here, or the server would wait for it.
    close: () => {
      connection?.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

function frame(op, body) {
  const json = Buffer.from(JSON.stringify(body));
  const header = Buffer.alloc(8);
  header.writeUInt32LE(op, 0);
  header.writeUInt32LE(json.length, 4);
  return Buffer.concat([header, json]);
}

test("Discord shows the page the user is on, counting from the program's start", async (t) => {
  const profile = tempProfile();
  const discord = await fakeDiscord(join(profile.dirs.runtime, "discord-ipc-0"));
  t.after(() => discord.close());
  const { session, pid } = await drivenHost(t, { profile });

  await until("the first page's lines", () => discord.lines().some(([details]) => details === "Viewing Dashboard"));
  const handshake = discord.frames[0];
  assert.deepEqual(handshake, { op: 0, body: { v: 1, client_id: APP_ID } });
  // The start-up lines come first, until the client's first page sets its own; the connection is
  // made after the window's first frame, and when the page has asked for its lines by then, the
  // first activity shown is already the page's.
  assert.ok(
    [["Analyzing Markets", "Trading Intelligence Platform"], ["Viewing Dashboard", "Monitoring Portfolio"]].some(
      (lines) => discord.lines()[0].join() === lines.join(),
    ),
    `the first activity: ${JSON.stringify(discord.lines()[0])}`,
  );

  const visit = async (path, expected) => {
    const before = discord.lines().length;
    await session.navigate(`app://localhost${path}`);
    await until(`the lines for ${path}`, () => discord.lines().slice(before).some((l) => l.join() === expected.join()));
  };
  await visit("/stocks/aapl", ["Analyzing AAPL", "Researching Stock"]);
  await visit("/ai/risk", ["AI Analysis Tools", "Using AI Features"]);
  await visit("/workspace", ["Trading Intelligence", "Orvantide Desktop"]);
  await visit("/settings", ["Settings", "Configuring App"]);

  // "/stocks/" sends nothing: the previous lines stay.
  const before = discord.lines().length;
  await session.navigate("app://localhost/stocks/");
  await until("the client", async () => session.exec("return !!window.__ORVANTIDE_HOST__"));
  await sleep(1500);
  assert.deepEqual(discord.lines().slice(before), []);

  // Every activity names this program and keeps the start time; each message has its own nonce.
  const activities = discord.frames.filter((f) => f.body.cmd === "SET_ACTIVITY");
  const starts = new Set(activities.map((f) => f.body.args.activity.timestamps.start));
  assert.equal(starts.size, 1);
  assert.ok(Math.abs([...starts][0] - Date.now() / 1000) < 300);
  assert.ok(activities.every((f) => f.body.args.pid === pid));
  assert.ok(activities.every((f) => f.body.args.activity.assets.large_image === "orvantide_logo"));
  assert.equal(new Set(activities.map((f) => f.body.nonce)).size, activities.length);

  // A ping is answered with a pong carrying the same body.
  discord.send(3, { ping: 7 });
  await until("the pong", () => discord.frames.some((f) => f.op === 4 && f.body.ping === 7));

  // Discord going away: the program runs on and the command still resolves with null.
  discord.disconnect();
  await sleep(300);
  for (let i = 0; i < 3; i++) {
    const answer = await session.evalAsync(
      "return window.__ORVANTIDE_HOST__.invoke('update_discord_presence', { details: 'Alpha Terminal', activityState: 'Advanced Analysis' })");
    assert.deepEqual(answer, { ok: true, value: null });
  }
  await session.navigate("app://localhost/portfolio");
  await until("the client after Discord went", async () => session.exec("return !!window.__ORVANTIDE_HOST__"));
  assert.ok(alive(pid));
});
