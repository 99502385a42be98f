import { vi } from "vitest";
import type { HostMarker } from "../desktop/host";

/**
 * A marker object like the one the desktop host's page script defines: every operation a mock that
 * succeeds (commands answer null), unless `overrides` replaces it.
 */
export function fakeHostMarker(overrides: Partial<HostMarker> = {}): HostMarker {
  return {
    invoke: vi.fn(async () => null),
    listen: vi.fn(async () => () => undefined),
    emit: vi.fn(async () => undefined),
    window: {
      minimize: vi.fn(async () => undefined),
      toggleMaximize: vi.fn(async () => undefined),
      hide: vi.fn(async () => undefined),
      startDragging: vi.fn(async () => undefined),
    },
    openUrl: vi.fn(async () => undefined),
    relaunch: vi.fn(async () => undefined),
    platform: "linux",
    arch: "x86_64",
    ...overrides,
  };
}

/** Runs the page as if inside the desktop host for this test (the set-up removes the marker after each test). */
export function installFakeHost(overrides: Partial<HostMarker> = {}): HostMarker {
  const marker = fakeHostMarker(overrides);
  window.__ORVANTIDE_HOST__ = marker;
  return marker;
}
