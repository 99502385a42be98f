// How an analysis request runs, without React: a time limit that always ends it (even when the
// request itself ignores its abort signal), and the failures whose text is meant for the user.

/**
 * No analysis may hold the generation lock longer than this: the lock keeps the user on the page,
 * so a request that stalls would otherwise freeze the whole window until it is quit from the tray.
 */
export const ANALYSIS_TIMEOUT_MS = 60_000;

export const TIMEOUT_TEXT = "Request timed out. Please try again.";

/** A failure whose message is shown to the user as it stands. */
export class ToolFailure extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ToolFailure";
  }
}

/** The time limit of a request passed. */
export class ToolTimeout extends Error {
  constructor() {
    super(TIMEOUT_TEXT);
    this.name = "ToolTimeout";
  }
}

/** The user started over (Reset) or left the page while the request ran; its outcome is dropped. */
export class RunAbandoned extends Error {
  constructor() {
    super("The request was abandoned");
    this.name = "RunAbandoned";
  }
}

/**
 * Runs `task` with the signal of `controller`, which aborts with a `ToolTimeout` after `timeoutMs`.
 * Settles as soon as the signal aborts, with its reason, whether or not the task listens to it.
 */
export function runWithTimeout<T>(
  task: (signal: AbortSignal) => Promise<T>,
  timeoutMs: number,
  controller: AbortController = new AbortController(),
): Promise<T> {
  const { signal } = controller;
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => controller.abort(new ToolTimeout()), timeoutMs);
    const onAbort = () => reject(signal.reason);
    signal.addEventListener("abort", onAbort, { once: true });
    Promise.resolve()
      .then(() => task(signal))
      .then(resolve, reject)
      .finally(() => {
        clearTimeout(timer);
        signal.removeEventListener("abort", onAbort);
      });
  });
}

/** The text a failure shows: its own message, else `fallback`. */
export function failureText(failure: unknown, fallback = "Something went wrong. Please try again."): string {
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return fallback;
}

/** The message of a failure this module names (a `ToolFailure`, the time limit), else `fallback`. */
export function knownFailureText(failure: unknown, fallback: string): string {
  return failure instanceof ToolFailure || failure instanceof ToolTimeout ? failure.message : fallback;
}
