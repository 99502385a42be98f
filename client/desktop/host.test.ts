import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/host";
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
    ["https://example.org/a", true],
    ["http://127.0.0.1:8787/api/auth/desktop/initiate?manual=1", true],
    ["mailto:support@example.org", true],
    ["tel:5551234", true],
    ["javascript:alert(document.cookie)", false],
    ["data:text/html,<script>alert(1)</script>", false],
    ["JavaScript:alert(1)", false],
    ["https://", false],
    ["tel:+15551234", false],
    ["/dashboard", false],
  ])("openUrl(%j) opens a tab: %s (the host's allow-list)", async (url, allowed) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const result = openUrl(url);
    if (allowed) {
      await expect(result).resolves.toBeUndefined();
      expect(open).toHaveBeenCalledWith(url, "_blank", "noopener");
    } else {
      await expect(result).rejects.toThrow(`not allowed to open url ${url}`);
      expect(open).not.toHaveBeenCalled();
    }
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
    const marker = installFakeHost({ invoke: vi.fn(async () => "orvantide://auth?token=a") });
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
    installFakeHost({ invoke: vi.fn(() => Promise.reject("command foo not found")) });
    const failure = await invoke("foo").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostError);
    expect((failure as Error).message).toBe("command foo not found");
  });
});
