import { useState } from "react";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { isPlainObject } from "../../services/cacheEntry";
import { ChoiceGroup, ErrorBox, FormActions, ResultFrame, ResultSection, SideCard, StatCard, ToolPage, asReceived, withSuffix } from "./ToolFrame";
import { requestAnalysis, type ToolResult } from "./toolRequests";
import { useToolRun } from "./useToolRun";

const INDEXES = ["S&P 500", "NASDAQ", "Dow Jones", "Russell 2000"] as const;
const LOOKBACKS = ["1M", "3M", "6M", "1Y"] as const;
type MarketIndex = (typeof INDEXES)[number];
type Lookback = (typeof LOOKBACKS)[number];

export const REGIME_PATH = "/api/ai/market-regime";

interface RegimeData {
  regime: string;
  confidence: number;
  indicators: unknown[];
  historicalComparison: string;
  positioning: string;
}

/** An indicator given as a name alone is active; an object names itself and its status. */
export function readIndicator(entry: unknown): { name: string; status: string } {
  if (typeof entry === "string") return { name: entry, status: "Active" };
  const indicator = isPlainObject(entry) ? entry : {};
  return {
    name: typeof indicator.name === "string" && indicator.name !== "" ? indicator.name : "Unknown",
    status: typeof indicator.status === "string" && indicator.status !== "" ? indicator.status : "Neutral",
  };
}

export function validateRegime(index: MarketIndex | null): { index?: string } {
  return index ? {} : { index: "Market/Index selection is required" };
}

function RegimeResult({ result, onBack }: { result: ToolResult<RegimeData>; onBack: () => void }) {
  const indicators = Array.isArray(result.indicators) ? result.indicators.map(readIndicator) : [];
  return (
    <ResultFrame
      heading="Regime Analysis Results"
      generatedAt={result.generatedAt}
      onBack={onBack}
      disclaimer="For educational purposes only. Not financial advice."
    >
      <div className="grid grid-cols-2 gap-4">
        <StatCard label="Identified Regime" value={asReceived(result.regime)} />
        <StatCard label="Confidence Level" value={withSuffix(asReceived(result.confidence), "%")} />
      </div>
      <ResultSection title="Key Indicators">
        <ul className="flex flex-col gap-2">
          {indicators.map(({ name, status }, i) => (
            <li key={i} data-indicator="" className="flex items-center justify-between gap-3 rounded-lg border border-border bg-background/40 px-3 py-2 text-sm">
              <span>{name}</span>
              <span className="rounded-full border border-border px-2 py-0.5 text-xs text-muted-foreground">{status}</span>
            </li>
          ))}
        </ul>
      </ResultSection>
      <ResultSection title="Historical Comparison">
        <p className="text-sm text-muted-foreground">{asReceived(result.historicalComparison)}</p>
      </ResultSection>
      <ResultSection title="Recommended Positioning">
        <p className="text-sm text-muted-foreground">{asReceived(result.positioning)}</p>
      </ResultSection>
    </ResultFrame>
  );
}

/** The current environment of a major index over a lookback period. */
export function MarketRegimePage() {
  const { isGenerating } = useAIGeneration();
  const [index, setIndex] = useState<MarketIndex | null>(null);
  const [lookback, setLookback] = useState<Lookback>("3M");
  const [message, setMessage] = useState<string | null>(null);
  const analysis = useToolRun<ToolResult<RegimeData>>();

  const detect = () => {
    const found = validateRegime(index);
    setMessage(found.index ?? null);
    if (found.index || isGenerating) return;
    void analysis.run((signal) => requestAnalysis<RegimeData>(REGIME_PATH, { timeframe: lookback, marketIndex: index }, signal));
  };

  const reset = () => {
    setIndex(null);
    setLookback("3M");
    setMessage(null);
    analysis.reset();
  };

  const side = (
    <SideCard
      title="Quick Help"
      tips={[
        "Select a major market index to analyze broad market conditions.",
        "Regimes include Bull, Bear, Sideways, and High Volatility.",
        "Adapting strategies to the current regime significantly improves expectancy.",
      ]}
    />
  );

  return (
    <ToolPage
      title="Market Regime Detection"
      description="Identify the current underlying market environment using multi-factor analysis to adapt your trading strategy accordingly."
      side={side}
    >
      {analysis.result ? (
        <RegimeResult result={analysis.result} onBack={analysis.back} />
      ) : (
        <div className="flex flex-col gap-5">
          <ChoiceGroup
            label="Index / Asset"
            options={INDEXES}
            value={index}
            onChange={(value) => {
              setIndex(value);
              setMessage(null);
            }}
            disabled={analysis.busy}
            message={message}
          />
          <ChoiceGroup label="Lookback Period" options={LOOKBACKS} value={lookback} onChange={setLookback} disabled={analysis.busy} />
          <FormActions
            onReset={reset}
            resetDisabled={isGenerating}
            runLabel="Detect Regime"
            busyLabel="Detecting"
            busy={analysis.busy}
            runDisabled={index === null || analysis.busy}
            onRun={detect}
          />
          <ErrorBox text={analysis.error} />
        </div>
      )}
    </ToolPage>
  );
}
