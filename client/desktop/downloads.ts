// Where a download went. Inside the desktop host a download is saved straight into the user's
// download folder (under a free name: "name (1).xlsx" when "name.xlsx" exists), and the host tells
// the page with the event "download-finished" {name, path} or "download-failed" {name, error},
// where `name` is the file name the page suggested. In a browser the browser decides; there is no
// event and the outcome is not known.
import { isInHost, listen, type Unlisten } from "./host";

export const DOWNLOAD_FINISHED_EVENT = "download-finished";
export const DOWNLOAD_FAILED_EVENT = "download-failed";

export type DownloadOutcome =
  | { kind: "saved"; path: string }
  | { kind: "failed"; reason: string }
  /** Outside the host, or the host said nothing in time. */
  | { kind: "unknown" };

interface FinishedPayload {
  name?: unknown;
  path?: unknown;
  error?: unknown;
}

/**
 * Waits for the host's word on the download of `fileName`. Call it before starting the download
 * and await the result after; it settles as "unknown" outside the host or after `timeoutMs`.
 */
export function watchDownload(fileName: string, timeoutMs = 30_000): Promise<DownloadOutcome> {
  if (!isInHost()) return Promise.resolve({ kind: "unknown" });
  return new Promise((resolve) => {
    const unlisteners: Promise<Unlisten | null>[] = [];
    let settled = false;
    const settle = (outcome: DownloadOutcome) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      for (const pending of unlisteners) void pending.then((unlisten) => unlisten?.());
      resolve(outcome);
    };
    const timer = setTimeout(() => settle({ kind: "unknown" }), timeoutMs);
    const mine = (payload: FinishedPayload) => payload?.name === fileName;
    const subscribe = (event: string, handler: (payload: FinishedPayload) => void) =>
      listen<FinishedPayload>(event, handler).catch((failure) => {
        console.warn("[Downloads] could not listen to the host:", failure);
        return null;
      });
    unlisteners.push(
      subscribe(DOWNLOAD_FINISHED_EVENT, (payload) => {
        if (mine(payload) && typeof payload.path === "string") settle({ kind: "saved", path: payload.path });
      }),
      subscribe(DOWNLOAD_FAILED_EVENT, (payload) => {
        if (mine(payload)) settle({ kind: "failed", reason: typeof payload.error === "string" ? payload.error : "The download failed." });
      }),
    );
  });
}
