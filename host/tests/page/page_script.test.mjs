// The page script on its own, in a bare script context standing in for a page of the app origin:
// what it tells the host about listeners, and links that find no listener in the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const SCRIPT = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), "../../src/platform/linux/page_script.js"), "utf8");

/** A page with the script loaded; `sent` records the host messages, each answered with null. */
function page() {
  const sent = [];
  const window = {
    webkit: {
      messageHandlers: {
        orvantide: {
          postMessage: async (text) => {
            sent.push(JSON.parse(text));
            return JSON.stringify({ ok: true, value: null });
          },
        },
      },
    },
  };
  const context = vm.createContext({
    window,
    location: { protocol: "app:", host: "localhost" },
    document: { addEventListener() {} },
    console,
  });
  vm.runInContext(SCRIPT, context);
  const host = window.__ORVANTIDE_HOST__;
  const dispatch = window.__ORVANTIDE_HOST_DISPATCH__;
  const listens = () => sent.filter((m) => m.kind === "listen").map((m) => [m.event, m.listening]);
  return { host, dispatch, sent, listens };
}

test("the host hears of an event's first listener before listen resolves, and of its last one going", async () => {
  const { host, listens } = page();
  const pending = host.listen("deep-link", () => {});
  assert.deepEqual(listens(), [["deep-link", true]]);
  const stopFirst = await pending;
  const stopSecond = await host.listen("deep-link", () => {});
  assert.deepEqual(listens(), [["deep-link", true]], "a second listener says nothing");

  stopFirst();
  stopFirst(); // twice: nothing more
  assert.deepEqual(listens(), [["deep-link", true]]);
  stopSecond();
  assert.deepEqual(listens(), [["deep-link", true], ["deep-link", false]]);

  await host.listen("download-finished", () => {});
  assert.deepEqual(listens().at(-1), ["download-finished", true]);
});

test("a link that finds no listener in the page goes to the next listener, once", async () => {
  const { host, dispatch } = page();
  const stop = await host.listen("deep-link", () => {});
  stop();
  dispatch("deep-link", "orvantide://auth?token=a");
  dispatch("deep-link", "orvantide://auth?token=b");
  dispatch("download-finished", { name: "x" }); // other events are not kept

  const heard = [];
  await host.listen("deep-link", (link) => heard.push(link));
  assert.deepEqual(heard, ["orvantide://auth?token=a", "orvantide://auth?token=b"]);
  const later = [];
  await host.listen("deep-link", (link) => later.push(link));
  dispatch("deep-link", "orvantide://auth?token=c");
  assert.deepEqual(heard, ["orvantide://auth?token=a", "orvantide://auth?token=b", "orvantide://auth?token=c"]);
  assert.deepEqual(later, ["orvantide://auth?token=c"]);

  const other = [];
  await host.listen("download-finished", (p) => other.push(p));
  assert.deepEqual(other, []);
});
