import { useEffect, useMemo, useState } from "react";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { useMarketData } from "../../app/MarketDataProvider";
import { isPlainObject } from "../../services/cacheEntry";
import { callsService, type CallRecord } from "../../services/callsService";
import { usePortfolio } from "../../services/portfolioValuation";
import {
  canOptimize,
  holdingsFromPositions,
  splitTickers,
  splitWeights,
  validateHoldings,
  valuationRecords,
  type HoldingsMessages,
} from "./portfolioHoldings";
import {
  BusyPanel,
  ChoiceGroup,
  ErrorBox,
  FormActions,
  ResultFrame,
  ResultSection,
  SideCard,
  StatCard,
  TextField,
  ToolPage,
  asReceived,
  fixed,
  withSuffix,
} from "./ToolFrame";
import { requestAnalysis, type ToolResult } from "./toolRequests";
import { useToolRun } from "./useToolRun";

const RISK_LEVELS = ["Low", "Medium", "High"] as const;
const GOALS = ["Max Sharpe", "Min Volatility", "Max Return"] as const;
type RiskLevel = (typeof RISK_LEVELS)[number];
type Goal = (typeof GOALS)[number];

export const OPTIMIZATION_PATH = "/api/ai/portfolio-optimization";

interface OptimizationData {
  expectedReturn: number;
  expectedVolatility: number;
  sharpeRatio: number;
  diversificationScore: number;
  optimalWeights: unknown[];
  explanation: string;
}

/** The user's calls, asked for once when the page opens; none count as an empty list. */
function useCalls(): CallRecord[] {
  const [calls, setCalls] = useState<CallRecord[]>([]);
  useEffect(() => {
    let live = true;
    callsService
      .getCalls()
      .then((list) => live && setCalls(Array.isArray(list) ? list : []))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return calls;
}

function OptimizationResult({ result, onBack }: { result: ToolResult<OptimizationData>; onBack: () => void }) {
  const weights = Array.isArray(result.optimalWeights) ? result.optimalWeights.filter(isPlainObject) : [];
  return (
    <ResultFrame
      heading="Optimization Results"
      generatedAt={result.generatedAt}
      onBack={onBack}
      disclaimer="For educational purposes only. Not financial advice."
    >
      <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
        <StatCard label="Expected Return" value={withSuffix(fixed(result.expectedReturn, 2), "%")} tone="rise" />
        <StatCard label="Expected Volatility" value={withSuffix(fixed(result.expectedVolatility, 2), "%")} />
        <StatCard label="Sharpe Ratio" value={fixed(result.sharpeRatio, 2)} />
        <StatCard label="Diversification Score" value={withSuffix(fixed(result.diversificationScore, 0), "/100")} />
      </div>
      <ResultSection title="Optimal Weights">
        <ul className="flex flex-col gap-2">
          {weights.map((entry, i) => (
            <li key={i} data-weight-row="" className="flex items-center justify-between rounded-lg border border-border bg-background/40 px-3 py-2 text-sm">
              <span>{asReceived(entry.ticker)}</span>
              <span className="font-medium">{withSuffix(asReceived(entry.weight), "%")}</span>
            </li>
          ))}
        </ul>
      </ResultSection>
      <ResultSection title="AI Explanation">
        <p className="whitespace-pre-wrap text-sm text-muted-foreground">{asReceived(result.explanation)}</p>
      </ResultSection>
    </ResultFrame>
  );
}

/** Mean-variance optimisation of the user's active positions for a chosen risk level and goal. */
export function PortfolioOptimizationPage() {
  const { isGenerating } = useAIGeneration();
  const { snapshot } = useMarketData();
  const calls = useCalls();
  const records = useMemo(() => valuationRecords(calls), [calls]);
  const { positions } = usePortfolio(records, snapshot);
  const [tickers, setTickers] = useState("");
  const [weights, setWeights] = useState("");
  const [activeCount, setActiveCount] = useState(0);
  const [riskLevel, setRiskLevel] = useState<RiskLevel>("Medium");
  const [goal, setGoal] = useState<Goal>("Max Sharpe");
  const [messages, setMessages] = useState<HoldingsMessages>({});
  const optimization = useToolRun<ToolResult<OptimizationData>>();

  // The holdings follow the portfolio whenever its positions change; without an active position
  // the fields keep what they hold.
  useEffect(() => {
    const holdings = holdingsFromPositions(positions);
    if (!holdings) return;
    setTickers(holdings.tickers);
    setWeights(holdings.weights);
    setActiveCount(holdings.count);
  }, [positions]);

  const optimize = () => {
    const found = validateHoldings(tickers, weights);
    setMessages(found);
    if (Object.keys(found).length > 0 || isGenerating) return;
    const body = { holdings: splitTickers(tickers), weights: splitWeights(weights), riskLevel, optGoal: goal };
    void optimization.run((signal) => requestAnalysis<OptimizationData>(OPTIMIZATION_PATH, body, signal));
  };

  const reset = () => {
    setTickers("");
    setWeights("");
    setRiskLevel("Medium");
    setGoal("Max Sharpe");
    setMessages({});
    optimization.reset();
  };

  const side = (
    <SideCard
      title="Quick Help"
      tips={[
        "Enter comma-separated ticker symbols (e.g., AAPL, GOOGL, MSFT).",
        "Weights must match the number of tickers and sum to 100%.",
        "Max Sharpe optimizes risk-adjusted returns; Min Volatility reduces portfolio risk.",
      ]}
    />
  );

  let main;
  if (optimization.result) main = <OptimizationResult result={optimization.result} onBack={optimization.back} />;
  else if (optimization.busy) main = <BusyPanel text="Optimizing..." />;
  else {
    main = (
      <div className="flex flex-col gap-5">
        {activeCount > 0 && (
          <p data-portfolio-banner="" className="rounded-lg border border-border bg-background/40 px-3 py-2 text-xs text-muted-foreground">
            Portfolio Auto-Loaded: {activeCount} active position(s) from your portfolio
          </p>
        )}
        <TextField label="Ticker Symbols (from Portfolio)" value={tickers} readOnly placeholder="No active positions" message={messages.tickers} />
        <TextField label="Current Weights (%) (from Portfolio)" value={weights} readOnly placeholder="No active positions" message={messages.weights} />
        <ChoiceGroup label="Risk Level" options={RISK_LEVELS} value={riskLevel} onChange={setRiskLevel} disabled={optimization.busy} />
        <ChoiceGroup label="Optimization Goal" options={GOALS} value={goal} onChange={setGoal} disabled={optimization.busy} />
        <FormActions
          onReset={reset}
          resetDisabled={isGenerating}
          runLabel="Optimize"
          busyLabel="Optimizing"
          busy={optimization.busy}
          runDisabled={!canOptimize(tickers, weights) || optimization.busy}
          onRun={optimize}
        />
        <ErrorBox text={optimization.error} />
      </div>
    );
  }

  return (
    <ToolPage
      title="Portfolio Optimization"
      description="Optimize your portfolio allocation using modern portfolio theory. Input your assets and current weights to receive AI-powered rebalancing suggestions."
      side={side}
    >
      {main}
    </ToolPage>
  );
}
