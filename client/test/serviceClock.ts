import { vi } from "vitest";

/**
 * The usual start of a service test: `Date` frozen (at `now` when given) while timers stay real, so
 * requests still settle, and the console's info and error lines muted. Answers the error spy, for
 * tests that check what was logged.
 */
export function freezeDateQuietly(now?: number) {
  vi.useFakeTimers({ toFake: ["Date"] });
  if (now !== undefined) vi.setSystemTime(now);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  return vi.spyOn(console, "error").mockImplementation(() => undefined);
}
