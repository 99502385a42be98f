import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceDocument, WorkspaceLoad } from "../../../services/workspaceService";
import { WorkspaceStore, type WorkspaceBackend } from "./workspaceStore";

/** A backend whose answers the test releases one by one. */
function fakeBackend(load: WorkspaceLoad = { ok: true, document: {} }) {
  const saves: { document: WorkspaceDocument; resolve(): void; reject(failure: Error): void }[] = [];
  const backend: WorkspaceBackend & { loads: number } = {
    loads: 0,
    load: vi.fn(async () => {
      backend.loads++;
      return load;
    }),
    save: vi.fn(
      (document: WorkspaceDocument) =>
        new Promise<void>((resolve, reject) => {
          saves.push({ document: structuredClone(document), resolve, reject });
        }),
    ),
  };
  return { backend, saves, setLoad: (next: WorkspaceLoad) => (load = next) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("loading", () => {
  it("replaces each default by what the stored document holds", async () => {
    const { backend } = fakeBackend({ ok: true, document: { cells: { A1: { value: "7" } }, colWidths: { B: 200 } } });
    const store = new WorkspaceStore(backend);
    expect(store.getSnapshot().load.phase).toBe("loading");
    await store.load();
    expect(store.getSnapshot().load.phase).toBe("ready");
    expect(store.document).toEqual({ cells: { A1: { value: "7" } }, colWidths: { B: 200 }, messages: [], charts: [] });
  });

  it("never saves after a failed load, until a retry succeeds", async () => {
    const { backend, saves, setLoad } = fakeBackend({ ok: false, reason: "The backend answered 503." });
    const store = new WorkspaceStore(backend);
    await store.load();
    expect(store.getSnapshot().load).toEqual({ phase: "failed", reason: "The backend answered 503." });
    // Even an operation reaching the store (the page shows no grid) sends nothing.
    store.setCellValue("A1", "typed");
    await vi.advanceTimersByTimeAsync(5000);
    expect(saves).toHaveLength(0);

    setLoad({ ok: true, document: { cells: { A1: { value: "stored" } } } });
    await store.load();
    expect(store.document.cells).toEqual({ A1: { value: "stored" } });
    store.setCellValue("B1", "new");
    await vi.advanceTimersByTimeAsync(500);
    expect(saves).toHaveLength(1);
    expect(saves[0].document.cells).toEqual({ A1: { value: "stored" }, B1: { value: "new" } });
  });

  it("after a failed load, saves an empty workspace only once the user chose to start empty and changed it", async () => {
    const { backend, saves } = fakeBackend({ ok: false, reason: "no connection" });
    const store = new WorkspaceStore(backend);
    await store.load();
    store.startEmpty();
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves).toHaveLength(0);
    store.setCellValue("A1", "x");
    await vi.advanceTimersByTimeAsync(500);
    expect(saves.map((s) => s.document.cells)).toEqual([{ A1: { value: "x" } }]);
  });
});

describe("saving", () => {
  async function readyStore() {
    const fake = fakeBackend();
    const store = new WorkspaceStore(fake.backend);
    await store.load();
    return { ...fake, store };
  }

  it("sends one whole-document save for a burst of typing, 500 ms after the last key", async () => {
    const { store, saves } = await readyStore();
    store.setCellValue("A1", "1");
    await vi.advanceTimersByTimeAsync(300);
    store.setCellValue("A1", "12");
    await vi.advanceTimersByTimeAsync(300);
    store.setCellValue("A1", "123");
    await vi.advanceTimersByTimeAsync(499);
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toHaveLength(1);
    expect(saves[0].document).toEqual({ cells: { A1: { value: "123" } }, colWidths: {}, messages: [], charts: [] });
    expect(store.getSnapshot().save).toBe("saving");
    saves[0].resolve();
    await settle();
    expect(store.getSnapshot().save).toBe("saved");
  });

  it("keeps one save in flight and sends the changes made meanwhile in one more save when it ends", async () => {
    const { store, saves } = await readyStore();
    store.setCellValue("A1", "first");
    await vi.advanceTimersByTimeAsync(500);
    store.setCellValue("A2", "second");
    await vi.advanceTimersByTimeAsync(500);
    store.setCellValue("A3", "third");
    await vi.advanceTimersByTimeAsync(500);
    expect(saves).toHaveLength(1); // the later pauses ended while the first save ran
    saves[0].resolve();
    await settle();
    expect(saves).toHaveLength(2);
    expect(Object.keys(saves[1].document.cells)).toEqual(["A1", "A2", "A3"]);
    saves[1].resolve();
    await settle();
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves).toHaveLength(2);
    expect(store.hasUnsavedChanges).toBe(false);
  });

  it("reports a failed save, keeps the change pending, and sends the whole document on retry", async () => {
    const { store, saves } = await readyStore();
    store.setCellValue("A1", "keep me");
    await vi.advanceTimersByTimeAsync(500);
    saves[0].reject(new Error("The workspace could not be saved: the backend answered 401."));
    await settle();
    expect(store.getSnapshot().save).toBe("failed");
    expect(store.getSnapshot().saveFailure).toMatch(/401/);
    expect(store.hasUnsavedChanges).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(saves).toHaveLength(1); // no retry on its own

    store.saveNow();
    await settle();
    expect(saves).toHaveLength(2);
    expect(saves[1].document.cells).toEqual({ A1: { value: "keep me" } });
    saves[1].resolve();
    await settle();
    expect(store.getSnapshot().save).toBe("saved");
    expect(store.hasUnsavedChanges).toBe(false);
  });

  it("sends a failed change again with the next change", async () => {
    const { store, saves } = await readyStore();
    store.setCellValue("A1", "one");
    await vi.advanceTimersByTimeAsync(500);
    saves[0].reject(new Error("offline"));
    await settle();
    store.setCellValue("A2", "two");
    await vi.advanceTimersByTimeAsync(500);
    expect(saves[1].document.cells).toEqual({ A1: { value: "one" }, A2: { value: "two" } });
  });

  it("saves a column drag once, when it ends", async () => {
    const { store, saves } = await readyStore();
    store.setColumnWidth("B", 300);
    store.setColumnWidth("B", 20);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(0);
    expect(store.document.colWidths.B).toBe(60);
    store.commitColumnWidths();
    await vi.advanceTimersByTimeAsync(500);
    expect(saves).toHaveLength(1);
    expect(saves[0].document.colWidths).toEqual({ B: 60 });
  });
});

describe("operations of the assistant", () => {
  it("writes the updates with exactly their styles, appends the reply after the question and the charts after the present ones", async () => {
    const { backend } = fakeBackend({
      ok: true,
      document: { cells: { A1: { value: "old", style: { bold: true, italic: true } } }, charts: [{ id: "c1", title: "t", type: "line", range: "A1:B2" }] },
    });
    const store = new WorkspaceStore(backend, () => 1234);
    await store.load();
    store.addUserMessage("Build it");
    store.applyAI({
      updates: [
        { id: "A1", value: "new", style: { color: "#22c55e" } },
        { id: "B2", value: "=A1", style: {} },
        { id: "Z99", value: "outside the grid", style: {} },
      ],
      message: "Done.",
      charts: [
        { id: "c1", title: "again", type: "bar", range: "A1:A3" },
        { id: "c2", title: "new", type: "bar", range: "B5:C2" },
      ],
    });
    expect(store.document.cells).toEqual({
      A1: { value: "new", style: { color: "#22c55e" } },
      B2: { value: "=A1" },
      Z99: { value: "outside the grid" },
    });
    expect(store.document.messages).toEqual([
      { role: "user", content: "Build it", timestamp: 1234 },
      { role: "assistant", content: "Done.", timestamp: 1234 },
    ]);
    expect(store.document.charts.map((c) => c.id)).toEqual(["c1", "c1-2", "c2"]);
  });

  it("clears the chat alone, or cells, chat and charts while column widths stay", async () => {
    const { backend } = fakeBackend({
      ok: true,
      document: { cells: { A1: { value: "1" } }, colWidths: { A: 90 }, messages: [{ role: "user", content: "hi", timestamp: 1 }], charts: [{ id: "c", title: "", type: "line", range: "A1:A2" }] },
    });
    const store = new WorkspaceStore(backend);
    await store.load();
    store.clearChat();
    expect(store.document.messages).toEqual([]);
    expect(store.document.cells).toEqual({ A1: { value: "1" } });
    store.clearWorkspace();
    expect(store.document).toEqual({ cells: {}, colWidths: { A: 90 }, messages: [], charts: [] });
  });
});
