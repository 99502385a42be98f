// The client's side of the host's updater: thin wrappers over the updater events of the script
// interface. The host fetches its own release manifest, verifies the package's signature and
// installs it; these functions only ask and listen.
import { emit, hostPlatform, listen, relaunch as hostRelaunch, type Unlisten } from "./host";

/** The updater's event names on the host's event channel. */
export const UPDATER_EVENTS = {
  /** client to host, no payload: check the release endpoint */
  check: "updater://check",
  /** host to client: {version, date, body} of a newer release */
  available: "updater://update-available",
  /** client to host, no payload: install the release last offered */
  install: "updater://install",
  /** host to client: {status, error?} */
  status: "updater://status",
  /** host to client: {chunkLength, contentLength} */
  progress: "updater://download-progress",
} as const;

export type UpdaterStatusName = "PENDING" | "DOWNLOADED" | "DONE" | "UPTODATE" | "ERROR";

export interface UpdaterStatus {
  status: UpdaterStatusName;
  /** Present when the step failed. */
  error?: string;
}

/** What the host offers: the release manifest's version, publication date and notes. */
export interface UpdateManifest {
  version: string;
  date: string;
  body: string;
}

export type UpdateCheckResult = { shouldUpdate: true; manifest: UpdateManifest } | { shouldUpdate: false };

function asStatus(payload: unknown): UpdaterStatus | null {
  if (payload === null || typeof payload !== "object") return null;
  const { status, error } = payload as Record<string, unknown>;
  if (typeof status !== "string") return null;
  return typeof error === "string" ? { status: status as UpdaterStatusName, error } : { status: status as UpdaterStatusName };
}

function asManifest(payload: unknown): UpdateManifest {
  const fields = payload !== null && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return { version: text(fields.version), date: text(fields.date), body: text(fields.body) };
}

/**
 * Listens to the given events, then emits `request`; `settle` is told every payload until it
 * answers. Every listener is removed with the answer, or when listening or the request fails.
 */
function ask<T>(request: string, events: string[], settle: (event: string, payload: unknown, done: (answer: () => T) => void) => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const unlistens: Unlisten[] = [];
    let finished = false;
    const finish = (answer: () => T) => {
      if (finished) return;
      finished = true;
      for (const unlisten of unlistens) unlisten();
      try {
        resolve(answer());
      } catch (failure) {
        reject(failure);
      }
    };
    void (async () => {
      try {
        for (const event of events) {
          const unlisten = await listen(event, (payload) => settle(event, payload, finish));
          if (finished) unlisten();
          else unlistens.push(unlisten);
        }
        if (!finished) await emit(request);
      } catch (failure) {
        finish(() => {
          throw failure;
        });
      }
    })();
  });
}

/**
 * Asks the host to check for a release. Resolves with the offer when the host has a newer one, with
 * `shouldUpdate` false when it says the program is up to date; rejects with the host's error text.
 */
export function checkUpdate(): Promise<UpdateCheckResult> {
  return ask<UpdateCheckResult>(UPDATER_EVENTS.check, [UPDATER_EVENTS.available, UPDATER_EVENTS.status], (event, payload, done) => {
    if (event === UPDATER_EVENTS.available) {
      done(() => ({ shouldUpdate: true, manifest: asManifest(payload) }));
      return;
    }
    const status = asStatus(payload);
    if (status?.error !== undefined) {
      const message = status.error;
      done(() => {
        throw new Error(message);
      });
    } else if (status?.status === "UPTODATE") {
      done(() => ({ shouldUpdate: false }));
    }
  });
}

/**
 * Asks the host to install the release it last offered. Resolves on status "DONE"; rejects with the
 * error text of a failed step. On Windows and Linux the host restarts the program once the new
 * version is in place, so "DONE" may never arrive.
 */
export function installUpdate(): Promise<void> {
  return ask<void>(UPDATER_EVENTS.install, [UPDATER_EVENTS.status], (_event, payload, done) => {
    const status = asStatus(payload);
    if (status?.error !== undefined) {
      const message = status.error;
      done(() => {
        throw new Error(message);
      });
    } else if (status?.status === "DONE") {
      done(() => undefined);
    }
  });
}

/** Registers a handler for the updater's status payloads; resolves to the function that removes it. */
export function onUpdaterEvent(handler: (status: UpdaterStatus) => void): Promise<Unlisten> {
  return listen(UPDATER_EVENTS.status, (payload) => {
    const status = asStatus(payload);
    if (status) handler(status);
  });
}

/** Asks the host to start the program afresh. */
export function relaunch(): Promise<void> {
  return hostRelaunch();
}

/** The host's operating system ("linux", "win32", ...) and architecture ("x86_64", "x86", ...), or null in a browser. */
export function platform(): string | null {
  return hostPlatform()?.platform ?? null;
}

export function arch(): string | null {
  return hostPlatform()?.arch ?? null;
}
