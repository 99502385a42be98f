import { useState } from "react";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { isPlainObject } from "../../services/cacheEntry";
import {
  BusyPanel,
  ChoiceButton,
  ChoiceGroup,
  ErrorBox,
  FieldMessage,
  FormActions,
  ResultFrame,
  ResultSection,
  SideCard,
  StatCard,
  TextField,
  ToolPage,
  asReceived,
  fixed,
} from "./ToolFrame";
import { requestAnalysis, type ToolResult } from "./toolRequests";
import { useToolRun } from "./useToolRun";

export const PATTERN_TYPES = [
  "Head & Shoulders",
  "Double Top",
  "Double Bottom",
  "Ascending Triangle",
  "Descending Triangle",
  "Bull Flag",
  "Bear Flag",
  "Cup & Handle",
] as const;
const TIMEFRAMES = ["1D", "1W", "1M"] as const;
type Timeframe = (typeof TIMEFRAMES)[number];

export const PATTERN_PATH = "/api/ai/pattern-recognition";

interface PatternData {
  suggestedAction: string;
  supportLevel: number;
  resistanceLevel: number;
  detectedPatterns: unknown[];
  interpretation: string;
}

export interface DetectedPattern {
  name: string;
  direction: string;
  confidence: number;
}

/** A pattern given by name alone counts as bullish at 75 %; an object fills what it lacks. */
export function readDetectedPattern(entry: unknown): DetectedPattern {
  if (typeof entry === "string") return { name: entry, direction: "Bullish", confidence: 75 };
  const pattern = isPlainObject(entry) ? entry : {};
  return {
    name: typeof pattern.name === "string" && pattern.name !== "" ? pattern.name : "Unknown Pattern",
    direction: typeof pattern.direction === "string" && pattern.direction !== "" ? pattern.direction : "Neutral",
    confidence: typeof pattern.confidence === "number" && Number.isFinite(pattern.confidence) ? pattern.confidence : 0,
  };
}

/** Pressing a selected pattern removes it; pressing another appends it. */
export function togglePattern(selected: readonly string[], pattern: string): string[] {
  return selected.includes(pattern) ? selected.filter((p) => p !== pattern) : [...selected, pattern];
}

interface Messages {
  symbol?: string;
  patterns?: string;
}

export function validatePatterns(symbol: string, selected: readonly string[]): Messages {
  const messages: Messages = {};
  if (symbol.trim() === "") messages.symbol = "Symbol is required";
  if (selected.length === 0) messages.patterns = "Select at least one pattern";
  return messages;
}

const directionTone = (direction: string) => (direction === "Bullish" ? "rise" : direction === "Bearish" ? "fall" : "plain");
const DOTS = { rise: "bg-rise", fall: "bg-fall", plain: "bg-muted-foreground" } as const;

function PatternResult({ result, onBack }: { result: ToolResult<PatternData>; onBack: () => void }) {
  const patterns = Array.isArray(result.detectedPatterns) ? result.detectedPatterns.map(readDetectedPattern) : [];
  const action = asReceived(result.suggestedAction);
  const level = (value: unknown) => {
    const text = fixed(value, 2);
    return text === "—" ? text : `$${text}`;
  };
  return (
    <ResultFrame
      heading="Pattern Analysis Results"
      generatedAt={result.generatedAt}
      onBack={onBack}
      disclaimer="For educational purposes only. Not financial advice."
    >
      <div className="grid grid-cols-3 gap-4">
        <StatCard label="Suggested Action" value={action} tone={directionTone(action)} />
        <StatCard label="Support Level" value={level(result.supportLevel)} />
        <StatCard label="Resistance Level" value={level(result.resistanceLevel)} />
      </div>
      <ResultSection title="Detected Patterns">
        {patterns.length === 0 ? (
          <p className="text-sm text-muted-foreground">No patterns detected</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {patterns.map(({ name, direction, confidence }, i) => (
              <li
                key={i}
                data-pattern-row=""
                className="flex items-center gap-3 rounded-lg border border-border bg-background/40 px-3 py-2 text-sm"
              >
                <span data-dot={directionTone(direction)} className={`size-2.5 shrink-0 rounded-full ${DOTS[directionTone(direction)]}`} />
                <span className="flex-1">{name}</span>
                <span className="text-muted-foreground">{direction}</span>
                <span className="w-12 text-right font-medium">{confidence}%</span>
              </li>
            ))}
          </ul>
        )}
      </ResultSection>
      <ResultSection title="Interpretation">
        <p className="text-sm text-muted-foreground">{asReceived(result.interpretation)}</p>
      </ResultSection>
    </ResultFrame>
  );
}

/** Classic chart patterns on one stock's chart, with support, resistance and a suggested action. */
export function PatternRecognitionPage() {
  const { isGenerating } = useAIGeneration();
  const [symbol, setSymbol] = useState("");
  const [timeframe, setTimeframe] = useState<Timeframe>("1D");
  const [selected, setSelected] = useState<string[]>([]);
  const [messages, setMessages] = useState<Messages>({});
  const analysis = useToolRun<ToolResult<PatternData>>();

  const scan = () => {
    const found = validatePatterns(symbol, selected);
    setMessages(found);
    if (Object.keys(found).length > 0 || isGenerating) return;
    void analysis.run((signal) => requestAnalysis<PatternData>(PATTERN_PATH, { symbol, timeframe, selectedPatterns: selected }, signal));
  };

  const reset = () => {
    setSymbol("");
    setTimeframe("1D");
    setSelected([]);
    setMessages({});
    analysis.reset();
  };

  const side = (
    <SideCard
      title="Quick Help"
      tips={[
        "Enter a stock symbol and select the timeframe for pattern analysis.",
        "Select one or more pattern types to scan for in the price data.",
        "Patterns are detected with confidence scores; higher is more reliable.",
      ]}
    />
  );

  let main;
  if (analysis.result) main = <PatternResult result={analysis.result} onBack={analysis.back} />;
  else if (analysis.busy) main = <BusyPanel text="Scanning..." />;
  else {
    main = (
      <div className="flex flex-col gap-5">
        <TextField
          label="Symbol"
          value={symbol}
          onChange={(value) => {
            setSymbol(value);
            setMessages(({ symbol: _dropped, ...rest }) => rest);
          }}
          placeholder="AAPL"
          upperCase
          disabled={analysis.busy}
          message={messages.symbol}
        />
        <ChoiceGroup label="Timeframe" options={TIMEFRAMES} value={timeframe} onChange={setTimeframe} disabled={analysis.busy} />
        <div className="flex flex-col gap-2">
          <span id="pattern-types" className="text-sm font-medium">
            Pattern Types to Scan
          </span>
          <div role="group" aria-labelledby="pattern-types" className="grid grid-cols-2 gap-2">
            {PATTERN_TYPES.map((pattern) => (
              <ChoiceButton
                key={pattern}
                pressed={selected.includes(pattern)}
                disabled={analysis.busy}
                onClick={() => {
                  setSelected((list) => togglePattern(list, pattern));
                  setMessages(({ patterns: _dropped, ...rest }) => rest);
                }}
              >
                {pattern}
              </ChoiceButton>
            ))}
          </div>
          <FieldMessage text={messages.patterns} />
        </div>
        <FormActions
          onReset={reset}
          resetDisabled={isGenerating}
          runLabel="Scan Patterns"
          busyLabel="Scanning"
          busy={analysis.busy}
          runDisabled={symbol.trim() === "" || selected.length === 0 || analysis.busy}
          onRun={scan}
        />
        <ErrorBox text={analysis.error} />
      </div>
    );
  }

  return (
    <ToolPage
      title="Pattern Recognition"
      description="Detect technical chart patterns using AI-powered analysis. Identify key formations that may signal future price movements."
      side={side}
    >
      {main}
    </ToolPage>
  );
}
