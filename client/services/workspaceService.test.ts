import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { ASSISTANT_TIMEOUT_MS, WORKSPACE_AI_PATH, WORKSPACE_PATH, workspaceService, type WorkspaceDocument } from "./workspaceService";

const doc: WorkspaceDocument = { cells: { A1: { value: "1" } }, colWidths: { A: 90 }, messages: [], charts: [] };
const request = { query: "q", grid: {}, messages: [], context: {} };

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("loading the workspace", () => {
  it("reads the stored document, dropping what cannot be read and keeping the rest", async () => {
    installFakeBackend({
      [WORKSPACE_PATH]: {
        json: {
          success: true,
          data: {
            data: {
              cells: { A1: { value: 5, style: { bold: true, bg: "url(x)".repeat(30), junk: 1 } }, B1: "not a cell" },
              colWidths: { A: 90, B: "wide" },
              messages: [{ role: "user", content: "hi", timestamp: 1 }, { role: "system", content: "x" }],
              charts: [{ id: "c", title: "T", type: "line", range: "A1:B2" }, { title: "no id" }],
            },
            updatedAt: 5,
          },
        },
      },
    });
    expect(await workspaceService.load()).toEqual({
      ok: true,
      document: {
        cells: { A1: { value: "5", style: { bold: true } } },
        colWidths: { A: 90 },
        messages: [{ role: "user", content: "hi", timestamp: 1 }],
        charts: [{ id: "c", title: "T", type: "line", range: "A1:B2" }],
      },
    });
  });

  it("answers no fields before the first save", async () => {
    installFakeBackend({ [WORKSPACE_PATH]: { json: { success: true, data: { updatedAt: null } } } });
    expect(await workspaceService.load()).toEqual({ ok: true, document: {} });
  });

  it.each([
    ["an error status", { status: 500, json: { success: false, error: "boom" } }],
    ["a rejected session", { status: 401, json: { success: false } }],
    ["an unsuccessful envelope", { json: { success: false, error: "x" } }],
    ["a body that is not JSON", { text: "<html>" }],
    ["no connection", { networkError: true as const }],
  ])("fails on %s", async (_, answer) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installFakeBackend({ [WORKSPACE_PATH]: answer });
    expect(await workspaceService.load()).toMatchObject({ ok: false });
  });
});

describe("saving the workspace", () => {
  it("posts the whole document under `data`", async () => {
    const backend = installFakeBackend({ [WORKSPACE_PATH]: { json: { success: true, data: { updatedAt: 1 } } } });
    await workspaceService.save(doc);
    const [sent] = backend.requestsTo(WORKSPACE_PATH);
    expect(sent.method).toBe("POST");
    expect(sent.headers.get("Content-Type")).toBe("application/json");
    expect(sent.body).toEqual({ data: doc });
  });

  it.each([
    ["401", { status: 401, json: {} }],
    ["413", { status: 413, json: {} }],
    ["503", { status: 503, json: {} }],
    ["no connection", { networkError: true as const }],
  ])("rejects when the backend does not acknowledge it (%s)", async (_, answer) => {
    installFakeBackend({ [WORKSPACE_PATH]: answer });
    await expect(workspaceService.save(doc)).rejects.toThrow(/could not be saved/);
  });
});

describe("asking the assistant", () => {
  it("answers the reply, an empty success, or a failure", async () => {
    const backend = installFakeBackend();
    backend.route(WORKSPACE_AI_PATH, {
      json: { success: true, data: { updates: [{ id: "A1", value: 3, style: { italic: true } }, { value: "no id" }], message: "m", charts: [{ id: "c", range: "A1:A2" }] } },
    });
    expect(await workspaceService.ask(request)).toEqual({
      kind: "reply",
      reply: { updates: [{ id: "A1", value: "3", style: { italic: true } }], message: "m", charts: [{ id: "c", title: "", type: "bar", range: "A1:A2" }] },
    });
    expect(backend.requestsTo(WORKSPACE_AI_PATH)[0].body).toEqual(request);

    backend.route(WORKSPACE_AI_PATH, { json: { success: true, data: { message: "nothing" } } });
    expect(await workspaceService.ask(request)).toEqual({ kind: "empty" });
    backend.route(WORKSPACE_AI_PATH, { status: 502, json: {} });
    expect(await workspaceService.ask(request)).toEqual({ kind: "failed", reason: "The assistant answered 502." });
    backend.route(WORKSPACE_AI_PATH, { networkError: true });
    expect(await workspaceService.ask(request)).toMatchObject({ kind: "failed" });
  });

  it("gives up after 60 seconds", async () => {
    vi.useFakeTimers();
    let aborted: unknown = null;
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (_: unknown, init: RequestInit) =>
          new Promise((_, reject) => {
            init.signal?.addEventListener("abort", () => {
              aborted = init.signal?.reason;
              reject(init.signal?.reason);
            });
          }),
      ),
    );
    let answer: unknown = null;
    void workspaceService.ask(request).then((a) => (answer = a));
    await vi.advanceTimersByTimeAsync(ASSISTANT_TIMEOUT_MS - 1);
    expect(answer).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(aborted).not.toBeNull();
    expect(answer).toEqual({ kind: "failed", reason: "The assistant did not answer within 60 seconds." });
  });
});
