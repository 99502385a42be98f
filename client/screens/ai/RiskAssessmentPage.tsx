import { useEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { useAppAuth } from "../../app/auth/AuthProvider";
import { useCurrency } from "../../app/CurrencyProvider";
import { Spinner } from "../../app/Spinner";
import { fxService } from "../../services/fxService";
import { marketStocksService } from "../../services/marketStocksService";
import type { RateMap } from "../../services/money";
import { stateEntryPrice, stateSymbol } from "./navigationState";
import { loadPortfolioValueUsd } from "./portfolioHoldings";
import {
  EMPTY_MONEY,
  canAssess,
  formatNumber,
  moneyAfterCurrencyChange,
  moneyFromTyped,
  moneyFromUsd,
  priceInDisplayCurrency,
  rateOf,
  round,
  validateRisk,
  type Direction,
  type MoneyField,
  type RiskField,
  type RiskMessages,
  type Tolerance,
} from "./riskForm";
import { CurrencyConverterCard, ErrorBox, FormActions, ResultFrame, ResultSection, SideCard, StatCard, TextField, ToolPage, ChoiceGroup } from "./ToolFrame";
import { RISK_FALLBACK_TEXT, requestRiskAssessment, type RiskResult } from "./toolRequests";
import { failureText } from "./toolRun";
import { useToolRun } from "./useToolRun";

const DIRECTIONS: readonly Direction[] = ["Buy", "Sell", "Hold"];
const TOLERANCES: readonly Tolerance[] = ["low", "medium", "high"];
const capitalized = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);

type PriceField = "entry" | "target" | "stop";

/** The FX rates of the snapshot (units per US dollar), and whether the first look-up has ended. */
function useFxRates(): { rates: RateMap | null; ready: boolean } {
  const [state, setState] = useState<{ rates: RateMap | null; ready: boolean }>({ rates: null, ready: false });
  useEffect(() => {
    let live = true;
    fxService
      .getFxRates()
      .catch(() => null)
      .then((fx) => live && setState((s) => ({ rates: s.rates ?? fx?.rates ?? null, ready: true })));
    const unsubscribe = fxService.subscribe((fx) => setState({ rates: fx.rates, ready: true }));
    return () => {
      live = false;
      unsubscribe();
    };
  }, []);
  return state;
}

/** A figure with two decimals, or "—" when there is none or it is 0. */
function figure(value: number | null, suffix = ""): string {
  return value === null || value === 0 || !Number.isFinite(value) ? "—" : `${value.toFixed(2)}${suffix}`;
}

function RiskResultView({ result, currencySymbol, onBack }: { result: RiskResult; currencySymbol: string; onBack: () => void }) {
  const loss = result.maxLossAmount;
  return (
    <ResultFrame heading="Risk Analysis Results" onBack={onBack}>
      <div className="grid grid-cols-2 gap-4">
        <StatCard label="Risk / Reward Ratio" value={figure(result.riskRewardRatio)} />
        <StatCard label="Max Position Size" value={figure(result.maxPositionSize)} />
        <StatCard label="Capital at Risk" value={figure(result.capitalAtRiskPercent, "%")} />
        <StatCard
          label="Max Loss Amount"
          value={loss === null || loss === 0 || !Number.isFinite(loss) ? "—" : `${currencySymbol}${formatNumber(loss)}`}
          tone="fall"
        />
      </div>
      {result.explanation && (
        <ResultSection title="AI Explanation">
          <p className="whitespace-pre-wrap text-sm text-muted-foreground">{result.explanation}</p>
        </ResultSection>
      )}
    </ResultFrame>
  );
}

/** While the page shows, the document itself does not scroll. */
function useDocumentScrollOff() {
  useEffect(() => {
    const root = document.documentElement;
    const before = { root: root.style.overflow, body: document.body.style.overflow };
    root.style.overflow = "hidden";
    document.body.style.overflow = "hidden";
    return () => {
      root.style.overflow = before.root;
      document.body.style.overflow = before.body;
    };
  }, []);
}

/**
 * Sizes a planned trade: reward to risk, the largest position, the share of capital at risk and
 * the largest loss. Every amount on the page is in the display currency and follows it.
 */
export function RiskAssessmentPage() {
  const location = useLocation();
  const { getToken } = useAppAuth();
  const { baseCurrency, symbol: currencySymbol } = useCurrency();
  const { rates, ready: ratesReady } = useFxRates();
  useDocumentScrollOff();

  const incomingSymbol = stateSymbol(location.state);
  const incomingEntryUsd = stateEntryPrice(location.state);
  const [symbol, setSymbol] = useState(incomingSymbol ?? "");
  const [capital, setCapital] = useState<MoneyField>(EMPTY_MONEY);
  const [prices, setPrices] = useState<Record<PriceField, MoneyField>>({ entry: EMPTY_MONEY, target: EMPTY_MONEY, stop: EMPTY_MONEY });
  const [direction, setDirection] = useState<Direction>("Buy");
  const [tolerance, setTolerance] = useState<Tolerance>("medium");
  const [messages, setMessages] = useState<RiskMessages>({});
  const [fetchingPrice, setFetchingPrice] = useState(false);
  const assessment = useToolRun<RiskResult>();

  const dropMessage = (field: RiskField) => setMessages(({ [field]: _dropped, ...rest }) => rest);

  // The entry price handed over comes in US dollars; it shows in the display currency once the
  // rates are known (as the price button does), so sizing is not off by the rate.
  const entryPrefilled = useRef(false);
  useEffect(() => {
    if (entryPrefilled.current || incomingEntryUsd === null || !ratesReady) return;
    entryPrefilled.current = true;
    setPrices((p) => ({ ...p, entry: moneyFromUsd(incomingEntryUsd, baseCurrency, rates) }));
  }, [incomingEntryUsd, ratesReady, rates, baseCurrency]);

  // An empty capital field fills from the portfolio's value, unless the user types first.
  const capitalEmpty = capital.text === "";
  const capitalText = useRef(capital.text);
  capitalText.current = capital.text;
  useEffect(() => {
    if (!capitalEmpty || !ratesReady) return;
    let live = true;
    loadPortfolioValueUsd()
      .then((valueUsd) => {
        if (live && valueUsd !== null && valueUsd > 0 && capitalText.current === "") setCapital(moneyFromUsd(valueUsd, baseCurrency, rates));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [capitalEmpty, baseCurrency, ratesReady, rates]);

  // A change of display currency carries every amount on the page over to the new currency.
  const previousCurrency = useRef(baseCurrency);
  useEffect(() => {
    const previous = previousCurrency.current;
    if (previous === baseCurrency) return;
    previousCurrency.current = baseCurrency;
    const carry = (field: MoneyField) => moneyAfterCurrencyChange(field, previous, baseCurrency, rates);
    setCapital(carry);
    setPrices((p) => ({ entry: carry(p.entry), target: carry(p.target), stop: carry(p.stop) }));
  }, [baseCurrency, rates]);

  const typeCapital = (text: string) => {
    setCapital(moneyFromTyped(text, baseCurrency, rates));
    dropMessage("capital");
  };
  const typePrice = (field: PriceField) => (text: string) => {
    setPrices((p) => ({ ...p, [field]: moneyFromTyped(text, baseCurrency, rates) }));
    dropMessage(field);
  };

  const fetchEntryPrice = async () => {
    const wanted = symbol.trim();
    if (wanted === "") {
      setMessages((m) => ({ ...m, symbol: "Symbol required to fetch price" }));
      return;
    }
    setFetchingPrice(true);
    try {
      const stock = await marketStocksService.getStock(wanted);
      if (!stock || typeof stock.price !== "number" || !Number.isFinite(stock.price)) {
        setMessages((m) => ({ ...m, entry: "Could not fetch price for symbol" }));
        return;
      }
      const quoteCurrency = typeof stock.currency === "string" && stock.currency !== "" ? stock.currency.toUpperCase() : "USD";
      const shown = priceInDisplayCurrency(stock.price, quoteCurrency, baseCurrency, rates);
      const displayRate = rateOf(rates, baseCurrency);
      const usd = quoteCurrency === "USD" ? stock.price : displayRate > 0 ? round(shown / displayRate, 6) : null;
      setPrices((p) => ({ ...p, entry: { text: String(shown), usd } }));
      dropMessage("entry");
    } catch (failure) {
      console.warn("fetchCurrentPriceForSymbol failed", failure);
      setMessages((m) => ({ ...m, entry: "Failed to fetch price" }));
    } finally {
      setFetchingPrice(false);
    }
  };

  const inputs = { symbol, capital: capital.text, entry: prices.entry.text, target: prices.target.text, stop: prices.stop.text, direction };

  const assess = () => {
    const found = validateRisk(inputs);
    setMessages(found);
    if (Object.keys(found).length > 0) return;
    const body = {
      symbol,
      entryPrice: Number(prices.entry.text),
      targetPrice: Number(prices.target.text),
      stopLoss: Number(prices.stop.text),
      capital: Number(capital.text),
      riskTolerance: tolerance,
    };
    void assessment.run(
      async (signal) => {
        let token: string | null = null;
        try {
          token = await getToken();
        } catch (failure) {
          console.warn("[RiskAssessment] getToken failed:", failure);
        }
        console.debug("[RiskAssessment] Authorization token available:", Boolean(token));
        return requestRiskAssessment(body, token, signal);
      },
      (failure) => {
        console.error("Risk API error", failure);
        return `⚠ ${failureText(failure, RISK_FALLBACK_TEXT)}`;
      },
    );
  };

  const reset = () => {
    setSymbol("");
    setCapital(EMPTY_MONEY);
    setPrices({ entry: EMPTY_MONEY, target: EMPTY_MONEY, stop: EMPTY_MONEY });
    setDirection("Buy");
    setTolerance("medium");
    setMessages({});
    assessment.reset();
  };

  const side = (
    <>
      <CurrencyConverterCard />
      <SideCard
        title="Quick Help"
        tips={[
          "Enter accurate prices and your total account capital for precise position sizing.",
          "Stop loss must be below entry for long positions; above entry for short positions.",
          "Target price should reflect your reward objective; always compare risk vs reward ratio.",
        ]}
      />
    </>
  );

  const busy = assessment.busy;
  return (
    <ToolPage
      title="Risk Assessment"
      description="Educational risk sizing tool powered by deterministic AI calculations. Analyze your positions with precision and confidence."
      side={side}
    >
      {assessment.result ? (
        <RiskResultView result={assessment.result} currencySymbol={currencySymbol} onBack={assessment.back} />
      ) : (
        <div className="flex flex-col gap-5">
          {incomingSymbol !== null && symbol === incomingSymbol && (
            <p data-prefill-banner="" className="rounded-lg border border-border bg-background/40 px-3 py-2 text-xs text-muted-foreground">
              Prefilled: {incomingSymbol}
              {prices.entry.text !== "" && ` — entry ${currencySymbol}${prices.entry.text}`}
            </p>
          )}
          <div className="grid grid-cols-2 gap-4">
            <TextField
              label="Symbol"
              value={symbol}
              onChange={(value) => {
                setSymbol(value);
                dropMessage("symbol");
              }}
              placeholder="AAPL"
              upperCase
              message={messages.symbol}
            />
            <TextField
              label="Account Capital"
              value={capital.text}
              onChange={typeCapital}
              placeholder="100000.00"
              numeric
              step="0.01"
              lead={currencySymbol}
              message={messages.capital}
            />
            <TextField
              label="Entry Price"
              value={prices.entry.text}
              onChange={typePrice("entry")}
              placeholder="150.00"
              numeric
              step="0.01"
              message={messages.entry}
              trail={
                <button
                  type="button"
                  aria-label="Use current price"
                  title="Use current price"
                  onClick={() => void fetchEntryPrice()}
                  disabled={fetchingPrice || symbol.trim() === ""}
                  className="flex min-w-7 items-center justify-center rounded-md border border-border px-2 py-0.5 text-xs transition-colors hover:border-foreground/40 disabled:cursor-not-allowed disabled:opacity-50"
                >
                  {fetchingPrice ? <Spinner size="sm" /> : currencySymbol}
                </button>
              }
            />
            <TextField label="Target Price" value={prices.target.text} onChange={typePrice("target")} placeholder="175.00" numeric step="0.01" message={messages.target} />
            <TextField label="Stop Loss" value={prices.stop.text} onChange={typePrice("stop")} placeholder="140.00" numeric step="0.01" message={messages.stop} />
          </div>
          <ChoiceGroup label="Direction" options={DIRECTIONS} value={direction} onChange={setDirection} />
          <ChoiceGroup label="Risk Tolerance" options={TOLERANCES} value={tolerance} onChange={setTolerance} labelOf={capitalized} />
          <FormActions
            onReset={reset}
            resetDisabled={false}
            runLabel="Assess Risk"
            busyLabel="Assessing"
            busy={busy}
            runDisabled={busy || !canAssess(inputs)}
            onRun={assess}
          />
          <ErrorBox text={assessment.error} />
        </div>
      )}
    </ToolPage>
  );
}
