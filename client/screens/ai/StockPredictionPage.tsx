import { useEffect, useState } from "react";
import { useLocation } from "react-router";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { createRequestId } from "../../services/requestId";
import { Markdown } from "./Markdown";
import { formatExpectedChange, type PredictionSignal } from "./predictionSignal";
import {
  ChoiceGroup,
  CurrencyConverterCard,
  ErrorBox,
  FormActions,
  ResultFrame,
  ResultSection,
  SideCard,
  TextField,
  ToolPage,
} from "./ToolFrame";
import { PREDICTOR_TIMEOUT_MS, predictionFailureText, requestPrediction, type PredictionRequest } from "./toolRequests";
import { stateSymbol } from "./navigationState";
import { useToolRun } from "./useToolRun";

const TIMEFRAMES = ["Short", "Medium", "Long"] as const;
type Timeframe = (typeof TIMEFRAMES)[number];

interface Messages {
  symbol?: string;
  timeframe?: string;
}

export function validatePrediction(symbol: string, timeframe: Timeframe | null): Messages {
  const messages: Messages = {};
  if (symbol.trim() === "") messages.symbol = "Symbol is required";
  if (!timeframe) messages.timeframe = "Timeframe is required";
  return messages;
}

function EntryList({ entries }: { entries: string[] }) {
  if (entries.length === 0) return <p className="text-sm text-muted-foreground">—</p>;
  return (
    <ul className="flex list-disc flex-col gap-1 pl-5 text-sm">
      {entries.map((entry, i) => (
        <li key={i}>
          <Markdown text={entry} inline />
        </li>
      ))}
    </ul>
  );
}

function PredictionResult({ signal, onBack }: { signal: PredictionSignal; onBack: () => void }) {
  const change = signal.expectedChangePercent;
  return (
    <ResultFrame heading="Prediction Results" onBack={onBack} disclaimer="Indicative only. Not financial advice.">
      <div className="grid grid-cols-2 gap-4">
        <div data-stat="Bias" className="rounded-xl border border-border bg-background/40 p-4">
          <p className="text-xs uppercase tracking-wide text-muted-foreground">Bias</p>
          <p className="mt-1 flex items-baseline gap-3 text-2xl font-medium">
            {signal.bias}
            {change !== null && (
              <span data-expected-change="" className={`text-base ${change >= 0 ? "text-rise" : "text-fall"}`}>
                {formatExpectedChange(change)}
              </span>
            )}
          </p>
        </div>
        <div data-stat="Confidence" className="rounded-xl border border-border bg-background/40 p-4">
          <p className="text-xs uppercase tracking-wide text-muted-foreground">Confidence</p>
          <p className="mt-1 text-2xl font-medium">{signal.confidence}</p>
        </div>
      </div>
      <ResultSection title="Key Factors">
        <EntryList entries={signal.keyFactors} />
      </ResultSection>
      <ResultSection title="Risks">
        <EntryList entries={signal.risks} />
      </ResultSection>
      {signal.outlook !== "" && (
        <ResultSection title="Outlook Summary">
          <Markdown text={signal.outlook} />
        </ResultSection>
      )}
    </ResultFrame>
  );
}

/** A directional signal for one stock over a short, medium or long horizon. */
export function StockPredictionPage() {
  const location = useLocation();
  const incoming = stateSymbol(location.state);
  const { isGenerating } = useAIGeneration();
  const [symbol, setSymbol] = useState(incoming ?? "");
  const [prefilled, setPrefilled] = useState<string | null>(incoming);
  const [timeframe, setTimeframe] = useState<Timeframe | null>(null);
  const [messages, setMessages] = useState<Messages>({});
  const prediction = useToolRun<PredictionSignal>(PREDICTOR_TIMEOUT_MS);

  // A symbol handed over by another page fills the field, also when it comes while the page shows.
  useEffect(() => {
    if (incoming === null) return;
    setSymbol(incoming);
    setPrefilled(incoming);
  }, [incoming, location.key]);

  const changeSymbol = (value: string) => {
    setSymbol(value);
    setMessages(({ symbol: _dropped, ...rest }) => rest);
  };
  const changeTimeframe = (value: Timeframe) => {
    setTimeframe(value);
    setMessages(({ timeframe: _dropped, ...rest }) => rest);
  };

  const runPrediction = () => {
    const found = validatePrediction(symbol, timeframe);
    setMessages(found);
    if (Object.keys(found).length > 0 || isGenerating || !timeframe) return;
    const body: PredictionRequest = { symbol: symbol.trim().toUpperCase(), timeframe: timeframe.toLowerCase() as PredictionRequest["timeframe"] };
    const requestId = createRequestId("predictor");
    void prediction.run(
      (signal) => requestPrediction(body, requestId, signal),
      (failure) => predictionFailureText(failure, requestId),
    );
  };

  const reset = () => {
    setSymbol("");
    setTimeframe(null);
    setMessages({});
    prediction.reset();
  };

  const side = (
    <>
      <CurrencyConverterCard disabled={isGenerating} />
      <SideCard
        title="Quick Help"
        tips={["Enter the stock symbol and select a timeframe to run the prediction.", "Results are indicative. Review the outlook and risks carefully."]}
      />
    </>
  );

  return (
    <ToolPage title="Stock Prediction" description="Short, medium, and long-term predictive signals powered by the backend model." side={side}>
      {prediction.result ? (
        <PredictionResult signal={prediction.result} onBack={prediction.back} />
      ) : (
        <div className="flex flex-col gap-5">
          {prefilled !== null && symbol === prefilled && (
            <p data-prefill-banner="" className="rounded-lg border border-border bg-background/40 px-3 py-2 text-xs text-muted-foreground">
              Prefilled: {prefilled}
            </p>
          )}
          <TextField label="Symbol" value={symbol} onChange={changeSymbol} placeholder="AAPL" upperCase disabled={isGenerating} message={messages.symbol} />
          <ChoiceGroup
            label="Timeframe"
            options={TIMEFRAMES}
            value={timeframe}
            onChange={changeTimeframe}
            disabled={isGenerating}
            message={messages.timeframe}
          />
          <FormActions
            onReset={reset}
            resetDisabled={isGenerating}
            runLabel="Run Prediction"
            busyLabel="Running"
            busy={isGenerating}
            runDisabled={symbol.trim() === "" || timeframe === null || isGenerating}
            onRun={runPrediction}
          />
          <ErrorBox text={prediction.error} />
        </div>
      )}
    </ToolPage>
  );
}
