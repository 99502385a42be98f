import { describe, expect, it, vi } from "vitest";
import { fakeHostMarker as fakeMarker } from "../test/host";
import { emit, HostError, hostWindow, invoke, isInHost, listen, openUrl, relaunch } from "./host";

describe("outside the desktop host", () => {
  it("window operations do nothing and URLs open in a new tab without opener", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    expect(isInHost()).toBe(false);
    await expect(hostWindow.minimize()).resolves.toBeUndefined();
    await expect(hostWindow.startDragging()).resolves.toBeUndefined();
    await openUrl("https://example.org/a");
    expect(open).toHaveBeenCalledWith("https://example.org/a", "_blank", "noopener");
  });

  it.each([
    ["invoke", () => invoke("consume_initial_deep_link")],
    ["listen", () => listen("deep-link", () => undefined)],
    ["emit", () => emit("x")],
    ["relaunch", () => relaunch()],
  ])("%s rejects with a HostError", async (_name, operation) => {
    await expect(operation()).rejects.toBeInstanceOf(HostError);
  });
});

describe("inside the desktop host", () => {
  it("passes commands, events and window operations to the marker", async () => {
    const marker = fakeMarker({ invoke: vi.fn(async () => "orvantide://auth?token=a") });
    window.__ORVANTIDE_HOST__ = marker;
    const open = vi.spyOn(window, "open");

    expect(isInHost()).toBe(true);
    await expect(invoke("consume_initial_deep_link")).resolves.toBe("orvantide://auth?token=a");
    expect(marker.invoke).toHaveBeenCalledWith("consume_initial_deep_link", undefined);

    const handler = vi.fn();
    await listen("deep-link", handler);
    const registered = vi.mocked(marker.listen).mock.calls[0][1];
    registered("orvantide://auth?token=b");
    expect(handler).toHaveBeenCalledWith("orvantide://auth?token=b");

    await hostWindow.toggleMaximize();
    expect(marker.window.toggleMaximize).toHaveBeenCalledTimes(1);
    await openUrl("https://example.org");
    expect(marker.openUrl).toHaveBeenCalledWith("https://example.org");
    expect(open).not.toHaveBeenCalled();
  });

  it("turns the host's plain-text rejection into an Error with that text", async () => {
    window.__ORVANTIDE_HOST__ = fakeMarker({
      invoke: vi.fn(() => Promise.reject("command foo not found")),
    });
    const failure = await invoke("foo").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostError);
    expect((failure as Error).message).toBe("command foo not found");
  });
});
