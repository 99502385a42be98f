import { useCallback, useEffect, useRef, useState } from "react";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { ANALYSIS_TIMEOUT_MS, RunAbandoned, failureText, runWithTimeout } from "./toolRun";

export interface ToolRun<R> {
  /** A request of this page runs. */
  busy: boolean;
  /** The last run's failure text, or null. */
  error: string | null;
  result: R | null;
  /**
   * Runs one request under the generation lock and the time limit; refused while the lock is set.
   * A failure shows `describeFailure` of it (by default its message).
   */
  run: (task: (signal: AbortSignal) => Promise<R>, describeFailure?: (failure: unknown) => string) => Promise<void>;
  /** Drops the result (the form shows again with its values). */
  back: () => void;
  /** Drops result and error, and abandons a request that still runs (its answer is never shown). */
  reset: () => void;
  /** Shows `result` as if a request had answered it (a stored analysis found on the page's own). */
  show: (result: R | null) => void;
}

/**
 * The request flow every analysis page shares: busy flag and generation lock set for the run and
 * cleared in every outcome, the previous error cleared, a time limit that ends the run through
 * the failure path, and the answer of a run the user abandoned never replacing what came after.
 */
export function useToolRun<R>(timeoutMs: number = ANALYSIS_TIMEOUT_MS): ToolRun<R> {
  const { isGenerating, setGenerating } = useAIGeneration();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<R | null>(null);
  const current = useRef<AbortController | null>(null);

  const abandon = useCallback(() => {
    const controller = current.current;
    if (!controller) return;
    current.current = null;
    controller.abort(new RunAbandoned());
    setBusy(false);
    setGenerating(false);
  }, [setGenerating]);

  // Leaving the page ends its request and frees the lock.
  useEffect(() => abandon, [abandon]);

  const run = useCallback<ToolRun<R>["run"]>(
    async (task, describeFailure = (failure) => failureText(failure)) => {
      if (isGenerating || current.current) return;
      const controller = new AbortController();
      current.current = controller;
      setBusy(true);
      setGenerating(true);
      setError(null);
      setResult(null);
      try {
        const value = await runWithTimeout(task, timeoutMs, controller);
        if (current.current === controller) setResult(value);
      } catch (failure) {
        if (current.current === controller) setError(describeFailure(failure));
      } finally {
        // An abandoned run has already let go of the lock, which may belong to a newer run now.
        if (current.current === controller) {
          current.current = null;
          setBusy(false);
          setGenerating(false);
        }
      }
    },
    [isGenerating, setGenerating, timeoutMs],
  );

  const back = useCallback(() => setResult(null), []);
  const reset = useCallback(() => {
    abandon();
    setResult(null);
    setError(null);
  }, [abandon]);
  const show = useCallback((value: R | null) => setResult(value), []);

  return { busy, error, result, run, back, reset, show };
}
