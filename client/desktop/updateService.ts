// The update service: before the host's updater is asked, the client fetches and checks the release
// manifest for its own target itself (with a timeout, retries and back-off), so that an update is
// offered only when the release server answers for this target too. Then the host checks, installs
// and relaunches.
import { appLogger } from "../services/appLogger";
import { UPDATE_ENDPOINT } from "../services/config";
import { createRequestId } from "../services/requestId";
import { isInHost } from "./host";
import * as updater from "./updater";

export const UPDATE_SCOPE = "UpdateService";
export const UPDATE_TIMEOUT_MS = 8000;
export const UPDATE_RETRIES = 3;
export const UPDATE_BACKOFF_BASE_MS = 300;
/** How often the update provider checks again. */
export const UPDATE_CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000;
/** Response bodies are logged cut to this many characters. */
export const RESPONSE_LOG_LIMIT = 500;

export type UpdateStatus = "idle" | "checking" | "available" | "uptodate" | "downloading" | "ready" | "error";

export interface UpdateInfo {
  version: string;
  date: string;
  body: string;
}

/** The release manifest's target name for a platform and architecture, as the release server files them. */
export function resolveTarget(platform: string, arch: string): string {
  if (platform === "win32") return arch === "x86" ? "windows-i686" : "windows-x86_64";
  if (platform === "darwin") return arch === "aarch64" ? "darwin-aarch64" : "darwin-x86_64";
  if (platform === "linux") return arch === "x86" ? "linux-i686" : "linux-x86_64";
  return `${platform}-${arch}`;
}

const filledText = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

/** True for a manifest with a version, a publication date and a package URL and signature for `target`. */
export function isValidRemoteManifest(value: unknown, target: string): boolean {
  if (value === null || typeof value !== "object") return false;
  const manifest = value as Record<string, unknown>;
  if (!filledText(manifest.version) || !filledText(manifest.pub_date)) return false;
  const platforms = manifest.platforms;
  if (platforms === null || typeof platforms !== "object") return false;
  if (!Object.prototype.hasOwnProperty.call(platforms, target)) return false;
  const entry = (platforms as Record<string, unknown>)[target];
  if (entry === null || typeof entry !== "object") return false;
  const { url, signature } = entry as Record<string, unknown>;
  return filledText(url) && filledText(signature);
}

export interface ManifestFetchOptions {
  /** The release endpoint; the build setting by default. */
  endpoint?: string;
  /** Platform and architecture; the host's by default. */
  platform?: string;
  arch?: string;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Fetches "{endpoint}/{target}/latest.json" up to three times (8 s each, covering the request and
 * the body; 300 ms, then 600 ms between tries) and resolves with the first manifest that passes
 * `isValidRemoteManifest`. Rejects with the last failure's text.
 */
export async function fetchManifestWithRetry(requestId: string, options: ManifestFetchOptions = {}): Promise<Record<string, unknown>> {
  const endpoint = options.endpoint ?? UPDATE_ENDPOINT;
  const target = resolveTarget(options.platform ?? updater.platform() ?? "unknown", options.arch ?? updater.arch() ?? "unknown");
  const url = `${endpoint}/${target}/latest.json`;
  let remembered: string | null = null;

  for (let attempt = 1; attempt <= UPDATE_RETRIES; attempt++) {
    const base = { requestId, endpoint: url, target, attempt };
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, UPDATE_TIMEOUT_MS);
    try {
      const response = await fetch(url, { method: "GET", headers: { Accept: "application/json" }, signal: controller.signal });
      const text = await response.text();
      const http = { ...base, statusCode: response.status, responseBody: text.slice(0, RESPONSE_LOG_LIMIT) };
      if (!response.ok) {
        remembered = `HTTP ${response.status} from update endpoint`;
        appLogger.error(UPDATE_SCOPE, "Update manifest request failed", http);
      } else {
        let parsed: unknown;
        let isJson = true;
        try {
          parsed = JSON.parse(text);
        } catch {
          isJson = false;
        }
        if (!isJson) {
          remembered = "Invalid JSON returned by update endpoint";
          appLogger.error(UPDATE_SCOPE, "Update manifest is not valid JSON", http);
        } else if (isValidRemoteManifest(parsed, target)) {
          appLogger.info(UPDATE_SCOPE, "Update manifest validated", http);
          clearTimeout(timer);
          return parsed as Record<string, unknown>;
        } else if (parsed !== null) {
          // A body of "null" is no answer at all: nothing is remembered for it.
          remembered = `Update JSON missing required keys for target ${target}`;
          appLogger.error(UPDATE_SCOPE, "Update manifest missing required keys", http);
        }
      }
    } catch (failure) {
      const reason = timedOut ? "Update manifest request timed out" : failure instanceof Error ? failure.message : String(failure);
      remembered = reason;
      appLogger.error(UPDATE_SCOPE, "Update manifest network failure", { ...base, timeoutMs: UPDATE_TIMEOUT_MS, reason });
    }
    clearTimeout(timer);
    if (attempt < UPDATE_RETRIES) await wait(UPDATE_BACKOFF_BASE_MS * 2 ** (attempt - 1));
  }
  throw new Error(remembered ?? "Could not fetch a valid release JSON from the remote");
}

const messageOf = (failure: unknown, fallback: string) =>
  failure instanceof Error && failure.message !== "" ? failure.message : typeof failure === "string" && failure !== "" ? failure : fallback;

/** The state of the update flow for the page's life: check, download and install, relaunch. */
export class UpdateService {
  private status: UpdateStatus = "idle";
  private info: UpdateInfo | null = null;
  private error: string | null = null;

  getStatus(): UpdateStatus {
    return this.status;
  }
  getInfo(): UpdateInfo | null {
    return this.info;
  }
  getError(): string | null {
    return this.error;
  }

  /**
   * Checks the release server, then the host. Resolves with the offered release, or null when the
   * program is up to date. A failed check sets "error" and rejects with its text.
   */
  async checkForUpdates(): Promise<UpdateInfo | null> {
    const requestId = createRequestId("update-check");
    this.status = "checking";
    this.error = null;
    try {
      if (!isInHost()) throw new Error("Updates are only available in the desktop application");
      await fetchManifestWithRetry(requestId);
      const answer = await updater.checkUpdate();
      if (answer.shouldUpdate) {
        const { version, date, body } = answer.manifest;
        this.info = { version, date, body };
        this.status = "available";
        appLogger.info(UPDATE_SCOPE, "Update available", { requestId, version, date });
        return this.info;
      }
      this.status = "uptodate";
      appLogger.info(UPDATE_SCOPE, "No update available", { requestId });
      return null;
    } catch (failure) {
      // A failed check is an error, not "up to date": the user sees why and can try again.
      const reason = messageOf(failure, "Failed to check for updates");
      this.status = "error";
      this.info = null;
      this.error = reason;
      appLogger.error(UPDATE_SCOPE, "Check failed", { requestId, reason });
      throw new Error(reason);
    }
  }

  /** Downloads and installs the offered release; does nothing unless one is offered. */
  async downloadAndInstall(): Promise<void> {
    if (this.status !== "available") return;
    this.status = "downloading";
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await updater.onUpdaterEvent((event) => {
        if (event.error !== undefined) {
          this.status = "error";
          this.error = event.error;
        } else if (event.status === "PENDING") {
          this.status = "ready";
        }
      });
      await updater.installUpdate();
      this.status = "ready";
    } catch (failure) {
      const reason = messageOf(failure, "Failed to download update");
      this.status = "error";
      this.error = reason;
      appLogger.error(UPDATE_SCOPE, "Installation failed", { reason });
      throw failure instanceof Error ? failure : new Error(reason);
    } finally {
      unlisten?.();
    }
  }

  /** Starts the program afresh; when the host cannot, the page reloads (the running version stays). */
  async applyAndRelaunch(): Promise<void> {
    try {
      await updater.relaunch();
    } catch (failure) {
      appLogger.error(UPDATE_SCOPE, "Relaunch failed, using reload fallback", { reason: messageOf(failure, "relaunch failed") });
      window.location.reload();
    }
  }
}

export const updateService = new UpdateService();
