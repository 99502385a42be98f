import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { installFakeHost } from "../test/host";
import {
  fetchManifestWithRetry,
  isValidRemoteManifest,
  resolveTarget,
  UpdateService,
  UPDATE_SCOPE,
  UPDATE_TIMEOUT_MS,
} from "./updateService";
import { UPDATER_EVENTS } from "./updater";

const ENDPOINT = "https://releases.example.com/update";
const MANIFEST_PATH = "/update/linux-x86_64/latest.json";

const manifest = (platforms: Record<string, unknown> = { "linux-x86_64": { url: "https://releases.example.com/p", signature: "c2ln" } }) => ({
  version: "1.5.0",
  pub_date: "2025-03-01T10:00:00Z",
  notes: "Faster charts",
  platforms,
});

/** The console records the service logged, as {level, message, meta}. */
function captureLog() {
  const records: { level: string; message: string; meta: Record<string, unknown> }[] = [];
  for (const level of ["info", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((record: { scope: string; message: string; meta: Record<string, unknown> }) => {
      if (record.scope === UPDATE_SCOPE) records.push({ level, message: record.message, meta: record.meta });
    });
  }
  return records;
}

describe("resolveTarget", () => {
  it.each([
    ["win32", "x86_64", "windows-x86_64"],
    ["win32", "x86", "windows-i686"],
    ["win32", "aarch64", "windows-x86_64"],
    ["darwin", "aarch64", "darwin-aarch64"],
    ["darwin", "x86_64", "darwin-x86_64"],
    ["linux", "x86", "linux-i686"],
    ["linux", "x86_64", "linux-x86_64"],
    ["linux", "aarch64", "linux-x86_64"],
    ["freebsd", "x86_64", "freebsd-x86_64"],
  ])("%s on %s is %s", (platform, arch, target) => {
    expect(resolveTarget(platform, arch)).toBe(target);
  });
});

describe("isValidRemoteManifest", () => {
  const entry = { url: "https://releases.example.com/p", signature: "c2ln" };
  it.each([
    ["a complete manifest", manifest(), true],
    ["null", null, false],
    ["an array", [], false],
    ["a text", "1.5.0", false],
    ["no version", { ...manifest(), version: undefined }, false],
    ["a blank version", { ...manifest(), version: "  " }, false],
    ["a numeric version", { ...manifest(), version: 150 }, false],
    ["a blank publication date", { ...manifest(), pub_date: "" }, false],
    ["no platforms", { ...manifest(), platforms: undefined }, false],
    ["another target only", manifest({ "windows-x86_64": entry }), false],
    ["an inherited target name", manifest(Object.create({ "linux-x86_64": entry })), false],
    ["an empty signature", manifest({ "linux-x86_64": { ...entry, signature: "" } }), false],
    ["a blank url", manifest({ "linux-x86_64": { ...entry, url: " " } }), false],
    ["a target that is not an object", manifest({ "linux-x86_64": "https://releases.example.com/p" }), false],
  ])("%s: %s", (_name, value, valid) => {
    expect(isValidRemoteManifest(value, "linux-x86_64")).toBe(valid);
  });
});

describe("fetchManifestWithRetry", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  const options = { endpoint: ENDPOINT, platform: "linux", arch: "x86_64" };

  /** Runs the fetch to its end under fake timers, noting when each request was made. */
  async function runFetch(backend: ReturnType<typeof installFakeBackend>) {
    const times: number[] = [];
    const start = Date.now();
    const original = backend.fetchMock.getMockImplementation()!;
    backend.fetchMock.mockImplementation(async (...args) => {
      times.push(Date.now() - start);
      return original(...args);
    });
    const outcome = fetchManifestWithRetry("update-check-1", options).then(
      (value) => ({ ok: true as const, value }),
      (error: Error) => ({ ok: false as const, error: error.message }),
    );
    await vi.runAllTimersAsync();
    return { ...(await outcome), times };
  }

  it("asks three times with pauses of 300 and 600 ms, logging each failed answer", async () => {
    const log = captureLog();
    const backend = installFakeBackend({ [MANIFEST_PATH]: { status: 404, text: "no release here" } });
    const result = await runFetch(backend);

    expect(result).toMatchObject({ ok: false, error: "HTTP 404 from update endpoint" });
    expect(result.times).toEqual([0, 300, 900]);
    expect(backend.requests.map((r) => [r.url, r.headers.get("accept")])).toEqual(
      Array(3).fill([`${ENDPOINT}/linux-x86_64/latest.json`, "application/json"]),
    );
    expect(log).toEqual(
      [1, 2, 3].map((attempt) => ({
        level: "error",
        message: "Update manifest request failed",
        meta: {
          requestId: "update-check-1",
          endpoint: `${ENDPOINT}/linux-x86_64/latest.json`,
          target: "linux-x86_64",
          attempt,
          statusCode: 404,
          responseBody: "no release here",
        },
      })),
    );
  });

  it("stops at the first valid manifest and logs it as validated", async () => {
    const log = captureLog();
    let calls = 0;
    const backend = installFakeBackend({ [MANIFEST_PATH]: () => (++calls === 1 ? { status: 503, text: "busy" } : { json: manifest() }) });
    const result = await runFetch(backend);
    expect(result).toMatchObject({ ok: true, value: manifest() });
    expect(result.times).toEqual([0, 300]);
    expect(log.map((r) => [r.level, r.message, r.meta.attempt])).toEqual([
      ["error", "Update manifest request failed", 1],
      ["info", "Update manifest validated", 2],
    ]);
  });

  it.each([
    ["the entry for the target is missing", { json: manifest({ "windows-x86_64": { url: "u", signature: "s" } }) }, "Update JSON missing required keys for target linux-x86_64", "Update manifest missing required keys"],
    ["the signature is empty", { json: manifest({ "linux-x86_64": { url: "u", signature: "" } }) }, "Update JSON missing required keys for target linux-x86_64", "Update manifest missing required keys"],
    ["the body is not JSON", { text: "<html>maintenance</html>" }, "Invalid JSON returned by update endpoint", "Update manifest is not valid JSON"],
    ["the body is null", { text: "null" }, "Could not fetch a valid release JSON from the remote", null],
    ["the network fails", { networkError: true as const }, "Failed to fetch", "Update manifest network failure"],
  ])("fails when %s", async (_name, answer, error, logged) => {
    const log = captureLog();
    const backend = installFakeBackend({ [MANIFEST_PATH]: answer });
    const result = await runFetch(backend);
    expect(result).toMatchObject({ ok: false, error });
    expect(backend.requests).toHaveLength(3);
    expect(log.map((r) => r.message)).toEqual(logged ? [logged, logged, logged] : []);
  });

  it("gives up on an answer after 8 seconds, the body's reading included", async () => {
    const log = captureLog();
    const backend = installFakeBackend();
    // Headers arrive at once; the body never does, until the request is aborted.
    backend.fetchMock.mockImplementation(async (_input, init: RequestInit = {}) => {
      const body = new ReadableStream({
        start(controller) {
          init.signal?.addEventListener("abort", () => controller.error(new DOMException("aborted", "AbortError")));
        },
      });
      return new Response(body, { status: 200 });
    });
    const outcome = fetchManifestWithRetry("update-check-2", options).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(UPDATE_TIMEOUT_MS - 1);
    expect(log).toEqual([]);
    await vi.runAllTimersAsync();
    expect(await outcome).toBe("Update manifest request timed out");
    expect(log.map((r) => [r.message, r.meta.attempt, r.meta.timeoutMs, r.meta.reason])).toEqual(
      [1, 2, 3].map((attempt) => ["Update manifest network failure", attempt, 8000, "Update manifest request timed out"]),
    );
  });
});

/**
 * A host whose updater answers the check and install requests as told: `offer` (a release) or
 * "UPTODATE" or an error text; `install` is the list of status payloads sent on an install request.
 */
function installUpdatingHost({ check, install = [] }: { check: { offer: object } | "UPTODATE" | { error: string }; install?: object[] }) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const send = (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload));
  const host = installFakeHost({
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    }),
    emit: vi.fn(async (event: string) => {
      queueMicrotask(() => {
        if (event === UPDATER_EVENTS.check) {
          if (check === "UPTODATE") send(UPDATER_EVENTS.status, { status: "UPTODATE" });
          else if ("offer" in check) send(UPDATER_EVENTS.available, check.offer);
          else send(UPDATER_EVENTS.status, { status: "ERROR", error: check.error });
        } else if (event === UPDATER_EVENTS.install) {
          for (const payload of install) send(UPDATER_EVENTS.status, payload);
        }
      });
    }),
  });
  const listening = () => [...handlers.values()].reduce((n, set) => n + set.size, 0);
  return { host, listening };
}

describe("UpdateService", () => {
  beforeEach(() => {
    captureLog();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const offer = { version: "1.5.0", date: "2025-03-01T10:00:00Z", body: "Faster charts" };

  it("offers a release that both the release server and the host know, and installs it", async () => {
    const { host, listening } = installUpdatingHost({ check: { offer }, install: [{ status: "PENDING" }, { status: "DOWNLOADED" }, { status: "DONE" }] });
    installFakeBackend({ "/update/linux-x86_64/latest.json": { json: manifest() } });
    const service = new UpdateService();

    await expect(service.checkForUpdates()).resolves.toEqual(offer);
    expect([service.getStatus(), service.getInfo(), service.getError()]).toEqual(["available", offer, null]);
    expect(listening()).toBe(0);

    await service.downloadAndInstall();
    expect(service.getStatus()).toBe("ready");
    expect(vi.mocked(host.emit).mock.calls.map((c) => c[0])).toEqual([UPDATER_EVENTS.check, UPDATER_EVENTS.install]);
    expect(listening()).toBe(0);
  });

  it("is up to date when the host has nothing newer", async () => {
    installUpdatingHost({ check: "UPTODATE" });
    installFakeBackend({ "/update/linux-x86_64/latest.json": { json: manifest() } });
    const service = new UpdateService();
    await expect(service.checkForUpdates()).resolves.toBeNull();
    expect(service.getStatus()).toBe("uptodate");
  });

  it.each([
    ["the host refuses the check", { error: "the release manifest could not be fetched: HTTP 404" }, { json: manifest() }, "the release manifest could not be fetched: HTTP 404"],
    ["the release server has no manifest for this target", { offer }, { status: 404, text: "" }, "HTTP 404 from update endpoint"],
  ] as const)("a failed check is an error, not up to date, when %s", async (_name, check, answer, error) => {
    vi.useFakeTimers();
    const { host, listening } = installUpdatingHost({ check });
    installFakeBackend({ "/update/linux-x86_64/latest.json": answer });
    const service = new UpdateService();
    const outcome = service.checkForUpdates().catch((e: Error) => e.message);
    await vi.runAllTimersAsync();
    expect(await outcome).toBe(error);
    expect([service.getStatus(), service.getInfo(), service.getError()]).toEqual(["error", null, error]);
    expect(listening()).toBe(0);
    // The host is asked only once the release server has answered for this target.
    if ("status" in answer) expect(host.emit).not.toHaveBeenCalled();
  });

  it("outside the desktop host a check fails at once without asking anyone", async () => {
    const backend = installFakeBackend();
    const service = new UpdateService();
    await expect(service.checkForUpdates()).rejects.toThrow("Updates are only available in the desktop application");
    expect(service.getStatus()).toBe("error");
    expect(backend.requests).toEqual([]);
  });

  it("an install refused by the host is an error with the host's text", async () => {
    installUpdatingHost({ check: { offer }, install: [{ status: "PENDING" }, { status: "ERROR", error: "the package's signature does not match its contents" }] });
    installFakeBackend({ "/update/linux-x86_64/latest.json": { json: manifest() } });
    const service = new UpdateService();
    await service.checkForUpdates();
    await expect(service.downloadAndInstall()).rejects.toThrow("the package's signature does not match its contents");
    expect([service.getStatus(), service.getError()]).toEqual(["error", "the package's signature does not match its contents"]);
  });

  it("installs nothing unless a release is offered", async () => {
    const { host } = installUpdatingHost({ check: "UPTODATE" });
    installFakeBackend({ "/update/linux-x86_64/latest.json": { json: manifest() } });
    const service = new UpdateService();
    await service.downloadAndInstall();
    await service.checkForUpdates();
    await service.downloadAndInstall();
    expect(service.getStatus()).toBe("uptodate");
    expect(vi.mocked(host.emit).mock.calls.map((c) => c[0])).toEqual([UPDATER_EVENTS.check]);
  });

  it("reloads the page when the host cannot relaunch", async () => {
    const reload = vi.fn();
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, reload });
    installFakeHost({ relaunch: vi.fn(async () => Promise.reject("relaunch failed: Permission denied")) });
    await new UpdateService().applyAndRelaunch();
    expect(reload).toHaveBeenCalledTimes(1);

    const host = installFakeHost();
    await new UpdateService().applyAndRelaunch();
    expect(host.relaunch).toHaveBeenCalledTimes(1);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
