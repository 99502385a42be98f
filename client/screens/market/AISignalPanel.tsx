import { AlertTriangle, Sparkles } from "lucide-react";
import { useNavigate } from "react-router";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { Spinner } from "../../app/Spinner";
import { AISignalCard } from "./AISignalCard";
import type { AISignalPanelModel } from "./useAISignal";

const BUTTON =
  "rounded-lg border border-border px-4 py-2 text-sm font-medium transition hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50";

/**
 * The stock page's AI signal area: the stored or generated signal of `symbol`, the way to ask for
 * one, and the two analysis tools it leads to. `price` is the page's summary price (US dollars).
 */
export function AISignalPanel({ symbol, price, panel }: { symbol: string; price: number | null; panel: AISignalPanelModel }) {
  const { isGenerating } = useAIGeneration();
  const navigate = useNavigate();
  const upper = symbol.toUpperCase();

  return (
    <section aria-labelledby="ai-signal-heading" className="flex flex-col gap-3">
      <h2 id="ai-signal-heading" className="flex items-center gap-2 text-2xl">
        <Sparkles className="size-5" aria-hidden="true" />
        AI Signal
      </h2>
      {panel.state === "loading" && (
        <div role="status" className="flex items-center gap-3 rounded-xl border border-border p-6 text-sm text-muted-foreground">
          <Spinner />
          Analyzing market signals…
        </div>
      )}
      {panel.state === "error" && (
        <div role="alert" className="flex flex-col items-start gap-3 rounded-xl border border-fall/40 bg-fall/5 p-5">
          <p className="flex items-center gap-2 font-medium text-fall">
            <AlertTriangle className="size-4" aria-hidden="true" />
            AI Signal Unavailable
          </p>
          <p className="text-sm text-muted-foreground">{panel.error}</p>
          <button type="button" onClick={panel.generate} disabled={isGenerating} className={BUTTON}>
            Retry
          </button>
        </div>
      )}
      {panel.state === "done" && panel.signal && (
        <>
          <AISignalCard
            symbol={upper}
            bias={panel.signal.bias}
            confidence={panel.signal.confidence}
            timeHorizon={panel.signal.timeHorizon}
            keyDrivers={panel.signal.keyDrivers}
            riskFlags={panel.signal.riskFlags}
            explanation={panel.signal.explanation}
            cached={panel.cached}
            cachedAt={panel.cachedAt}
            onRiskAssessment={() => navigate("/ai/risk", { state: { symbol: upper, entryPrice: price } })}
            onStockPrediction={() => navigate("/ai/predict", { state: { symbol: upper } })}
          />
          <button type="button" onClick={panel.generate} disabled={isGenerating} className={`self-start ${BUTTON}`}>
            ↺ Regenerate
          </button>
        </>
      )}
      {panel.state === "idle" && (
        <button
          type="button"
          id="generate-ai-signal-btn"
          onClick={panel.generate}
          disabled={isGenerating}
          className={`flex items-center justify-center gap-2 self-start ${BUTTON}`}
        >
          <Sparkles className="size-4" aria-hidden="true" />
          Generate AI Signal
        </button>
      )}
    </section>
  );
}
