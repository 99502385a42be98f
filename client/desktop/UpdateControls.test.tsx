import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { WorkingFrame } from "../app/WorkingFrame";
import { installFakeBackend } from "../test/fakeBackend";
import { renderInFrame } from "../test/frame";
import { installFakeHost } from "../test/host";
import { UpdateControls } from "./UpdateControls";
import { UpdateContext, UpdateProvider, useUpdate, type UpdateState } from "./UpdateProvider";
import { UPDATE_CHECK_INTERVAL_MS, UpdateService, type UpdateInfo, type UpdateStatus } from "./updateService";

const RELEASE: UpdateInfo = { version: "1.5.0", date: "2025-03-01T10:00:00Z", body: "Faster charts and a calmer ticker" };

function stateOf(status: UpdateStatus, extra: Partial<UpdateState> = {}): UpdateState {
  return {
    status,
    updateInfo: status === "available" ? RELEASE : null,
    error: status === "error" ? "the package's signature does not match its contents" : null,
    checkForUpdates: vi.fn(async () => undefined),
    installUpdate: vi.fn(async () => undefined),
    applyAndRelaunch: vi.fn(async () => undefined),
    ...extra,
  };
}

describe("UpdateControls", () => {
  it.each([
    ["uptodate", "Your application is up to date", "Check again", "checkForUpdates"],
    ["available", "New Update: 1.5.0Faster charts and a calmer ticker", "Update Now", "installUpdate"],
    ["ready", "Update ready to install", "Restart", "applyAndRelaunch"],
    ["error", "Error: the package's signature does not match its contents", "Try check again", "checkForUpdates"],
    ["idle", "", "Check for updates", "checkForUpdates"],
  ] as const)("%s shows %j and its button runs %s", async (status, text, button, action) => {
    const state = stateOf(status);
    render(
      <UpdateContext.Provider value={state}>
        <UpdateControls />
      </UpdateContext.Provider>,
    );
    const box = document.querySelector(`[data-update-status="${status}"]`)!;
    expect(box.textContent).toBe(`${text}${button}`);
    await userEvent.click(screen.getByRole("button", { name: button }));
    expect(state[action]).toHaveBeenCalledTimes(1);
  });

  it("shows a spinner and no button while downloading, and a disabled button while checking", () => {
    const { rerender } = render(
      <UpdateContext.Provider value={stateOf("downloading")}>
        <UpdateControls />
      </UpdateContext.Provider>,
    );
    expect(screen.getByRole("status").textContent).toBe("Downloading update...");
    expect(document.querySelector("[data-spinner]")).not.toBeNull();
    expect(screen.queryByRole("button")).toBeNull();

    rerender(
      <UpdateContext.Provider value={stateOf("checking")}>
        <UpdateControls />
      </UpdateContext.Provider>,
    );
    expect(screen.getByRole("button", { name: "Checking..." })).toBeDisabled();
  });

  it("without the provider, useUpdate says where it belongs", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<UpdateControls />)).toThrow("useUpdate must be used within UpdateProvider");
  });
});

/** A service whose answers the test decides, recording the calls it gets. */
class ScriptedService extends UpdateService {
  check = vi.fn<() => Promise<UpdateInfo | null>>(async () => null);
  install = vi.fn<() => Promise<void>>(async () => undefined);
  relaunch = vi.fn<() => Promise<void>>(async () => undefined);
  statusAfterInstall: UpdateStatus = "ready";
  override checkForUpdates() {
    return this.check();
  }
  override async downloadAndInstall() {
    await this.install();
  }
  override applyAndRelaunch() {
    return this.relaunch();
  }
  override getStatus(): UpdateStatus {
    return this.statusAfterInstall;
  }
}

function Probe() {
  const { status, error } = useUpdate();
  return <span data-testid="probe">{`${status}${error ? `: ${error}` : ""}`}</span>;
}

function renderProvider(service: UpdateService) {
  return render(
    <UpdateProvider service={service}>
      <Probe />
      <UpdateControls />
    </UpdateProvider>,
  );
}

describe("UpdateProvider", () => {
  beforeEach(() => {
    installFakeHost();
  });

  it("checks at once and then every four hours until it goes", async () => {
    vi.useFakeTimers();
    const service = new ScriptedService();
    const { unmount } = renderProvider(service);
    await act(async () => undefined);
    expect(service.check).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("probe").textContent).toBe("uptodate");

    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1));
    expect(service.check).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(service.check).toHaveBeenCalledTimes(2);
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS));
    expect(service.check).toHaveBeenCalledTimes(3);

    unmount();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS * 2);
    expect(service.check).toHaveBeenCalledTimes(3);
  });

  it("a failed check shows the error box, and trying again can succeed", async () => {
    const service = new ScriptedService();
    service.check.mockRejectedValueOnce(new Error("HTTP 404 from update endpoint")).mockResolvedValueOnce(RELEASE);
    renderProvider(service);

    expect(await screen.findByText("Error: HTTP 404 from update endpoint")).toBeInTheDocument();
    expect(screen.queryByText("Your application is up to date")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Try check again" }));
    expect(await screen.findByText("1.5.0")).toBeInTheDocument();
    expect(screen.getByTestId("probe").textContent).toBe("available");
  });

  it("a release offered and installed leads to Restart", async () => {
    const service = new ScriptedService();
    service.check.mockResolvedValue(RELEASE);
    let finish!: () => void;
    service.install.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    renderProvider(service);

    await userEvent.click(await screen.findByRole("button", { name: "Update Now" }));
    expect(screen.getByRole("status").textContent).toBe("Downloading update...");
    await act(async () => finish());
    expect(screen.getByText("Update ready to install")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Restart" }));
    expect(service.relaunch).toHaveBeenCalledTimes(1);
  });

  it("an install that had nothing to install shows the service's state, not ready", async () => {
    const service = new ScriptedService();
    service.check.mockResolvedValue(RELEASE);
    // A later check found nothing newer: the service no longer holds an offer and installs nothing.
    service.statusAfterInstall = "uptodate";
    renderProvider(service);

    await userEvent.click(await screen.findByRole("button", { name: "Update Now" }));
    expect(await screen.findByText("Your application is up to date")).toBeInTheDocument();
    expect(screen.queryByText("Update ready to install")).toBeNull();
  });

  it("in a plain browser checks only when asked", async () => {
    delete window.__ORVANTIDE_HOST__;
    vi.useFakeTimers();
    const service = new ScriptedService();
    renderProvider(service);
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS));
    expect(service.check).not.toHaveBeenCalled();
    expect(screen.getByTestId("probe").textContent).toBe("idle");
    await act(async () => screen.getByRole("button", { name: "Check for updates" }).click());
    expect(service.check).toHaveBeenCalledTimes(1);
  });

  it("a failed install shows its error", async () => {
    const service = new ScriptedService();
    service.check.mockResolvedValue(RELEASE);
    service.install.mockRejectedValue(new Error("the package was signed with another key"));
    renderProvider(service);

    await userEvent.click(await screen.findByRole("button", { name: "Update Now" }));
    expect(await screen.findByText("Error: the package was signed with another key")).toBeInTheDocument();
  });
});

describe("the sidebar's Settings entry", () => {
  it.each([
    ["available", true],
    ["ready", true],
    ["downloading", false],
    ["error", false],
  ] as const)("with the update status %s carries the dot: %s", async (status, dot) => {
    installFakeBackend();
    renderInFrame(<WorkingFrame />, { path: "/dashboard", update: stateOf(status) });
    const settings = await screen.findByRole("link", { name: "Settings" });
    expect(settings.querySelector("[data-update-dot]") !== null).toBe(dot);
  });
});
