// The user's workspace document on the backend (load and whole-document save) and the workspace
// assistant. The document is the saved unit: cells, column widths, the assistant chat and charts.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody } from "./cacheEntry";

export const WORKSPACE_PATH = "/api/workspace";
export const WORKSPACE_AI_PATH = "/api/workspace/ai";

/** How long an assistant request may run before it is given up (it holds the generation lock). */
export const ASSISTANT_TIMEOUT_MS = 60_000;

/** Display style of a cell; every key optional. */
export interface WorkspaceCellStyle {
  bg?: string;
  color?: string;
  bold?: boolean;
  italic?: boolean;
  border?: boolean;
}

export interface WorkspaceCellRecord {
  value: string;
  style?: WorkspaceCellStyle;
}

export interface WorkspaceMessage {
  role: "user" | "assistant";
  content: string;
  timestamp: number;
}

export interface WorkspaceChartConfig {
  id: string;
  title: string;
  /** "line" draws a line chart; anything else a bar chart. */
  type: string;
  /** Two cell ids joined by ":" ("A1:B5"). */
  range: string;
}

export interface WorkspaceDocument {
  cells: Record<string, WorkspaceCellRecord>;
  colWidths: Record<string, number>;
  messages: WorkspaceMessage[];
  charts: WorkspaceChartConfig[];
}

export interface WorkspaceCellUpdate {
  id: string;
  value: string;
  style: WorkspaceCellStyle;
}

/** What the assistant answers: cells to write, a chat reply and charts to add. */
export interface WorkspaceAIReply {
  updates: WorkspaceCellUpdate[];
  message: string;
  charts?: WorkspaceChartConfig[];
}

export interface WorkspaceAIRequest {
  query: string;
  grid: Record<string, WorkspaceCellRecord>;
  messages: WorkspaceMessage[];
  context: Record<string, unknown>;
}

/** A load either found the stored fields (possibly none, before the first save) or failed. */
export type WorkspaceLoad = { ok: true; document: Partial<WorkspaceDocument> } | { ok: false; reason: string };

/**
 * The assistant's answer: a reply to apply, a success that carries no cell updates, or a failure
 * (an unsuccessful status, an unreadable body, no answer within the time limit, no connection).
 */
export type WorkspaceAIAnswer = { kind: "reply"; reply: WorkspaceAIReply } | { kind: "empty" } | { kind: "failed"; reason: string };

/** A save the backend did not acknowledge. */
export class WorkspaceSaveError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "WorkspaceSaveError";
  }
}

// ---------------------------------------------------------------------------------------------
// Reading what comes from outside (the stored document, the assistant's answer)

const STYLE_TEXT_LIMIT = 100;

/** Only the known style keys of the right kinds; null when none is left. */
export function readCellStyle(value: unknown): WorkspaceCellStyle | null {
  if (!isPlainObject(value)) return null;
  const style: WorkspaceCellStyle = {};
  for (const key of ["bg", "color"] as const) {
    const text = value[key];
    if (typeof text === "string" && text.length <= STYLE_TEXT_LIMIT) style[key] = text;
  }
  for (const key of ["bold", "italic", "border"] as const) {
    if (typeof value[key] === "boolean") style[key] = value[key];
  }
  return Object.keys(style).length > 0 ? style : null;
}

/** A cell's value as text: text as it is, numbers and flags written out, anything else empty. */
export function cellValueText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

function readCells(value: unknown): Record<string, WorkspaceCellRecord> | undefined {
  if (!isPlainObject(value)) return undefined;
  const cells: Record<string, WorkspaceCellRecord> = {};
  for (const [id, cell] of Object.entries(value)) {
    if (!isPlainObject(cell)) continue;
    const style = readCellStyle(cell.style);
    cells[id] = style ? { value: cellValueText(cell.value), style } : { value: cellValueText(cell.value) };
  }
  return cells;
}

function readColWidths(value: unknown): Record<string, number> | undefined {
  if (!isPlainObject(value)) return undefined;
  const widths: Record<string, number> = {};
  for (const [col, width] of Object.entries(value)) {
    if (typeof width === "number" && Number.isFinite(width) && width > 0) widths[col] = width;
  }
  return widths;
}

function readMessages(value: unknown): WorkspaceMessage[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.flatMap((m): WorkspaceMessage[] => {
    if (!isPlainObject(m) || (m.role !== "user" && m.role !== "assistant") || typeof m.content !== "string") return [];
    const timestamp = typeof m.timestamp === "number" && Number.isFinite(m.timestamp) ? m.timestamp : 0;
    return [{ role: m.role, content: m.content, timestamp }];
  });
}

export function readChart(value: unknown): WorkspaceChartConfig | null {
  if (!isPlainObject(value) || typeof value.id !== "string" || typeof value.range !== "string") return null;
  return {
    id: value.id,
    title: typeof value.title === "string" ? value.title : "",
    type: typeof value.type === "string" ? value.type : "bar",
    range: value.range,
  };
}

function readCharts(value: unknown): WorkspaceChartConfig[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.map(readChart).filter((c): c is WorkspaceChartConfig => c !== null);
}

/** The fields of a stored document that are present and readable. */
export function readDocument(value: unknown): Partial<WorkspaceDocument> {
  if (!isPlainObject(value)) return {};
  const document: Partial<WorkspaceDocument> = {};
  const cells = readCells(value.cells);
  if (cells) document.cells = cells;
  const colWidths = readColWidths(value.colWidths);
  if (colWidths) document.colWidths = colWidths;
  const messages = readMessages(value.messages);
  if (messages) document.messages = messages;
  const charts = readCharts(value.charts);
  if (charts) document.charts = charts;
  return document;
}

/** The assistant's reply inside a success body, or null when it carries no `updates` list. */
export function readAIReply(body: unknown): WorkspaceAIReply | null {
  if (!isPlainObject(body) || !isPlainObject(body.data) || !Array.isArray(body.data.updates)) return null;
  const data = body.data;
  const updates = (data.updates as unknown[]).flatMap((u): WorkspaceCellUpdate[] => {
    if (!isPlainObject(u) || typeof u.id !== "string" || u.id === "") return [];
    return [{ id: u.id, value: cellValueText(u.value), style: readCellStyle(u.style) ?? {} }];
  });
  const charts = Array.isArray(data.charts)
    ? data.charts.map(readChart).filter((c): c is WorkspaceChartConfig => c !== null)
    : undefined;
  return { updates, message: typeof data.message === "string" ? data.message : "", ...(charts ? { charts } : {}) };
}

// ---------------------------------------------------------------------------------------------

function describe(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export const workspaceService = {
  /**
   * The stored document. A success answer before the first save holds no document: an empty
   * `document`. Any other answer (an error status, an unreadable body, no connection) is a failure.
   */
  async load(): Promise<WorkspaceLoad> {
    let response: Response;
    try {
      response = await authFetch(WORKSPACE_PATH);
    } catch (failure) {
      console.error("[workspaceService] Load failed:", failure);
      return { ok: false, reason: "The backend could not be reached." };
    }
    if (!response.ok) return { ok: false, reason: `The backend answered ${response.status}.` };
    try {
      const body = await readJsonBody(response);
      if (!isPlainObject(body) || body.success === false) return { ok: false, reason: "The backend's answer could not be read." };
      const payload = isPlainObject(body.data) ? body.data : null;
      return { ok: true, document: payload ? readDocument(payload.data) : {} };
    } catch (failure) {
      console.error("[workspaceService] Unreadable workspace:", failure);
      return { ok: false, reason: "The backend's answer could not be read." };
    }
  },

  /**
   * Saves the whole document. Resolves once the backend acknowledged it; rejects with a
   * `WorkspaceSaveError` on an error status or when the request fails. `keepalive` lets a save
   * sent while the page goes away finish.
   */
  async save(document: WorkspaceDocument, { keepalive = false }: { keepalive?: boolean } = {}): Promise<void> {
    const { cells, colWidths, messages, charts } = document;
    let response: Response;
    try {
      response = await authFetch(WORKSPACE_PATH, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ data: { cells, colWidths, messages, charts } }),
        keepalive,
      });
    } catch (failure) {
      throw new WorkspaceSaveError(`The workspace could not be saved: ${describe(failure)}`);
    }
    if (!response.ok) throw new WorkspaceSaveError(`The workspace could not be saved: the backend answered ${response.status}.`);
  },

  /** Asks the assistant; gives up after `timeoutMs` (60 s) as a failure. Never throws. */
  async ask(request: WorkspaceAIRequest, { timeoutMs = ASSISTANT_TIMEOUT_MS }: { timeoutMs?: number } = {}): Promise<WorkspaceAIAnswer> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(new DOMException("The assistant did not answer within 60 seconds.", "TimeoutError")), timeoutMs);
    try {
      const response = await authFetch(WORKSPACE_AI_PATH, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(request),
        signal: controller.signal,
      });
      if (!response.ok) return { kind: "failed", reason: `The assistant answered ${response.status}.` };
      const body = await readJsonBody(response);
      if (isPlainObject(body) && body.success === false) return { kind: "failed", reason: "The assistant reported a failure." };
      const reply = readAIReply(body);
      return reply ? { kind: "reply", reply } : { kind: "empty" };
    } catch (failure) {
      const reason = controller.signal.aborted ? describe(controller.signal.reason) : describe(failure);
      return { kind: "failed", reason };
    } finally {
      clearTimeout(timer);
    }
  },
};
