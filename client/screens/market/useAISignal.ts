import { useCallback, useEffect, useRef, useState } from "react";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { aiSignalService, SignalRequestError } from "../../services/aiSignalService";
import { appLogger } from "../../services/appLogger";
import { createRequestId } from "../../services/requestId";
import { normalizeAISignalResponse, SIGNAL_UNAVAILABLE, type AISignal } from "./aiSignal";

export const SIGNAL_TIMEOUT_MS = 30_000;
export const TIMED_OUT_TEXT = "Request timed out. Please try again.";
const LOG_SCOPE = "StockDetail";

export type SignalPanelState = "idle" | "loading" | "error" | "done";

export interface AISignalPanelModel {
  state: SignalPanelState;
  signal: AISignal | null;
  error: string | null;
  cached: boolean;
  cachedAt: unknown;
  /** Asks the stock predictor for a fresh signal; does nothing while any AI request runs. */
  generate: () => void;
}

interface Held {
  state: SignalPanelState;
  signal: AISignal | null;
  error: string | null;
  cached: boolean;
  cachedAt: unknown;
}

const INITIAL: Held = { state: "idle", signal: null, error: null, cached: false, cachedAt: undefined };

const isAbort = (failure: unknown) => failure instanceof DOMException && failure.name === "AbortError";

/**
 * The signal panel's state for `symbol`: on each new symbol it starts afresh and looks for a signal
 * the backend has stored; `generate` asks for a new one under the generation lock, giving up after
 * 30 seconds. A failed generation keeps the signal held so far. Answers that arrive after the
 * symbol changed are dropped.
 */
export function useAISignal(symbol: string): AISignalPanelModel {
  const { isGenerating, setGenerating } = useAIGeneration();
  const [held, setHeld] = useState<Held>(INITIAL);
  // Which symbol answers belong to, and whether a generation has taken over from the lookup.
  const current = useRef({ symbol, generation: 0 });

  useEffect(() => {
    current.current = { symbol, generation: 0 };
    setHeld(INITIAL);
    let active = true;
    void aiSignalService.lookupStoredSignal(symbol).then((answer) => {
      if (!active || current.current.generation !== 0 || !answer) return;
      const signal = normalizeAISignalResponse(answer.signal);
      if (!signal) return;
      setHeld({ state: "done", signal, error: null, cached: answer.cached, cachedAt: answer.cachedAt });
    });
    return () => {
      active = false;
    };
  }, [symbol]);

  const generate = useCallback(() => {
    if (isGenerating) return;
    const mine = { symbol, generation: current.current.generation + 1 };
    current.current = mine;
    const isCurrent = () => current.current === mine;
    const requestId = createRequestId("stock-detail-ai");
    setHeld((before) => ({ ...before, state: "loading", error: null }));
    setGenerating(true);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), SIGNAL_TIMEOUT_MS);

    const fail = (error: string) => {
      if (isCurrent()) setHeld((before) => ({ ...before, state: "error", error }));
    };

    void (async () => {
      try {
        const answer = await aiSignalService.generateSignal(symbol, controller.signal);
        const signal = normalizeAISignalResponse(answer.signal);
        if (!signal) return fail(SIGNAL_UNAVAILABLE);
        if (isCurrent()) setHeld({ state: "done", signal, error: null, cached: answer.cached, cachedAt: answer.cachedAt });
      } catch (failure) {
        if (isAbort(failure) || controller.signal.aborted) {
          appLogger.warn(LOG_SCOPE, "AI signal timed out", { requestId });
          return fail(TIMED_OUT_TEXT);
        }
        if (failure instanceof SignalRequestError) {
          appLogger.warn(LOG_SCOPE, "AI signal request failed", {
            requestId,
            statusCode: failure.status,
            body: failure.responseText,
          });
        }
        appLogger.error(LOG_SCOPE, "AI signal failed", {
          requestId,
          reason: failure instanceof Error ? failure.message : String(failure),
        });
        fail(SIGNAL_UNAVAILABLE);
      } finally {
        clearTimeout(timer);
        setGenerating(false);
      }
    })();
  }, [isGenerating, setGenerating, symbol]);

  return { ...held, generate };
}
