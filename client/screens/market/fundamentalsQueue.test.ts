import { describe, expect, it, vi } from "vitest";
import type { Fundamentals } from "../../services/fundamentalsService";
import { createFundamentalsQueue } from "./fundamentalsQueue";

/** A fetch whose answers the test releases by hand. */
function controlledFetch() {
  const pending = new Map<string, { resolve: (v: Fundamentals | null) => void; reject: (e: unknown) => void }>();
  const fetch = vi.fn(
    (symbol: string) =>
      new Promise<Fundamentals | null>((resolve, reject) => {
        pending.set(symbol, { resolve, reject });
      }),
  );
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return { fetch, pending, flush };
}

describe("createFundamentalsQueue", () => {
  it("keeps at most four requests under way and starts the next as one ends", async () => {
    const { fetch, pending, flush } = controlledFetch();
    const queue = createFundamentalsQueue({ fetch, minIntervalMs: 0, onChange: () => undefined });
    const symbols = Array.from({ length: 10 }, (_, i) => `S${i}`);
    queue.want(symbols);
    expect(fetch.mock.calls.map((c) => c[0])).toEqual(["S0", "S1", "S2", "S3"]);
    expect([...queue.loading].sort()).toEqual([...symbols].sort());

    pending.get("S1")!.resolve({ name: "One" });
    await flush();
    expect(fetch).toHaveBeenCalledTimes(5);
    expect(fetch.mock.calls[4][0]).toBe("S4");
    expect(queue.lookedUp.get("S1")).toEqual({ name: "One" });
    expect(queue.loading.has("S1")).toBe(false);
  });

  it("asks each symbol once per visit and drops waiting symbols that are no longer shown", async () => {
    const { fetch, pending, flush } = controlledFetch();
    const queue = createFundamentalsQueue({ fetch, concurrency: 1, minIntervalMs: 0, onChange: () => undefined });
    queue.want(["A", "B", "C"]);
    queue.want(["A", "C", "D"]);
    expect(queue.loading).toEqual(new Set(["A", "C", "D"]));
    pending.get("A")!.resolve(null);
    await flush();
    pending.get("C")!.resolve({ name: "Cee" });
    await flush();
    queue.want(["A", "C", "D"]);
    pending.get("D")!.resolve(null);
    await flush();
    queue.want(["A", "C", "D", "A"]);
    expect(fetch.mock.calls.map((c) => c[0])).toEqual(["A", "C", "D"]);
    expect(queue.loading.size).toBe(0);
  });

  it("remembers a rate-limited or failing symbol as no answer and goes on with the others", async () => {
    const { fetch, pending, flush } = controlledFetch();
    const onChange = vi.fn();
    const queue = createFundamentalsQueue({ fetch, minIntervalMs: 0, onChange });
    queue.want(["LIM", "OK"]);
    pending.get("LIM")!.reject(new Error("429"));
    pending.get("OK")!.resolve({ marketCap: 5 });
    await flush();
    expect(queue.lookedUp).toEqual(new Map([["LIM", null], ["OK", { marketCap: 5 }]]));
    expect(onChange).toHaveBeenCalled();

    const throwing = createFundamentalsQueue({
      fetch: () => {
        throw new Error("sync");
      },
      onChange: () => undefined,
    });
    throwing.want(["X"]);
    await flush();
    expect(throwing.lookedUp.get("X")).toBeNull();
  });

  it("starts requests at least the interval apart, and no more after the visit ends", async () => {
    vi.useFakeTimers();
    const fetch = vi.fn(async () => null);
    const queue = createFundamentalsQueue({ fetch, minIntervalMs: 40, onChange: () => undefined });
    queue.want(["A", "B", "C", "D", "E"]);
    expect(fetch).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(39);
    expect(fetch).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetch).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(40);
    expect(fetch).toHaveBeenCalledTimes(3);
    queue.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetch).toHaveBeenCalledTimes(3);
  });

  it("drops answers after the visit ends", async () => {
    const { fetch, pending, flush } = controlledFetch();
    const onChange = vi.fn();
    const queue = createFundamentalsQueue({ fetch, onChange });
    queue.want(["A"]);
    onChange.mockClear();
    queue.dispose();
    pending.get("A")!.resolve({ name: "late" });
    await flush();
    queue.want(["B"]);
    expect(onChange).not.toHaveBeenCalled();
    expect(queue.lookedUp.size).toBe(0);
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
