/**
 * Saving the workspace after each change, without losing one.
 *
 * - A change starts a 500 ms pause; a further change within it starts the pause again, so a burst
 *   of typing sends one save. Every save carries the whole document as it stands when it is sent.
 * - At most one save is in flight: a pause that ends while one runs waits for it, then one more
 *   whole-document save goes out, so an older save can never arrive after a newer one.
 * - A save the backend does not acknowledge is a failure: the status says so and the changes stay
 *   pending until a retry or a later change sends the document again.
 * - Nothing is sent until `enable` (the document was loaded, or the user chose to start empty), so
 *   a failed load can never overwrite the stored workspace with an empty one.
 */
export type SaveStatus = "saved" | "saving" | "failed";

export interface SaveOptions {
  /** The page is going away: let the request outlive it. */
  keepalive?: boolean;
}

export const SAVE_DELAY_MS = 500;

export class Autosave {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private queued = false;
  private enabled = false;
  /** Changes made, and how many of them the backend has acknowledged. */
  private changes = 0;
  private saved = 0;
  private failure: string | null = null;

  constructor(
    private readonly send: (options: SaveOptions) => Promise<void>,
    private readonly onStatus: () => void,
    private readonly delayMs: number = SAVE_DELAY_MS,
  ) {}

  get status(): SaveStatus {
    if (this.running) return "saving";
    return this.failure !== null ? "failed" : "saved";
  }

  /** Why the last save failed, while that failure stands. */
  get failureReason(): string | null {
    return this.failure;
  }

  /** Whether some change has not been acknowledged by the backend yet. */
  get pending(): boolean {
    return this.saved < this.changes;
  }

  /** Allows saving from now on. */
  enable(): void {
    this.enabled = true;
  }

  /** A change to the document: save it after the pause. */
  changed(): void {
    this.changes++;
    if (!this.enabled) return;
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run({});
    }, this.delayMs);
  }

  /** Saves pending changes now (a retry, or the page going away). */
  saveNow(options: SaveOptions = {}): void {
    this.clearTimer();
    void this.run(options);
  }

  /** Stops the pause without saving (the store is dropped for good). */
  dispose(): void {
    this.clearTimer();
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private async run(options: SaveOptions): Promise<void> {
    if (!this.enabled || !this.pending) return;
    if (this.running) {
      this.queued = true;
      return;
    }
    const upTo = this.changes;
    this.running = true;
    this.onStatus();
    try {
      await this.send(options);
      this.saved = Math.max(this.saved, upTo);
      this.failure = null;
    } catch (failure) {
      this.failure = failure instanceof Error ? failure.message : String(failure);
      console.error("[Workspace] Save failed:", failure);
    } finally {
      this.running = false;
    }
    if (this.queued) {
      this.queued = false;
      void this.run(options);
    }
    this.onStatus();
  }
}
