import { act, render, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { AIGenerationProvider, useAIGeneration } from "../../app/AIGenerationProvider";
import { ToolFailure, ToolTimeout } from "./toolRun";
import { useToolRun } from "./useToolRun";

const wrapper = ({ children }: { children: ReactNode }) => <AIGenerationProvider>{children}</AIGenerationProvider>;

/** A request whose answer the test gives when it likes; it ignores its abort signal, as a stalled one would. */
function heldRequest<T>() {
  let answer: (value: T) => void = () => undefined;
  let fail: (failure: unknown) => void = () => undefined;
  const task = vi.fn(() => new Promise<T>((resolve, reject) => ((answer = resolve), (fail = reject))));
  return { task, answer: (value: T) => answer(value), fail: (failure: unknown) => fail(failure) };
}

function renderRun(timeoutMs?: number) {
  return renderHook(() => ({ run: useToolRun<string>(timeoutMs), lock: useAIGeneration() }), { wrapper });
}

describe("useToolRun", () => {
  it("holds the lock for one run at a time and shows its answer", async () => {
    const { result } = renderRun();
    const first = heldRequest<string>();
    const second = heldRequest<string>();
    let running: Promise<void> = Promise.resolve();
    act(() => void (running = result.current.run.run(first.task)));
    expect(result.current.lock.isGenerating).toBe(true);
    expect(result.current.run.busy).toBe(true);
    await act(async () => result.current.run.run(second.task));
    expect(second.task).not.toHaveBeenCalled();
    await act(async () => {
      first.answer("done");
      await running;
    });
    expect(result.current.run.result).toBe("done");
    expect(result.current.lock.isGenerating).toBe(false);
    expect(result.current.run.busy).toBe(false);
  });

  it("shows a failure's text, and the time-out text at the limit even when the request ignores its signal", async () => {
    vi.useFakeTimers();
    const { result } = renderRun(1000);
    const failing = heldRequest<string>();
    let running: Promise<void> = Promise.resolve();
    await act(async () => void (running = result.current.run.run(failing.task)));
    expect(failing.task).toHaveBeenCalledTimes(1);
    await act(async () => {
      failing.fail(new ToolFailure("API Error"));
      await running;
    });
    expect(result.current.run.error).toBe("API Error");

    const stalled = heldRequest<string>();
    await act(async () => void (running = result.current.run.run(stalled.task)));
    expect(result.current.run.error).toBeNull();
    const signal = (stalled.task.mock.calls[0] as unknown as [AbortSignal])[0];
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
      await running;
    });
    expect(signal.aborted).toBe(true);
    expect(signal.reason).toBeInstanceOf(ToolTimeout);
    expect(result.current.run.error).toBe("Request timed out. Please try again.");
    expect(result.current.lock.isGenerating).toBe(false);
    // The answer that comes after all changes nothing.
    await act(async () => stalled.answer("late"));
    expect(result.current.run.result).toBeNull();
  });

  it("a run abandoned by Reset never releases the lock of the run after it", async () => {
    const { result } = renderRun();
    const abandoned = heldRequest<string>();
    const next = heldRequest<string>();
    let first: Promise<void> = Promise.resolve();
    act(() => void (first = result.current.run.run(abandoned.task)));
    act(() => result.current.run.reset());
    expect(result.current.lock.isGenerating).toBe(false);

    let second: Promise<void> = Promise.resolve();
    act(() => void (second = result.current.run.run(next.task)));
    expect(result.current.lock.isGenerating).toBe(true);
    await act(async () => {
      abandoned.answer("stale");
      await first;
    });
    expect(result.current.lock.isGenerating).toBe(true);
    expect(result.current.run.result).toBeNull();
    await act(async () => {
      next.answer("fresh");
      await second;
    });
    expect(result.current.run.result).toBe("fresh");
    expect(result.current.lock.isGenerating).toBe(false);
  });

  it("leaving the page frees the lock at once", async () => {
    const held = heldRequest<string>();
    let start: () => void = () => undefined;
    function Page() {
      const run = useToolRun<string>();
      start = () => void run.run(held.task);
      return null;
    }
    function Frame({ show }: { show: boolean }) {
      const { isGenerating } = useAIGeneration();
      return (
        <>
          <output data-testid="lock">{String(isGenerating)}</output>
          {show && <Page />}
        </>
      );
    }
    const { rerender, getByTestId } = render(<Frame show />, { wrapper });
    await act(async () => start());
    expect(getByTestId("lock")).toHaveTextContent("true");
    rerender(<Frame show={false} />);
    expect(getByTestId("lock")).toHaveTextContent("false");
    await act(async () => held.answer("late"));
    expect(getByTestId("lock")).toHaveTextContent("false");
  });
});
