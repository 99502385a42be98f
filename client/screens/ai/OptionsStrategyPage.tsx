import { useState } from "react";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { useCurrency } from "../../app/CurrencyProvider";
import { isPlainObject } from "../../services/cacheEntry";
import {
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
} from "./ToolFrame";
import { PRICE_FETCH_FAILED_TEXT, PRICE_NOT_FOUND_TEXT, fetchQuotedPrice, requestAnalysis, type ToolResult } from "./toolRequests";
import { useToolRun } from "./useToolRun";

const OUTLOOKS = ["Bullish", "Bearish", "Neutral", "Volatile"] as const;
const TOLERANCES = ["Conservative", "Moderate", "Aggressive"] as const;
type Outlook = (typeof OUTLOOKS)[number];
type Tolerance = (typeof TOLERANCES)[number];

export const OPTIONS_PATH = "/api/ai/options-strategy";

interface OptionsData {
  strategyName: string;
  legs: unknown[];
  maxProfit: unknown;
  maxLoss: unknown;
  breakeven: unknown;
  greeks: { delta?: unknown; theta?: unknown; gamma?: unknown; vega?: unknown };
  rationale: string;
}

/** "Buy 1 150 Call (2025-06-20) for 3.2": action, quantity, strike and type, expiration, premium. */
export function legLine(leg: unknown): string {
  const l = isPlainObject(leg) ? leg : {};
  return `${asReceived(l.action)} ${asReceived(l.qty)} ${asReceived(l.strike)} ${asReceived(l.type)} (${asReceived(l.expiration)}) for ${asReceived(l.premium)}`;
}

/** A price field's text reads as a number (an empty or blank text does not). */
export function isPriceText(text: string): boolean {
  return text.trim() !== "" && Number.isFinite(Number(text));
}

interface Messages {
  symbol?: string;
  price?: string;
}

export function validateOptions(symbol: string, price: string): Messages {
  const messages: Messages = {};
  if (symbol.trim() === "") messages.symbol = "Symbol is required";
  if (!isPriceText(price)) messages.price = "Valid price is required";
  return messages;
}

function OptionsResult({ result, onBack }: { result: ToolResult<OptionsData>; onBack: () => void }) {
  const legs = Array.isArray(result.legs) ? result.legs : [];
  const greeks = isPlainObject(result.greeks) ? result.greeks : {};
  return (
    <ResultFrame
      heading="Recommended Strategy"
      generatedAt={result.generatedAt}
      onBack={onBack}
      disclaimer="Options trading involves significant risk. For educational purposes only."
    >
      <ResultSection title="Strategy Name">
        <p className="font-display text-2xl">{asReceived(result.strategyName)}</p>
      </ResultSection>
      <ResultSection title="Strategy Legs">
        <ul className="flex list-disc flex-col gap-1 pl-5 text-sm">
          {legs.map((leg, i) => (
            <li key={i} data-leg="">
              {legLine(leg)}
            </li>
          ))}
        </ul>
      </ResultSection>
      <ResultSection title="Risk Profile">
        <div className="grid grid-cols-3 gap-4">
          <StatCard label="Max Profit" value={asReceived(result.maxProfit)} tone="rise" />
          <StatCard label="Max Loss" value={asReceived(result.maxLoss)} tone="fall" />
          <StatCard label="Breakeven" value={asReceived(result.breakeven)} />
        </div>
      </ResultSection>
      <ResultSection title="The Greeks (Est.)">
        <div className="grid grid-cols-4 gap-4">
          <StatCard label="Delta" value={fixed(greeks.delta, 2)} />
          <StatCard label="Theta" value={fixed(greeks.theta, 2)} tone="fall" />
          <StatCard label="Gamma" value={fixed(greeks.gamma, 2)} />
          <StatCard label="Vega" value={fixed(greeks.vega, 2)} />
        </div>
      </ResultSection>
      <ResultSection title="Rationale">
        <p className="text-sm text-muted-foreground">{asReceived(result.rationale)}</p>
      </ResultSection>
    </ResultFrame>
  );
}

/** An option structure for one stock, from the user's outlook and risk tolerance. */
export function OptionsStrategyPage() {
  const { isGenerating } = useAIGeneration();
  const { symbol: currencySymbol } = useCurrency();
  const [symbol, setSymbol] = useState("");
  const [price, setPrice] = useState("");
  const [outlook, setOutlook] = useState<Outlook>("Bullish");
  const [tolerance, setTolerance] = useState<Tolerance>("Moderate");
  const [messages, setMessages] = useState<Messages>({});
  const [fetchingPrice, setFetchingPrice] = useState(false);
  const strategy = useToolRun<ToolResult<OptionsData>>();

  const fetchPrice = async () => {
    const wanted = symbol.trim().toUpperCase();
    if (wanted === "") {
      setMessages((m) => ({ ...m, symbol: "Symbol needed" }));
      return;
    }
    setFetchingPrice(true);
    setMessages(({ price: _dropped, ...rest }) => rest);
    try {
      const found = await fetchQuotedPrice(wanted);
      if (found === null) setMessages((m) => ({ ...m, symbol: PRICE_NOT_FOUND_TEXT }));
      else setPrice(String(found));
    } catch {
      setMessages((m) => ({ ...m, symbol: PRICE_FETCH_FAILED_TEXT }));
    } finally {
      setFetchingPrice(false);
    }
  };

  const build = () => {
    const found = validateOptions(symbol, price);
    setMessages(found);
    if (Object.keys(found).length > 0 || isGenerating) return;
    const body = { symbol, outlook, impliedVol: "medium", timeframe: "1M", riskTolerance: tolerance };
    void strategy.run((signal) => requestAnalysis<OptionsData>(OPTIONS_PATH, body, signal));
  };

  const reset = () => {
    setSymbol("");
    setPrice("");
    setOutlook("Bullish");
    setTolerance("Moderate");
    setMessages({});
    strategy.reset();
  };

  const busy = strategy.busy;
  const side = (
    <SideCard
      title="Quick Help"
      tips={[
        "Define your outlook (Bull/Bear) and risk appetite to find suitable strategies.",
        <>&quot;Spreads&quot; usually define risk but cap profits.</>,
        <>Monitor the &quot;Greeks&quot; to understand sensitivity to price, time, and volatility.</>,
      ]}
    />
  );

  return (
    <ToolPage
      title="Options Strategy Builder"
      description="Discover optimal option strategies based on your market outlook and risk tolerance. Visually analyze potential profit and loss scenarios."
      side={side}
    >
      {strategy.result ? (
        <OptionsResult result={strategy.result} onBack={strategy.back} />
      ) : (
        <div className="flex flex-col gap-5">
          <div className="grid grid-cols-2 gap-4">
            <TextField
              label="Symbol"
              value={symbol}
              onChange={(value) => {
                setSymbol(value);
                setMessages(({ symbol: _dropped, ...rest }) => rest);
              }}
              placeholder="AAPL"
              upperCase
              disabled={busy}
              message={messages.symbol}
            />
            <TextField
              label="Current Price"
              value={price}
              onChange={(value) => {
                setPrice(value);
                setMessages(({ price: _dropped, ...rest }) => rest);
              }}
              placeholder="0.00"
              numeric
              step="0.01"
              disabled={busy}
              message={messages.price}
              trail={
                <button
                  type="button"
                  aria-label="Fetch current price"
                  title="Fetch current price"
                  onClick={() => void fetchPrice()}
                  disabled={fetchingPrice || symbol.trim() === "" || busy}
                  className="rounded-md border border-border px-2 py-0.5 text-xs transition-colors hover:border-foreground/40 disabled:cursor-not-allowed disabled:opacity-50"
                >
                  {fetchingPrice ? "..." : currencySymbol}
                </button>
              }
            />
          </div>
          <ChoiceGroup label="Market Outlook" options={OUTLOOKS} value={outlook} onChange={setOutlook} disabled={busy} />
          <ChoiceGroup label="Risk Tolerance" options={TOLERANCES} value={tolerance} onChange={setTolerance} disabled={busy} />
          <FormActions
            onReset={reset}
            resetDisabled={isGenerating}
            runLabel="Build Strategy"
            busyLabel="Building"
            busy={busy}
            runDisabled={symbol.trim() === "" || !isPriceText(price) || busy}
            onRun={build}
          />
          <ErrorBox text={strategy.error} />
        </div>
      )}
    </ToolPage>
  );
}
