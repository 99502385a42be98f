import { describe, expect, it, vi } from "vitest";
import { appLogger } from "./appLogger";

describe("appLogger", () => {
  it.each([
    ["debug", "debug"],
    ["info", "info"],
    ["warn", "warn"],
    ["error", "error"],
  ] as const)("writes %s records to console.%s", (level, consoleMethod) => {
    const spy = vi.spyOn(console, consoleMethod).mockImplementation(() => undefined);
    appLogger[level]("scope", "event.name", { a: 1 });
    expect(spy).toHaveBeenCalledWith({ ts: expect.any(String), level, scope: "scope", message: "event.name", meta: { a: 1 } });
  });

  it("leaves meta out entirely when none is given", () => {
    const spy = vi.spyOn(console, "info").mockImplementation(() => undefined);
    appLogger.info("scope", "bare");
    const record = spy.mock.calls[0][0];
    expect(record).not.toHaveProperty("meta");
    expect(new Date(record.ts).toISOString()).toBe(record.ts);
  });
});
