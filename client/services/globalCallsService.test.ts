import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type Answer } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { createGlobalCallsService } from "./globalCallsService";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const KEY = "globalCalls:cache:v1";
const FEED = "/api/calls/feed";

const first = [{ id: "f1", symbol: "AAPL", pnlPercent: 2.5 }];
const second = [{ id: "f2", symbol: "MSFT", pnlPercent: -1 }];

let feed: ReturnType<typeof createGlobalCallsService>;
beforeEach(() => {
  freezeDateQuietly(NOW);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  feed = createGlobalCallsService();
});

describe("getGlobalCalls", () => {
  it("keeps the feed in memory under five minutes, then asks again, and stores each answer in session storage", async () => {
    let answer: unknown[] = first;
    const backend = installFakeBackend({ [FEED]: () => ({ json: { success: true, data: answer } }) });
    expect(await feed.getGlobalCalls()).toEqual(first);
    expect(JSON.parse(sessionStorage.getItem(KEY) ?? "null")).toEqual({ ts: NOW, data: first });

    answer = second;
    vi.setSystemTime(NOW + 299_999);
    expect(await feed.getGlobalCalls()).toEqual(first);
    expect(backend.requestsTo(FEED)).toHaveLength(1);

    vi.setSystemTime(NOW + 300_000);
    expect(await feed.getGlobalCalls()).toEqual(second);
    expect(backend.requestsTo(FEED)).toHaveLength(2);
  });

  it.each([
    ["an object without data", { json: { items: first } }, []],
    ["data that is no list", { json: { data: { id: "x" } } }, []],
    ["a bare list", { json: first }, []],
  ] as [string, Answer, unknown[]][])("reads %s as an empty feed", async (_label, answer, expected) => {
    installFakeBackend({ [FEED]: answer });
    expect(await feed.getGlobalCalls()).toEqual(expected);
  });

  it.each([
    ["a status other than 2xx", { status: 500, json: { data: second } }],
    ["the backend away", { networkError: true }],
  ] as [string, Answer][])("on %s: nothing yet gives an empty list; after a success, the earlier feed", async (_label, failure) => {
    const backend = installFakeBackend({ [FEED]: failure });
    expect(await feed.getGlobalCalls()).toEqual([]);

    backend.route(FEED, { json: { data: first } });
    expect(await feed.getGlobalCalls()).toEqual(first);
    vi.setSystemTime(NOW + 600_000);
    backend.route(FEED, failure);
    expect(await feed.getGlobalCalls()).toEqual(first);
  });

  it("a new run asks the backend even with a fresh session copy, and falls back to that copy when the backend is away", async () => {
    sessionStorage.setItem(KEY, JSON.stringify({ ts: NOW - 1000, data: first }));
    const backend = installFakeBackend({ [FEED]: { json: { data: second } } });
    expect(await feed.getGlobalCalls()).toEqual(second);

    const nextRun = createGlobalCallsService();
    backend.route(FEED, { networkError: true });
    expect(await nextRun.getGlobalCalls()).toEqual(second);
  });

  it.each([
    ["text that is not JSON", "{no"],
    ["a ts of 0", JSON.stringify({ ts: 0, data: first })],
    ["data that is no list", JSON.stringify({ ts: NOW, data: "f1" })],
  ])("ignores a session copy with %s", async (_label, text) => {
    sessionStorage.setItem(KEY, text);
    installFakeBackend({ [FEED]: { networkError: true } });
    expect(await feed.getGlobalCalls()).toEqual([]);
  });

  it("a fresh read asks the backend within the five minutes, and still falls back to the copy", async () => {
    const backend = installFakeBackend({ [FEED]: { json: { data: first } } });
    await feed.getGlobalCalls();
    backend.route(FEED, { json: { data: second } });
    expect(await feed.getGlobalCalls({ fresh: true })).toEqual(second);
    backend.route(FEED, { networkError: true });
    expect(await feed.getGlobalCalls({ fresh: true })).toEqual(second);
    expect(backend.requestsTo(FEED)).toHaveLength(3);
  });

  it("clearCache forgets the memory copy and removes the session copy", async () => {
    const backend = installFakeBackend({ [FEED]: { json: { data: first } } });
    await feed.getGlobalCalls();
    feed.clearCache();
    expect(sessionStorage.getItem(KEY)).toBeNull();
    await feed.getGlobalCalls();
    expect(backend.requestsTo(FEED)).toHaveLength(2);
  });
});
