import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type Answer } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { remoteCallToRecord, type CallInput, type RemoteCall } from "./callsService";
import { createSignalsStore, remoteCallToStored, type SignalsStore } from "./signalsService";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const KEY = "signals:v0";
const CALLS = "/api/calls";

const input: CallInput = {
  symbol: "NVDA",
  callType: "SELL",
  entryPrice: 900,
  targetPrice: 850,
  stopLoss: 950,
  timeHorizon: "SHORT",
  reasoning: "",
  quantity: 2,
  portfolioId: "default-portfolio",
};

const remote = (id: string, fields: Partial<RemoteCall> = {}): RemoteCall => ({
  id,
  symbol: "MSFT",
  callType: "BUY",
  entryPrice: 400,
  targetPrice: 420,
  stopLoss: 380,
  timeHorizon: "LONG",
  reasoning: "why",
  status: "ACTIVE",
  createdAt: NOW - 1000,
  closedAt: null,
  authorId: "ada",
  visibility: "public",
  quantity: 3,
  portfolioId: "p1",
  ...fields,
});

const stored = () => JSON.parse(localStorage.getItem(KEY) ?? "null") as Array<Record<string, unknown>> | null;

/** The request-log records of the signals store written at level warn. */
type LogLine = { scope?: string; message?: string; meta?: Record<string, unknown> };
function warnings(spy: { mock: { calls: unknown[][] } }): LogLine[] {
  return spy.mock.calls.map(([record]) => record as LogLine).filter((record) => record?.scope === "signalsService");
}

let store: SignalsStore;
let warn: { mock: { calls: unknown[][] } };
beforeEach(() => {
  freezeDateQuietly(NOW);
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  localStorage.setItem("user:id:v1", "user_7");
  store = createSignalsStore();
});

describe("the two stores map the same backend record with their own defaults", () => {
  it.each([
    ["quantity 0", { quantity: 0 }, { quantity: 0 }, { quantity: 1 }],
    ["empty reasoning", { reasoning: "" }, { reasoning: "" }, { reasoning: "" }],
    ["null quantity and reasoning", { quantity: null as unknown as number, reasoning: null as unknown as string }, { quantity: 1, reasoning: "" }, { quantity: 1, reasoning: "" }],
    ["an empty portfolio", { portfolioId: "" }, { portfolioId: "" }, { portfolioId: "default-portfolio" }],
    ["createdAt 0", { createdAt: 0 }, { createdAt: 0 }, { createdAt: NOW }],
    ["type instead of callType", { callType: undefined, type: "SELL" }, { signalType: "SELL" }, { callType: "SELL" }],
    ["no direction", { callType: undefined }, { signalType: "BUY" }, { callType: "BUY" }],
  ] as [string, Partial<RemoteCall>, Record<string, unknown>, Record<string, unknown>][])("%s", (_label, fields, asSignal, asCall) => {
    expect(remoteCallToStored(remote("c", fields))).toMatchObject(asSignal);
    expect(remoteCallToRecord(remote("c", fields))).toMatchObject(asCall);
  });
});

describe("creating a signal", () => {
  it("stores it at the head with its local id, answers the Signal form, and takes the id and time in the envelope", async () => {
    const backend = installFakeBackend({
      [CALLS]: (r) => (r.method === "POST" ? { status: 201, json: { success: true, data: { id: "call_5", createdAt: NOW + 7 } } } : { json: [] }),
    });
    localStorage.setItem(KEY, JSON.stringify([{ id: "older", signalType: "BUY" }]));
    store.hydrateFromStorage();
    const updated = vi.fn();
    store.events.addEventListener("signals:updated", updated);

    const signal = await store.createSignal(input);
    expect(signal).toEqual({
      id: `local-${NOW}`, symbol: "NVDA", callType: "SELL", entryPrice: 900, targetPrice: 850, stopLoss: 950,
      timeHorizon: "SHORT", reasoning: "", status: "ACTIVE", createdAt: NOW, closedAt: undefined, quantity: 2,
      portfolioId: "default-portfolio",
    });
    expect(stored()?.[0]).toMatchObject({ id: `local-${NOW}`, signalType: "SELL", authorId: "user_7", visibility: "public" });
    expect(updated).toHaveBeenCalledTimes(1);

    await store.whenIdle();
    const post = backend.requests.find((r) => r.method === "POST");
    expect(post?.url).toBe(`http://127.0.0.1:8787${CALLS}`);
    expect(post?.body).toEqual(input);
    expect(stored()?.map((r) => [r.id, r.createdAt])).toEqual([
      ["call_5", NOW + 7],
      ["older", undefined],
    ]);
    expect(updated).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["status 500 with a failure envelope", { status: 500, json: { success: false, error: "boom" } }, "createSignal.backend_fail", { status: 500 }],
    ["a bare object (no envelope)", { status: 201, json: { id: "call_5" } }, "createSignal.backend_fail", { status: 201 }],
    ["the backend away", { networkError: true }, "createSignal.sync_failed", { reason: "TypeError: Failed to fetch" }],
    ["a body that is not JSON", { status: 201, text: "<html>" }, "createSignal.sync_failed", { reason: expect.stringContaining("SyntaxError") }],
  ] as [string, Answer, string, Record<string, unknown>][])("%s keeps the local id and raises the failure event", async (_label, answer, message, meta) => {
    installFakeBackend({ [CALLS]: answer });
    const failures: unknown[] = [];
    store.events.addEventListener("signals:create-failed", (e) => failures.push((e as CustomEvent).detail));
    store.hydrateFromStorage();
    const signal = await store.createSignal(input);
    await store.whenIdle();
    expect(stored()?.map((r) => r.id)).toEqual([signal.id]);
    expect(warnings(warn)).toEqual([expect.objectContaining({ level: "warn", message, meta })]);
    expect(failures).toEqual([{ id: signal.id }]);
  });

  it("keeps a quantity of 0 and an empty portfolio as given", async () => {
    installFakeBackend({ [CALLS]: { networkError: true } });
    store.hydrateFromStorage();
    const signal = await store.createSignal({ ...input, quantity: 0, portfolioId: "" });
    expect(signal).toMatchObject({ quantity: 0, portfolioId: "" });
  });
});

describe("background sync", () => {
  it("puts the backend's records first, keeps unacknowledged local ones after them, and hands out no authorId", async () => {
    installFakeBackend({ [CALLS]: { json: { success: true, data: [remote("b1"), remote("b2", { quantity: 0 })] } } });
    localStorage.setItem(KEY, JSON.stringify([{ id: "local-1", signalType: "HOLD" }, { id: "b2", signalType: "SELL" }]));
    store.hydrateFromStorage();
    expect((await store.getSignals()).map((s) => s.id)).toEqual(["local-1", "b2"]);
    await store.whenIdle();
    const signals = await store.getSignals();
    expect(signals.map((s) => [s.id, s.callType, s.quantity])).toEqual([
      ["b1", "BUY", 3],
      ["b2", "BUY", 0],
      ["local-1", "HOLD", 1],
    ]);
    expect(signals[0]).not.toHaveProperty("authorId");
    expect(signals[0]).not.toHaveProperty("visibility");
    expect(stored()?.[0]).toMatchObject({ authorId: "ada" });
  });

  it.each([
    ["a bare list", { json: [remote("b1")] }, "getSignals.bad_envelope", { body: [remote("b1")] }],
    ["an envelope whose data is no list", { json: { success: true, data: {} } }, "getSignals.bad_envelope", { body: { success: true, data: {} } }],
    ["status 503", { status: 503, json: { success: false } }, "getSignals.fetch_failed", { status: 503 }],
    ["the backend away", { networkError: true }, "getSignals.sync_error", { reason: "TypeError: Failed to fetch" }],
  ] as [string, Answer, string, Record<string, unknown>][])("%s leaves the list unchanged and writes its warning", async (_label, answer, message, meta) => {
    installFakeBackend({ [CALLS]: answer });
    localStorage.setItem(KEY, JSON.stringify([{ id: "mine", signalType: "BUY" }]));
    store.hydrateFromStorage();
    await store.getSignals();
    await store.whenIdle();
    expect((await store.getSignals()).map((s) => s.id)).toEqual(["mine"]);
    expect(warnings(warn)).toEqual([expect.objectContaining({ message, meta })]);
  });

  it("throttles from the end of the previous sync, one at a time", async () => {
    const backend = installFakeBackend({ [CALLS]: { json: { success: true, data: [] } } });
    store.hydrateFromStorage();
    await Promise.all([store.getSignals(), store.getSignals()]);
    await store.whenIdle();
    vi.setSystemTime(NOW + 4_999);
    await store.getSignals();
    vi.setSystemTime(NOW + 5_000);
    await store.getSignals();
    await store.whenIdle();
    expect(backend.requestsTo(CALLS)).toHaveLength(2);
  });
});

describe("loading and clearing", () => {
  it("a corrupt store is removed with the signals warning", () => {
    localStorage.setItem(KEY, "{oops");
    store.hydrateFromStorage();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(warn).toHaveBeenCalledWith("signalsStorage: failed to load, resetting", expect.any(SyntaxError));
  });

  it("clearLocalData empties the list and removes the key", async () => {
    installFakeBackend({ [CALLS]: { networkError: true } });
    localStorage.setItem(KEY, JSON.stringify([{ id: "a", signalType: "BUY" }]));
    store.hydrateFromStorage();
    store.clearLocalData();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(await store.getSignals()).toEqual([]);
  });
});
