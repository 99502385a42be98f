import { describe, expect, it } from "vitest";
import { signalState, signalTooltip } from "./signalState";

const NOW = 1_700_000_000_000;

describe("market data signal", () => {
  it.each([
    ["offline wins over everything", false, false, NOW - 1000, 0, null, "Offline"],
    ["offline while initialising", false, true, null, 0, null, "Offline"],
    ["initialising", true, true, NOW - 1000, 1, null, "Initializing..."],
    ["no update yet", true, false, null, 1, null, "Delayed / Reconnecting"],
    ["just updated", true, false, NOW, 3, 0, "Live (0s ago)"],
    ["stamped 2 s after now (the clock ticks later than the update)", true, false, NOW + 2_000, 3, 0, "Live (0s ago)"],
    ["14.4 s ago", true, false, NOW - 14_400, 3, 14_400, "Live (14s ago)"],
    ["14.5 s ago rounds up", true, false, NOW - 14_500, 3, 14_500, "Live (15s ago)"],
    ["exactly 15 s ago", true, false, NOW - 15_000, 2, 15_000, "Stale (15s ago)"],
    ["20 s ago", true, false, NOW - 20_000, 2, 20_000, "Stale (20s ago)"],
    ["44.9 s ago", true, false, NOW - 44_900, 2, 44_900, "Stale (45s ago)"],
    ["exactly 45 s ago", true, false, NOW - 45_000, 1, 45_000, "Delayed / Reconnecting"],
    ["an hour ago", true, false, NOW - 3_600_000, 1, 3_600_000, "Delayed / Reconnecting"],
  ])("%s", (_name, online, isInitializing, lastUpdated, level, age, tooltip) => {
    const state = signalState({ online, isInitializing, lastUpdated, now: NOW });
    expect(state).toEqual({ level, age });
    expect(signalTooltip({ online, isInitializing }, state)).toBe(tooltip);
  });
});
