/**
 * The workspace document while the page is open: loaded once from the backend, changed by the
 * grid and the assistant, and saved whole after each change (see `Autosave`).
 *
 * The store is plain TypeScript; the page reads it through `useSyncExternalStore`.
 */
import {
  workspaceService,
  type WorkspaceAIReply,
  type WorkspaceChartConfig,
  type WorkspaceDocument,
  type WorkspaceLoad,
  type WorkspaceMessage,
} from "../../../services/workspaceService";
import { Autosave, type SaveOptions, type SaveStatus } from "./autosave";
import type { WorkspaceCells } from "./formula";

export const DEFAULT_COLUMN_WIDTH = 120;
export const MIN_COLUMN_WIDTH = 60;

export type LoadPhase =
  | { phase: "loading" }
  | { phase: "ready" }
  /** The load failed: nothing is saved until a retry succeeds or the user starts empty. */
  | { phase: "failed"; reason: string };

export interface WorkspaceSnapshot {
  document: WorkspaceDocument;
  load: LoadPhase;
  save: SaveStatus;
  saveFailure: string | null;
}

export interface WorkspaceBackend {
  load(): Promise<WorkspaceLoad>;
  save(document: WorkspaceDocument, options: SaveOptions): Promise<void>;
}

export function emptyDocument(): WorkspaceDocument {
  return { cells: {}, colWidths: {}, messages: [], charts: [] };
}

/** Whether an operation schedules a save; the automatic request's chat lines wait for the next change. */
export interface ChangeOptions {
  save?: boolean;
}

export class WorkspaceStore {
  private snapshot: WorkspaceSnapshot = {
    document: emptyDocument(),
    load: { phase: "loading" },
    save: "saved",
    saveFailure: null,
  };
  private readonly listeners = new Set<() => void>();
  private readonly autosave: Autosave;
  private loading = false;

  constructor(
    private readonly backend: WorkspaceBackend = workspaceService,
    private readonly now: () => number = Date.now,
    saveDelayMs?: number,
  ) {
    this.autosave = new Autosave((options) => this.backend.save(this.snapshot.document, options), () => this.publish(), saveDelayMs);
  }

  // --- reading ------------------------------------------------------------------------------

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): WorkspaceSnapshot => this.snapshot;

  get document(): WorkspaceDocument {
    return this.snapshot.document;
  }

  // --- loading ------------------------------------------------------------------------------

  /** Requests the stored document; a load already running is not started twice. */
  async load(): Promise<void> {
    if (this.loading || this.snapshot.load.phase === "ready") return;
    this.loading = true;
    this.set({ load: { phase: "loading" } });
    const answer = await this.backend.load();
    this.loading = false;
    if (!answer.ok) {
      this.set({ load: { phase: "failed", reason: answer.reason } });
      return;
    }
    this.autosave.enable();
    this.set({ document: { ...emptyDocument(), ...answer.document }, load: { phase: "ready" } });
  }

  /** After a failed load: work on an empty workspace, which replaces the stored one at the first change. */
  startEmpty(): void {
    if (this.snapshot.load.phase !== "failed") return;
    this.autosave.enable();
    this.set({ document: emptyDocument(), load: { phase: "ready" } });
  }

  // --- saving -------------------------------------------------------------------------------

  /** Sends pending changes now (after a failure, or as the page goes away). */
  saveNow(options: SaveOptions = {}): void {
    this.autosave.saveNow(options);
  }

  /** Whether a change has not reached the backend yet. */
  get hasUnsavedChanges(): boolean {
    return this.autosave.pending;
  }

  dispose(): void {
    this.autosave.dispose();
    this.listeners.clear();
  }

  // --- changes ------------------------------------------------------------------------------

  /** Typing: the cell's value, its style kept. */
  setCellValue(id: string, value: string): void {
    const cells = this.snapshot.document.cells;
    const style = cells[id]?.style;
    this.change({ cells: { ...cells, [id]: style ? { value, style } : { value } } });
  }

  /** Styling: the cells as the styling rule made them (the same object means no change). */
  setCells(cells: WorkspaceCells): void {
    if (cells === this.snapshot.document.cells) return;
    this.change({ cells });
  }

  /** A column width while its handle is dragged: shown at once, saved when the drag ends. */
  setColumnWidth(col: string, width: number): void {
    const colWidths = { ...this.snapshot.document.colWidths, [col]: Math.max(MIN_COLUMN_WIDTH, Math.round(width)) };
    this.change({ colWidths }, { save: false });
  }

  /** The end of a column drag. */
  commitColumnWidths(): void {
    this.autosave.changed();
  }

  /** Applies the assistant's reply: its cells (style replaced), its chat message and its charts. */
  applyAI(reply: WorkspaceAIReply): void {
    const document = this.snapshot.document;
    const cells = { ...document.cells };
    for (const update of reply.updates) {
      const style = update.style && Object.keys(update.style).length > 0 ? { ...update.style } : undefined;
      cells[update.id] = style ? { value: String(update.value), style } : { value: String(update.value) };
    }
    const message: WorkspaceMessage = { role: "assistant", content: reply.message, timestamp: this.now() };
    const charts = reply.charts ? withUniqueIds(document.charts, reply.charts) : document.charts;
    this.change({ cells, messages: [...document.messages, message], charts });
  }

  /** Appends the user's message; answers the chat as it now stands. */
  addUserMessage(content: string, options: ChangeOptions = {}): WorkspaceMessage[] {
    return this.addMessage({ role: "user", content, timestamp: this.now() }, options);
  }

  addAssistantMessage(content: string, options: ChangeOptions = {}): WorkspaceMessage[] {
    return this.addMessage({ role: "assistant", content, timestamp: this.now() }, options);
  }

  clearChat(): void {
    this.change({ messages: [] });
  }

  /** Empties cells, chat and charts; column widths stay. */
  clearWorkspace(): void {
    this.change({ cells: {}, messages: [], charts: [] });
  }

  removeChart(id: string): void {
    this.change({ charts: this.snapshot.document.charts.filter((chart) => chart.id !== id) });
  }

  private addMessage(message: WorkspaceMessage, options: ChangeOptions): WorkspaceMessage[] {
    const messages = [...this.snapshot.document.messages, message];
    this.change({ messages }, options);
    return messages;
  }

  private change(fields: Partial<WorkspaceDocument>, { save = true }: ChangeOptions = {}): void {
    this.set({ document: { ...this.snapshot.document, ...fields } });
    if (save) this.autosave.changed();
  }

  private set(fields: Partial<WorkspaceSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...fields };
    this.publish();
  }

  private publish(): void {
    const save = this.autosave.status;
    const saveFailure = this.autosave.failureReason;
    if (save !== this.snapshot.save || saveFailure !== this.snapshot.saveFailure) {
      this.snapshot = { ...this.snapshot, save, saveFailure };
    }
    for (const listener of this.listeners) listener();
  }
}

/** New charts appended after the present ones; an id already taken gets a suffix. */
function withUniqueIds(present: WorkspaceChartConfig[], added: WorkspaceChartConfig[]): WorkspaceChartConfig[] {
  const taken = new Set(present.map((chart) => chart.id));
  const out = [...present];
  for (const chart of added) {
    let id = chart.id;
    for (let n = 2; taken.has(id); n++) id = `${chart.id}-${n}`;
    taken.add(id);
    out.push({ ...chart, id });
  }
  return out;
}
