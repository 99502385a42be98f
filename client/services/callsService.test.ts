import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type Answer } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { fillLocalStorage } from "../test/storageFaults";
import { createCallsStore, remoteCallToRecord, type CallInput, type CallsStore, type RemoteCall } from "./callsService";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const KEY = "calls:v0";
const CALLS = "/api/calls";

const input: CallInput = {
  symbol: "AAPL",
  callType: "BUY",
  entryPrice: 180,
  targetPrice: 200,
  stopLoss: 170,
  timeHorizon: "MEDIUM",
  reasoning: "",
  quantity: 0,
  portfolioId: "",
};

const remote = (id: string, fields: Partial<RemoteCall> = {}): RemoteCall => ({
  id,
  symbol: "MSFT",
  callType: "SELL",
  entryPrice: 400,
  targetPrice: 380,
  stopLoss: 420,
  timeHorizon: "SHORT",
  reasoning: "rich",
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

let store: CallsStore;
let updates: number;
beforeEach(() => {
  freezeDateQuietly(NOW);
  localStorage.setItem("user:id:v1", "user_7");
  store = createCallsStore();
  updates = 0;
  store.events.addEventListener("calls:updated", () => updates++);
});

describe("loading the stored list", () => {
  it.each([
    ["no value", null, [], true],
    ["a list", JSON.stringify([{ id: "a" }, { id: "b" }]), [{ id: "a" }, { id: "b" }], true],
    ["a list with elements that are no records", JSON.stringify([{ id: "a" }, 3, null, "b"]), [{ id: "a" }], true],
    ["JSON that is no list (the key stays)", JSON.stringify({ id: "a" }), [], true],
  ])("%s", async (_label, text, expected, keyStays) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    if (text !== null) localStorage.setItem(KEY, text);
    installFakeBackend({ [CALLS]: { status: 503 } });
    store.hydrateFromStorage();
    expect(await store.getCalls()).toEqual(expected.map((r) => ({ ...r, quantity: 1, portfolioId: "default-portfolio" })));
    expect(localStorage.getItem(KEY) !== null).toBe(text !== null && keyStays);
    expect(warn).not.toHaveBeenCalled();
  });

  it("a corrupt store is removed, warned about once, and the list starts empty; data:hydrated is raised", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const hydrated = vi.fn();
    store.events.addEventListener("data:hydrated", hydrated);
    localStorage.setItem(KEY, "[{not json");
    store.hydrateFromStorage();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith("callsStorage: failed to load, resetting", expect.any(SyntaxError));
    expect(hydrated).toHaveBeenCalledTimes(1);
  });
});

describe("mapping a backend record", () => {
  it.each([
    ["type instead of callType", { callType: undefined, type: "SELL" }, { callType: "SELL" }],
    ["neither callType nor type", { callType: undefined, type: undefined }, { callType: "BUY" }],
    ["an empty callType", { callType: "", type: "HOLD" }, { callType: "HOLD" }],
    ["quantity 0", { quantity: 0 }, { quantity: 1 }],
    ["null reasoning, visibility and portfolio", { reasoning: null, visibility: null, portfolioId: null }, { reasoning: "", visibility: "public", portfolioId: "default-portfolio" }],
    ["no createdAt", { createdAt: undefined }, { createdAt: NOW }],
    ["a createdAt as date text", { createdAt: "2025-03-14T14:00:00Z" }, { createdAt: NOW - 3_600_000 }],
    ["no closedAt", { closedAt: undefined }, { closedAt: null }],
  ] as [string, Partial<RemoteCall>, Record<string, unknown>][])("%s", (_label, fields, expected) => {
    expect(remoteCallToRecord(remote("c1", fields))).toMatchObject(expected);
  });

  it("keeps the record's field order, and leaves authorId out when the backend sends none", () => {
    expect(Object.keys(remoteCallToRecord(remote("c1")))).toEqual([
      "id", "symbol", "callType", "entryPrice", "targetPrice", "stopLoss", "timeHorizon", "reasoning",
      "status", "createdAt", "closedAt", "authorId", "visibility", "quantity", "portfolioId",
    ]);
    expect(remoteCallToRecord(remote("c1", { authorId: undefined }))).not.toHaveProperty("authorId");
  });
});

describe("creating a call", () => {
  it("stores it at once with a local id and defaults, sends the input unchanged, then takes the backend's id and time", async () => {
    const backend = installFakeBackend({
      [CALLS]: (r) => (r.method === "POST" ? { status: 201, json: { success: true, data: { id: "call_9" }, id: "call_9", createdAt: NOW + 5 } } : { json: [] }),
    });
    localStorage.setItem(KEY, JSON.stringify([{ id: "old" }]));
    store.hydrateFromStorage();

    const created = await store.createCall(input);
    expect(created).toEqual({
      id: `local-${NOW}`, symbol: "AAPL", callType: "BUY", entryPrice: 180, targetPrice: 200, stopLoss: 170,
      timeHorizon: "MEDIUM", reasoning: "", status: "ACTIVE", createdAt: NOW, authorId: "user_7",
      visibility: "public", quantity: 1, portfolioId: "default-portfolio",
    });
    expect(stored()?.map((r) => r.id)).toEqual([`local-${NOW}`, "old"]);
    expect(updates).toBe(1);

    await store.whenIdle();
    const post = backend.requestsTo(CALLS)[0];
    expect(post.method).toBe("POST");
    expect(post.url).toBe(`http://127.0.0.1:8787${CALLS}`);
    expect(post.headers.get("Content-Type")).toBe("application/json");
    expect(post.body).toEqual(input);
    expect(stored()?.[0]).toMatchObject({ id: "call_9", createdAt: NOW + 5 });
    expect(updates).toBe(2);
  });

  it.each([
    ["the backend refusing it", { status: 400, json: { success: false, error: "Unknown symbol" } }],
    ["the backend away", { networkError: true }],
    ["an envelope reporting failure with status 200", { json: { success: false, error: "no" } }],
  ] as [string, Answer][])("keeps it local and ACTIVE, never sends it again, and raises the failure event: %s", async (_label, answer) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const backend = installFakeBackend({ [CALLS]: (r) => (r.method === "POST" ? answer : { json: [] }) });
    const failures: unknown[] = [];
    store.events.addEventListener("calls:create-failed", (e) => failures.push((e as CustomEvent).detail));
    store.hydrateFromStorage();

    const created = await store.createCall(input);
    await store.whenIdle();
    expect(stored()).toEqual([expect.objectContaining({ id: created.id, status: "ACTIVE" })]);
    expect(warn).toHaveBeenCalledWith("callsService.createCall: backend create failed, keeping local call", expect.anything());
    expect(failures).toEqual([{ id: created.id }]);

    await store.getCalls();
    await store.whenIdle();
    expect(backend.requests.filter((r) => r.method === "POST")).toHaveLength(1);
  });

  it("a reply without an id leaves the local id in place", async () => {
    installFakeBackend({ [CALLS]: { status: 201, json: { createdAt: NOW + 9 } } });
    store.hydrateFromStorage();
    const created = await store.createCall(input);
    await store.whenIdle();
    expect(stored()?.[0]).toMatchObject({ id: created.id, createdAt: NOW + 9 });
  });

  it("with local storage refusing writes, the call stays in memory for the run and still reaches the backend", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fillLocalStorage();
    const backend = installFakeBackend({ [CALLS]: { status: 201, json: { id: "call_1" } } });
    store.hydrateFromStorage();
    await store.createCall(input);
    await store.whenIdle();
    expect(backend.requests.filter((r) => r.method === "POST")).toHaveLength(1);
    expect((await store.getCalls()).map((c) => c.id)).toEqual(["call_1"]);
    expect(warn).toHaveBeenCalledWith("callsStorage: failed to save", expect.any(DOMException));
  });
});

describe("background sync", () => {
  it.each([
    [4_900, 1],
    [5_000, 2],
    [5_100, 2],
  ])("a read %i ms after the previous sync ended makes %i GET in all", async (after, gets) => {
    // The sync takes 2 s: the throttle counts from its end, not its start.
    const backend = installFakeBackend({
      [CALLS]: () => {
        vi.setSystemTime(Date.now() + 2_000);
        return { json: [] };
      },
    });
    store.hydrateFromStorage();
    await store.getCalls();
    await store.whenIdle();
    const syncEnd = Date.now();
    expect(syncEnd).toBe(NOW + 2_000);
    vi.setSystemTime(syncEnd + after);
    await store.getCalls();
    await store.whenIdle();
    expect(backend.requestsTo(CALLS)).toHaveLength(gets);
  });

  it("runs one sync at a time: reads during it answer from memory and start no second request", async () => {
    let answer: (a: Answer) => void = () => undefined;
    const backend = installFakeBackend({ [CALLS]: () => new Promise<Answer>((resolve) => (answer = resolve)) });
    localStorage.setItem(KEY, JSON.stringify([{ id: "mine", quantity: 2, portfolioId: "p" }]));
    store.hydrateFromStorage();
    await store.getCalls();
    vi.setSystemTime(NOW + 60_000);
    expect(await store.getCalls()).toEqual([{ id: "mine", quantity: 2, portfolioId: "p" }]);
    expect(backend.requestsTo(CALLS)).toHaveLength(1);
    answer({ json: [] });
    await store.whenIdle();
  });

  it("puts the backend's records first in its order, then the local records it did not send, and saves", async () => {
    installFakeBackend({ [CALLS]: { json: { success: true, data: [remote("b2"), remote("b1", { status: "CLOSED" })] } } });
    localStorage.setItem(KEY, JSON.stringify([{ id: "local-5" }, { id: "b1", status: "ACTIVE" }, { id: "local-3" }]));
    store.hydrateFromStorage();
    await store.getCalls();
    await store.whenIdle();
    expect(stored()?.map((r) => [r.id, r.status])).toEqual([
      ["b2", "ACTIVE"],
      ["b1", "CLOSED"],
      ["local-5", undefined],
      ["local-3", undefined],
    ]);
    expect(updates).toBe(1);
  });

  it.each([
    ["a bare list", [remote("b1")], ["b1", "mine"]],
    ["a status other than 2xx", { status: 500, json: [remote("b1")] }, ["mine"]],
    ["a failure envelope", { success: false, error: "down" }, ["mine"]],
    ["an object that is no list", { calls: [remote("b1")] }, ["mine"]],
  ])("reads %s", async (_label, reply, ids) => {
    const answer = typeof reply === "object" && reply !== null && "status" in reply ? (reply as Answer) : { json: reply };
    installFakeBackend({ [CALLS]: answer });
    localStorage.setItem(KEY, JSON.stringify([{ id: "mine" }]));
    store.hydrateFromStorage();
    await store.getCalls();
    await store.whenIdle();
    expect((await store.getCalls()).map((c) => c.id)).toEqual(ids);
  });

  it("a read answers the list as it was; what the sync brings arrives with calls:updated", async () => {
    installFakeBackend({ [CALLS]: { json: [remote("b1")] } });
    store.hydrateFromStorage();
    expect(await store.getCalls()).toEqual([]);
    await store.whenIdle();
    expect(updates).toBe(1);
    expect((await store.getCalls()).map((c) => c.id)).toEqual(["b1"]);
  });

  it("without the backend, reads keep answering from the local list", async () => {
    installFakeBackend({ [CALLS]: { networkError: true } });
    localStorage.setItem(KEY, JSON.stringify([{ id: "mine" }]));
    store.hydrateFromStorage();
    await store.getCalls();
    await store.whenIdle();
    expect((await store.getCalls()).map((c) => c.id)).toEqual(["mine"]);
  });
});

describe("closing a call", () => {
  it("closes it here at once, then takes the backend's status and time, and answers the reply", async () => {
    const backend = installFakeBackend({
      "/api/calls/b1/close": { json: { success: true, data: {}, id: "b1", status: "CLOSED", closedAt: NOW - 50 } },
    });
    localStorage.setItem(KEY, JSON.stringify([{ id: "b1", status: "ACTIVE" }]));
    store.hydrateFromStorage();
    const closing = store.closeCall("b1");
    expect(stored()?.[0]).toMatchObject({ status: "MANUAL_CLOSE", closedAt: NOW });
    await expect(closing).resolves.toMatchObject({ id: "b1", status: "CLOSED", closedAt: NOW - 50 });
    expect(stored()?.[0]).toMatchObject({ status: "CLOSED", closedAt: NOW - 50 });
    expect(backend.requests[0]).toMatchObject({ method: "POST", path: "/api/calls/b1/close" });
    expect(updates).toBe(2);
  });

  it("a failed close stays MANUAL_CLOSE here and passes the error to the caller", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    installFakeBackend({ "/api/calls/b1/close": { status: 404, text: "No call with this id." } });
    localStorage.setItem(KEY, JSON.stringify([{ id: "b1", status: "ACTIVE" }]));
    store.hydrateFromStorage();
    await expect(store.closeCall("b1")).rejects.toThrow("API error 404: No call with this id.");
    expect(stored()?.[0]).toMatchObject({ status: "MANUAL_CLOSE", closedAt: NOW });
    expect(error).toHaveBeenCalledWith("[callsService.closeCall]", expect.any(Error));
  });
});

describe("local changes", () => {
  it("updateCall changes only a call it holds; deleteCall always saves and announces", async () => {
    localStorage.setItem(KEY, JSON.stringify([{ id: "a", reasoning: "" }, { id: "b" }]));
    store.hydrateFromStorage();
    await store.updateCall("zzz", { reasoning: "x" });
    expect(updates).toBe(0);
    await store.updateCall("a", { reasoning: "x" });
    await store.deleteCall("b");
    await store.deleteCall("zzz");
    expect(stored()).toEqual([{ id: "a", reasoning: "x" }]);
    expect(updates).toBe(3);
  });

  it("clearLocalData empties the list and the key, then raises calls:updated and data:hydrated in that order", () => {
    const order: string[] = [];
    store.events.addEventListener("calls:updated", () => order.push("calls:updated"));
    store.events.addEventListener("data:hydrated", () => order.push("data:hydrated"));
    localStorage.setItem(KEY, JSON.stringify([{ id: "a" }]));
    store.hydrateFromStorage();
    order.length = 0;
    store.clearLocalData();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(order).toEqual(["calls:updated", "data:hydrated"]);
  });

  it("a listener that throws does not break the change", async () => {
    store.events.addEventListener("calls:updated", () => {
      throw new Error("screen bug");
    });
    store.hydrateFromStorage();
    await store.deleteCall("x");
    expect(stored()).toEqual([]);
  });
});
