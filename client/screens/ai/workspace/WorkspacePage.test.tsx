import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from "react-router";
import { Toaster } from "sonner";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAIGeneration } from "../../../app/AIGenerationProvider";
import { WORKSPACE_AI_PATH, WORKSPACE_PATH, type WorkspaceAIReply } from "../../../services/workspaceService";
import { installFakeBackend, type Answer, type RecordedRequest } from "../../../test/fakeBackend";
import { FrameProviders, MARKET_READY, resetFrameProviders, SIGNED_IN, skipMotionAnimations } from "../../../test/frame";
import { installFakeHost } from "../../../test/host";
import { downloadWorkspace } from "./workspaceExport";
import { EMPTY_REPLY_TEXT, FAILED_REPLY_TEXT, WorkspacePage } from "./WorkspacePage";

// The workbook itself is checked in workspaceExport.test.ts; here the page hands it to the download.
vi.mock("./workspaceExport", async (original) => ({
  ...(await original<typeof import("./workspaceExport")>()),
  downloadWorkspace: vi.fn(async () => undefined),
}));

skipMotionAnimations();
// Answers come slowly on a busy machine: wait for them longer than the default second.
configure({ asyncUtilTimeout: 10_000 });
// Each test renders the whole 20 × 50 grid, which takes happy-dom a while on a busy machine.
vi.setConfig({ testTimeout: 60_000 });

// The charts' module (Recharts) is fetched once beforehand, as the built program finds its chunk.
beforeAll(async () => {
  await import("./WorkspaceChart");
}, 60_000);

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

type Entry = string | { pathname: string; state: unknown };

/** Shows where the router is and steps through its history. */
function RouterProbe() {
  const location = useLocation();
  const navigate = useNavigate();
  const { isGenerating } = useAIGeneration();
  return (
    <div>
      <span data-testid="path">{location.pathname}</span>
      <span data-testid="lock">{isGenerating ? "locked" : "free"}</span>
      <button onClick={() => navigate("/other")}>away</button>
      <button onClick={() => navigate(-1)}>back</button>
      <button onClick={() => navigate(1)}>forward</button>
    </div>
  );
}

function renderWorkspace(entry: Entry = "/workspace") {
  resetFrameProviders();
  return render(
    <MemoryRouter initialEntries={[entry]}>
      <FrameProviders auth={SIGNED_IN} marketData={MARKET_READY}>
        <Toaster />
        <RouterProbe />
        <Routes>
          <Route path="/workspace" element={<WorkspacePage />} />
          <Route path="/other" element={<p>other page</p>}></Route>
        </Routes>
      </FrameProviders>
    </MemoryRouter>,
  );
}

function stored(document: object = {}): Answer {
  return { json: { success: true, data: { data: document, updatedAt: 1 } } };
}

const saved = { json: { success: true, data: { updatedAt: 2 } } };

function workspaceBackend(load: Answer | (() => Answer), ai?: (request: RecordedRequest) => Answer | Promise<Answer>) {
  const backend = installFakeBackend({
    [WORKSPACE_PATH]: (request) => (request.method === "GET" ? (typeof load === "function" ? load() : load) : saved),
  });
  if (ai) backend.route(WORKSPACE_AI_PATH, ai);
  return {
    backend,
    saves: () => backend.requestsTo(WORKSPACE_PATH).filter((r) => r.method === "POST").map((r) => (r.body as { data: Record<string, unknown> }).data),
    asks: () => backend.requestsTo(WORKSPACE_AI_PATH),
  };
}

const cell = (id: string) => document.querySelector<HTMLElement>(`[data-cell="${id}"]`)!;
const editor = () => document.querySelector<HTMLInputElement>("[data-cell] input")!;
const press = (id: string, init: MouseEventInit = {}) => fireEvent.mouseDown(cell(id), { button: 0, buttons: 1, ...init });
const sleep = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));

function reply(partial: Partial<WorkspaceAIReply>): Answer {
  return { json: { success: true, data: { updates: [], message: "", ...partial } } };
}

describe("loading and saving", () => {
  it("shows a spinner, then the grid with the computed texts of the stored cells", async () => {
    workspaceBackend(stored({ cells: { A1: { value: "2" }, A2: { value: "=A1*21" } }, colWidths: { B: 200 } }));
    renderWorkspace();
    expect(document.querySelector("[data-workspace-loading]")).not.toBeNull();
    await screen.findByRole("grid");
    expect(cell("A2")).toHaveTextContent("42");
    expect(document.querySelector('[data-col-header="B"]')).toHaveStyle({ width: "200px" });
    expect(screen.getByRole("heading", { name: "Workspace" })).toBeInTheDocument();
    expect(document.getElementById("induction-workspace")).not.toBeNull();
  });

  it("sends one save for three keys typed within 500 ms, and says so", async () => {
    const { saves } = workspaceBackend(stored({ cells: { B1: { value: "=A1+1", style: { bold: true } } } }));
    renderWorkspace();
    await screen.findByRole("grid");
    press("A1");
    fireEvent.change(editor(), { target: { value: "1" } });
    fireEvent.change(editor(), { target: { value: "12" } });
    fireEvent.change(editor(), { target: { value: "123" } });
    expect(cell("B1")).toHaveTextContent("124");
    await waitFor(() => expect(saves()).toHaveLength(1));
    await sleep(700);
    expect(saves()).toHaveLength(1);
    expect(saves()[0]).toEqual({
      cells: { A1: { value: "123" }, B1: { value: "=A1+1", style: { bold: true } } },
      colWidths: {},
      messages: [],
      charts: [],
    });
    await waitFor(() => expect(document.querySelector("[data-save-status]")).toHaveTextContent("saved"));
  });

  it("after a failed load shows the error with a retry, saves nothing, and works once the retry loads", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let attempts = 0;
    const { saves } = workspaceBackend(() => (++attempts === 1 ? { status: 503, json: {} } : stored({ cells: { A1: { value: "kept" } } })));
    renderWorkspace();
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("The workspace could not be loaded");
    expect(alert).toHaveTextContent("503");
    expect(screen.queryByRole("grid")).toBeNull();
    await sleep(600);
    expect(saves()).toHaveLength(0);
    fireEvent.click(within(alert).getByRole("button", { name: "Retry" }));
    await screen.findByRole("grid");
    expect(cell("A1")).toHaveTextContent("kept");
  });

  it("starts empty after a failed load only when the user confirms it replaces the stored workspace", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { saves } = workspaceBackend({ networkError: true });
    renderWorkspace();
    fireEvent.click(await screen.findByRole("button", { name: "Start empty" }));
    expect(screen.getByRole("alert")).toHaveTextContent("replaces the workspace stored on the server");
    fireEvent.click(screen.getByRole("button", { name: "Replace stored workspace" }));
    await screen.findByRole("grid");
    press("C3");
    fireEvent.change(editor(), { target: { value: "fresh" } });
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(saves()[0].cells).toEqual({ C3: { value: "fresh" } });
  });

  it("reports a failed save and sends the whole document again on Retry", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let fail = true;
    const backend = installFakeBackend({
      [WORKSPACE_PATH]: (request) => (request.method === "GET" ? stored() : fail ? { status: 500, json: {} } : saved),
    });
    renderWorkspace();
    await screen.findByRole("grid");
    press("A1");
    fireEvent.change(editor(), { target: { value: "precious" } });
    const status = () => document.querySelector("[data-save-status]")!;
    await waitFor(() => expect(status()).toHaveAttribute("data-save-status", "failed"));
    expect(status()).toHaveTextContent("not saved");
    fail = false;
    fireEvent.click(within(status() as HTMLElement).getByRole("button", { name: /Retry/ }));
    await waitFor(() => expect(status()).toHaveAttribute("data-save-status", "saved"));
    const posts = backend.requestsTo(WORKSPACE_PATH).filter((r) => r.method === "POST");
    expect(posts).toHaveLength(2);
    expect((posts[1].body as { data: { cells: unknown } }).data.cells).toEqual({ A1: { value: "precious" } });
  });
});

describe("editing", () => {
  it("moves with the keys, keeps the caret inside the text, and marks one cell with Shift", async () => {
    workspaceBackend(stored({ cells: { B2: { value: "abcd" } } }));
    renderWorkspace();
    await screen.findByRole("grid");
    press("B2");
    expect(editor()).toHaveValue("abcd");
    expect(document.querySelector("[data-formula-bar]")).toHaveTextContent("abcd");
    editor().setSelectionRange(2, 2);
    fireEvent.keyDown(editor(), { key: "ArrowLeft" });
    expect(cell("B2").querySelector("input")).not.toBeNull(); // only the caret moved
    editor().setSelectionRange(0, 0);
    fireEvent.keyDown(editor(), { key: "ArrowLeft" });
    expect(cell("A2").querySelector("input")).not.toBeNull();
    fireEvent.keyDown(editor(), { key: "Enter" });
    expect(cell("A3").querySelector("input")).not.toBeNull();
    fireEvent.keyDown(editor(), { key: "ArrowDown", shiftKey: true });
    fireEvent.keyDown(editor(), { key: "ArrowDown", shiftKey: true });
    expect(cell("A3").querySelector("input")).not.toBeNull(); // the focus stays
    expect(cell("A4")).toHaveAttribute("aria-selected", "true");
    expect(cell("A5")).toHaveAttribute("aria-selected", "false");
    expect(cell("B2")).toHaveTextContent("abcd"); // unfocused cells show their computed text
  });

  it("styles the selection from the start cell's flag and clears focus outside the table", async () => {
    const { saves } = workspaceBackend(stored({ cells: { A1: { value: "x", style: { bold: true } } } }));
    renderWorkspace();
    await screen.findByRole("grid");
    press("A1");
    press("B2", { shiftKey: true });
    fireEvent.click(screen.getByRole("button", { name: "Bold" }));
    expect(cell("A1").style.fontWeight).toBe("");
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(saves()[0].cells).toEqual({
      A1: { value: "x", style: { bold: false } },
      B1: { value: "", style: { bold: false } },
      A2: { value: "", style: { bold: false } },
      B2: { value: "", style: { bold: false } },
    });
    fireEvent.click(screen.getByRole("button", { name: "Green Style" }));
    expect(cell("B2")).toHaveStyle({ color: "#22c55e" });
    fireEvent.mouseDown(document.querySelector("[data-grid-scroll]")!);
    expect(document.querySelector("[data-cell] input")).toBeNull();
    expect(cell("B2")).toHaveAttribute("aria-selected", "false");
  });

  it("drags a column no narrower than 60 pixels and saves the width when the drag ends", async () => {
    const { saves } = workspaceBackend(stored());
    renderWorkspace();
    await screen.findByRole("grid");
    const handle = document.querySelector<HTMLElement>('[data-resize="C"]')!;
    fireEvent.pointerDown(handle, { button: 0, clientX: 500, pointerId: 1 });
    fireEvent.pointerMove(handle, { clientX: 550, pointerId: 1 });
    expect(document.querySelector('[data-col-header="C"]')).toHaveStyle({ width: "170px" });
    fireEvent.pointerMove(handle, { clientX: 300, pointerId: 1 });
    expect(document.querySelector('[data-col-header="C"]')).toHaveStyle({ width: "60px" });
    await sleep(600);
    expect(saves()).toHaveLength(0);
    fireEvent.pointerUp(handle, { pointerId: 1 });
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(saves()[0].colWidths).toEqual({ C: 60 });
  });
});

describe("the export", () => {
  it("hands the shown values to the download and, in the desktop host, tells where the file went", async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    installFakeHost({
      listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      }),
    });
    vi.mocked(downloadWorkspace).mockImplementation(async () => {
      // What the host reports once the file is written (another download's word first).
      handlers.get("download-finished")?.({ name: "other.csv", path: "/home/trader/Downloads/other.csv" });
      handlers.get("download-finished")?.({ name: "orvantide_workspace.xlsx", path: "/home/trader/Downloads/orvantide_workspace (1).xlsx" });
    });
    workspaceBackend(stored({ cells: { A1: { value: "=6*7" } } }));
    renderWorkspace();
    await screen.findByRole("grid");
    fireEvent.click(screen.getByTitle("Export Workspace as XLSX"));
    await screen.findByText("Saved to /home/trader/Downloads/orvantide_workspace (1).xlsx", {}, { timeout: 10_000 });
    expect(screen.getByText("Workspace exported")).toBeInTheDocument();
    expect(vi.mocked(downloadWorkspace)).toHaveBeenCalledWith({ A1: { value: "=6*7" } }, { A1: "42" });
    expect(handlers.size).toBe(0); // it stopped listening
  });

  it("reports a download the host could not save", async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    installFakeHost({
      listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      }),
    });
    vi.mocked(downloadWorkspace).mockImplementation(async () => {
      handlers.get("download-failed")?.({ name: "orvantide_workspace.xlsx", error: "No space left on device" });
    });
    workspaceBackend(stored());
    renderWorkspace();
    await screen.findByRole("grid");
    fireEvent.click(screen.getByTitle("Export Workspace as XLSX"));
    await screen.findByText("Export failed", {}, { timeout: 10_000 });
    expect(screen.getByText("No space left on device")).toBeInTheDocument();
  });
});

describe("the Quant Assistant", () => {
  it("sends the request with the grid and the chat, writes the reply and draws its chart", async () => {
    // happy-dom lays nothing out: without a resize observer the chart keeps its initial size.
    vi.stubGlobal("ResizeObserver", undefined);
    const { asks, saves } = workspaceBackend(stored({ cells: { A1: { value: "Jan" } } }), () =>
      reply({
        updates: [
          { id: "B1", value: "-2", style: { bold: true } },
          { id: "B2", value: "=B1+3", style: {} },
          { id: "B3", value: "3", style: {} },
        ],
        message: "Built <b>it</b>.",
        charts: [{ id: "c1", title: "Scenario", type: "bar", range: "A1:B3" }],
      }),
    );
    renderWorkspace();
    await screen.findByRole("grid");
    expect(screen.getByText("Describe your trade model or workflow.")).toBeInTheDocument();
    const input = screen.getByPlaceholderText("Message Quant Assistant...");
    fireEvent.change(input, { target: { value: "  Build a model  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await screen.findByText("Built <b>it</b>.");
    const [ask] = asks();
    expect(ask.body).toMatchObject({ query: "Build a model", grid: { A1: { value: "Jan" } }, context: {} });
    expect((ask.body as { messages: unknown[] }).messages).toEqual([expect.objectContaining({ role: "user", content: "Build a model" })]);
    expect([...document.querySelectorAll("[data-message]")].map((m) => m.getAttribute("data-message"))).toEqual(["user", "assistant"]);
    expect(cell("B2")).toHaveTextContent("1");
    expect(cell("B1")).toHaveStyle({ fontWeight: "700" });

    const chart = await waitFor(() => {
      const found = document.querySelector('[data-chart="c1"]');
      expect(found).not.toBeNull();
      return found!;
    });
    expect(chart).toHaveTextContent("Scenario");
    await waitFor(() => expect(chart.querySelectorAll("[data-bar-color]").length).toBe(3));
    expect([...chart.querySelectorAll("[data-bar-color]")].map((b) => b.getAttribute("data-bar-color"))).toEqual(["#ef4444", "#22c55e", "#22c55e"]);
    await waitFor(() => expect(saves().at(-1)?.charts).toEqual([{ id: "c1", title: "Scenario", type: "bar", range: "A1:B3" }]));
    fireEvent.click(within(chart as HTMLElement).getByRole("button", { name: /Remove chart/ }));
    expect(document.querySelector('[data-chart="c1"]')).toBeNull();
  });

  it("asks before clearing and sends nothing for \"clear\"", async () => {
    const { asks } = workspaceBackend(stored({ cells: { A1: { value: "stay" } }, messages: [{ role: "user", content: "old", timestamp: 1 }] }), () => reply({}));
    renderWorkspace();
    await screen.findByRole("grid");
    const input = screen.getByPlaceholderText("Message Quant Assistant...");
    fireEvent.change(input, { target: { value: " /clear " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await screen.findByText("Clear Workspace?");
    expect(screen.getByText("Would you like to reset the entire grid and chat history?")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(input).toHaveValue("");
    expect(cell("A1")).toHaveTextContent("stay");
    expect(screen.getByText("old")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("Clear Workspace?")).toBeNull());

    fireEvent.change(input, { target: { value: "CLEAR" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    fireEvent.click(await screen.findByRole("button", { name: "Clear All" }));
    await waitFor(() => expect(cell("A1").textContent).toBe(""));
    expect(screen.queryByText("old")).toBeNull();
    expect(asks()).toHaveLength(0);
  });

  it("locks the grid while the request runs and changes nothing when it fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let release: (answer: Answer) => void = () => undefined;
    workspaceBackend(stored({ cells: { A1: { value: "1" } } }), () => new Promise<Answer>((resolve) => (release = resolve)));
    renderWorkspace();
    await screen.findByRole("grid");
    press("A1");
    const input = screen.getByPlaceholderText("Message Quant Assistant...");
    fireEvent.change(input, { target: { value: "size AAPL" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(screen.getByTestId("lock")).toHaveTextContent("locked"));
    expect(document.querySelector("[data-pending]")).not.toBeNull();
    expect(editor()).toBeDisabled();
    expect(screen.getByRole("button", { name: "Collapse Assistant" })).toBeDisabled();
    expect(document.querySelector("[data-resize]")).toBeNull();
    expect(document.querySelector("[data-grid-scroll]")).toHaveClass("pointer-events-none");
    press("B1"); // ignored
    expect(cell("A1").querySelector("input")).not.toBeNull();

    release({ status: 500, json: { success: false } });
    await waitFor(() => expect(screen.getByTestId("lock")).toHaveTextContent("free"));
    expect(cell("A1").querySelector("input")).not.toBeDisabled();
    expect([...document.querySelectorAll("[data-message]")].map((m) => m.textContent)).toEqual(["size AAPL"]);
    expect(console.error).toHaveBeenCalledWith("Workspace AI error", expect.anything());
  });

  it("shows and hides the panel", async () => {
    workspaceBackend(stored());
    renderWorkspace();
    await screen.findByRole("grid");
    fireEvent.click(screen.getByRole("button", { name: "Collapse Assistant" }));
    expect(document.querySelector("[data-assistant-column]")).toHaveStyle({ width: "0%" });
    fireEvent.click(screen.getByRole("button", { name: "Expand Assistant" }));
    expect(document.querySelector("[data-assistant-column]")).toHaveStyle({ width: "30%" });
  });
});

describe("arriving with a stock", () => {
  it("asks once to model the stock, with the context the stock page sent", async () => {
    const context = { price: 412.5, fundamentals: { name: "Microsoft" } };
    const { asks } = workspaceBackend(stored(), () => reply({ updates: [{ id: "A1", value: "MSFT", style: {} }], message: "Imported." }));
    renderWorkspace({ pathname: "/workspace", state: { symbol: "msft", intent: "model", context } });
    await screen.findByText("Imported.");
    expect(asks()).toHaveLength(1);
    expect(asks()[0].body).toMatchObject({ query: "Import market data and set up a trading model for MSFT.", context });
    expect(cell("A1")).toHaveTextContent("MSFT");

    fireEvent.click(screen.getByRole("button", { name: "away" }));
    await screen.findByText("other page");
    fireEvent.click(screen.getByRole("button", { name: "back" }));
    await screen.findByRole("grid");
    fireEvent.click(screen.getByRole("button", { name: "forward" }));
    fireEvent.click(screen.getByRole("button", { name: "back" }));
    await screen.findByRole("grid");
    await sleep(300);
    expect(asks()).toHaveLength(1);
  });

  it.each([
    ["an empty answer", { json: { success: true, data: { message: "no updates" } } } as Answer, EMPTY_REPLY_TEXT],
    ["a failure", { status: 500, json: {} } as Answer, FAILED_REPLY_TEXT],
  ])("tells the chat about %s", async (_, answer, text) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { asks, saves } = workspaceBackend(stored(), () => answer);
    renderWorkspace({ pathname: "/workspace", state: { symbol: "NVDA", intent: "model-signal", signal: { id: "s" } } });
    await screen.findByText(text);
    expect(asks()[0].body).toMatchObject({ query: "Import data for NVDA and show me the active signals.", context: {} });
    // The question and the failure text wait for the next change to be saved.
    await sleep(700);
    expect(saves()).toHaveLength(0);
  });
});
