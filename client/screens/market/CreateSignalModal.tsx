import * as Dialog from "@radix-ui/react-dialog";
import { ArrowLeft, ArrowRight, Check, X } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useCurrency } from "../../app/CurrencyProvider";
import { Spinner } from "../../app/Spinner";
import type { CallInput } from "../../services/callsService";
import { fxService } from "../../services/fxService";
import { marketStocksService } from "../../services/marketStocksService";
import type { RateMap } from "../../services/money";
import {
  HORIZON_LABELS,
  INITIAL_FIELDS,
  REASONING_MAX_LENGTH,
  SYMBOL_MAX_LENGTH,
  TYPE_LABELS,
  buildCallInput,
  displayToUsdRate,
  isCheckableSymbol,
  priceInDisplayCurrency,
  stepCount,
  validatePrices,
  type SignalFormFields,
  type SignalMode,
} from "./signalForm";

/** How long the symbol check waits after the last change. */
export const SYMBOL_CHECK_DELAY_MS = 250;

/** Shown instead of submitting when prices typed in another currency cannot be turned into US dollars. */
export const NO_RATE_MESSAGE = "Exchange rates unavailable: prices cannot be converted to USD";

export interface CreateSignalModalProps {
  open: boolean;
  onClose: () => void;
  /** Receives the CallInput (prices in US dollars); a rejection keeps the dialog open. */
  onCommit: (input: CallInput) => Promise<unknown> | unknown;
  title?: string;
  submitLabel?: string;
  mode?: SignalMode;
}

async function currentRates(): Promise<RateMap | null> {
  return (await fxService.getFxRates())?.rates ?? null;
}

/**
 * The step-by-step dialog for a new call ("signal" mode) or a new portfolio position ("position"
 * mode): checks the symbol against the market data, proposes the current price, validates the
 * prices against the direction and hands its caller a CallInput in US dollars. It stores nothing.
 */
export function CreateSignalModal({ open, onClose, onCommit, title = "Post Signal", submitLabel = "Post Signal", mode = "signal" }: CreateSignalModalProps) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay data-signal-backdrop="" className="fixed inset-0 z-[200] bg-black/60 backdrop-blur-[2px]" />
        <Dialog.Content
          aria-describedby={undefined}
          className="fixed left-1/2 top-1/2 z-[201] w-[min(28rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 rounded-2xl border border-border bg-background text-foreground shadow-2xl focus:outline-none"
        >
          {/* Mounted afresh on every opening: step 1, initial fields, no error, no flags. */}
          <SignalForm onClose={onClose} onCommit={onCommit} title={title} submitLabel={submitLabel} mode={mode} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function SignalForm({ onClose, onCommit, title, submitLabel, mode }: Required<Omit<CreateSignalModalProps, "open">>) {
  const { baseCurrency, symbol: currencySymbol } = useCurrency();
  const [step, setStep] = useState(1);
  const [fields, setFields] = useState<SignalFormFields>(INITIAL_FIELDS);
  const [verified, setVerified] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const [fetchingPrice, setFetchingPrice] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState("");

  // The symbol as it stands now, for answers that arrive after it changed.
  const symbolNow = useRef(fields.symbol);
  symbolNow.current = fields.symbol;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const checkRun = useRef(0);

  const steps = stepCount(mode);
  const set = <K extends keyof SignalFormFields>(key: K, value: SignalFormFields[K]) => setFields((f) => ({ ...f, [key]: value }));

  useEffect(() => {
    const timer = setTimeout(() => {
      const symbol = fields.symbol.trim();
      if (!isCheckableSymbol(symbol)) {
        setVerified(false);
        setError("");
        return;
      }
      const run = ++checkRun.current;
      const stillCurrent = () => mounted.current && symbolNow.current.trim() === symbol;
      setVerifying(true);
      setError("");
      void (async () => {
        try {
          const stock = await marketStocksService.getStock(symbol);
          if (!stillCurrent()) return;
          const known = stock !== null && typeof stock.symbol === "string" && stock.symbol.toUpperCase() === symbol;
          if (!known || typeof stock.price !== "number" || !(stock.price > 0)) {
            setVerified(false);
            setError("Unknown symbol");
            return;
          }
          setVerified(true);
          const rates = await currentRates();
          if (!stillCurrent()) return;
          const price = priceInDisplayCurrency(stock.price, stock.currency, baseCurrency, rates);
          setFields((f) => (f.entry === "" ? { ...f, entry: price.toFixed(2) } : f));
        } catch {
          if (!stillCurrent()) return;
          setVerified(false);
          setError("Verification error");
        } finally {
          if (mounted.current && run === checkRun.current) setVerifying(false);
        }
      })();
    }, SYMBOL_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [fields.symbol, fields.entry, baseCurrency]);

  const onSymbolInput = (text: string) => {
    set("symbol", text.toUpperCase().slice(0, SYMBOL_MAX_LENGTH));
    setVerified(false);
    setError("");
  };

  const fetchCurrentPrice = async () => {
    const symbol = fields.symbol.trim();
    if (symbol === "") {
      setError("Symbol required to fetch price");
      return;
    }
    setFetchingPrice(true);
    try {
      const stock = await marketStocksService.getStock(symbol);
      if (!stock || typeof stock.price !== "number" || !Number.isFinite(stock.price)) {
        setError("Could not fetch price for symbol");
        return;
      }
      const price = priceInDisplayCurrency(stock.price, stock.currency, baseCurrency, await currentRates());
      set("entry", price.toFixed(2));
      setError("");
    } catch (failure) {
      console.warn("fetchCurrentPrice failed", failure);
      setError("Failed to fetch price");
    } finally {
      if (mounted.current) setFetchingPrice(false);
    }
  };

  const submit = async () => {
    setSubmitting(true);
    try {
      let toUsd = 1;
      if (baseCurrency !== "USD") {
        let rates: RateMap | null = null;
        try {
          rates = await currentRates();
          if (rates === null) throw new Error("no FX rates available");
        } catch (failure) {
          console.warn("Failed to fetch FX rates for conversion", failure);
        }
        const rate = displayToUsdRate(baseCurrency, rates);
        if (rate === null) {
          // Submitting the prices as typed would store ₹12,450 as $12,450.
          setError(NO_RATE_MESSAGE);
          return;
        }
        toUsd = rate;
      }
      try {
        await onCommit(buildCallInput(fields, toUsd));
      } catch (failure) {
        console.error("Error submitting signal", failure);
        setError("Failed to submit");
        return;
      }
      onClose();
    } finally {
      if (mounted.current) setSubmitting(false);
    }
  };

  const validation = step >= 2 ? validatePrices(fields, mode) : null;
  const canAdvance = step === 1 ? verified && !verifying : validation === null;
  const lastStep = step === steps;

  return (
    <div className="flex flex-col">
      <header className="flex items-start justify-between gap-4 border-b border-border px-6 pb-4 pt-5">
        <div>
          <Dialog.Title className="text-2xl">{title}</Dialog.Title>
          <p className="mt-1 text-xs tracking-wide text-muted-foreground">
            Step {step} of {steps}
          </p>
        </div>
        <Dialog.Close aria-label="Close dialog" className="rounded-md p-1.5 text-muted-foreground transition-colors hover:bg-accent hover:text-foreground">
          <X className="size-4" aria-hidden="true" />
        </Dialog.Close>
      </header>

      <motion.div
        key={step}
        initial={{ opacity: 0, x: 12 }}
        animate={{ opacity: 1, x: 0 }}
        transition={{ duration: 0.18 }}
        className="flex flex-col gap-5 px-6 py-5"
      >
        {step === 1 && (
          <>
            <Field label="Stock Symbol" htmlFor="signal-symbol" hint="Letters only • Max 10">
              <div className="relative">
                <input
                  id="signal-symbol"
                  autoFocus
                  autoComplete="off"
                  spellCheck={false}
                  value={fields.symbol}
                  maxLength={SYMBOL_MAX_LENGTH}
                  placeholder="SYMBOL"
                  onChange={(e) => onSymbolInput(e.target.value)}
                  className={`${INPUT} pr-9 font-mono uppercase tracking-wider`}
                />
                <span className="absolute right-3 top-1/2 -translate-y-1/2">
                  {verifying ? <Spinner size="sm" /> : verified ? <Check data-symbol-verified="" aria-label="Symbol verified" className="size-4 text-rise" /> : null}
                </span>
              </div>
              <ErrorLine text={error} />
            </Field>
            <Choice label="Call Type" options={TYPE_LABELS} value={fields.type} onChange={(v) => set("type", v)} />
            <Choice label="Time Horizon" options={HORIZON_LABELS} value={fields.horizon} onChange={(v) => set("horizon", v)} />
          </>
        )}

        {step === 2 && (
          <>
            <Field label="Entry Price" htmlFor="signal-entry">
              <div className="flex gap-2">
                <PriceInput id="signal-entry" value={fields.entry} onChange={(v) => set("entry", v)} />
                <button
                  type="button"
                  aria-label="Fetch current price"
                  title="Fetch current price"
                  disabled={fetchingPrice}
                  onClick={() => void fetchCurrentPrice()}
                  className="flex w-11 shrink-0 items-center justify-center rounded-lg border border-border text-sm font-medium transition-colors hover:bg-accent disabled:opacity-60"
                >
                  {fetchingPrice ? <Spinner size="sm" /> : currencySymbol}
                </button>
              </div>
            </Field>
            {mode === "signal" && (
              <>
                <Field label="Target Price" htmlFor="signal-target" hint="Target usually 5-20% away from entry">
                  <PriceInput id="signal-target" value={fields.target} onChange={(v) => set("target", v)} />
                </Field>
                <Field label="Stop Loss" htmlFor="signal-stop" hint="Stop loss protects your downside">
                  <PriceInput id="signal-stop" value={fields.stop} onChange={(v) => set("stop", v)} />
                </Field>
              </>
            )}
            <Field label="Quantity" htmlFor="signal-quantity">
              <input
                id="signal-quantity"
                type="number"
                step={1}
                min={1}
                placeholder="1"
                value={fields.quantity}
                onChange={(e) => set("quantity", e.target.value)}
                className={INPUT}
              />
            </Field>
            {validation && (
              <p role="alert" data-validation="" className="rounded-lg border border-fall/40 bg-fall/10 px-3 py-2 text-sm text-fall">
                {validation}
              </p>
            )}
            <ErrorLine text={error} />
          </>
        )}

        {step === 3 && (
          <>
            <Field label="Reasoning (Optional)" htmlFor="signal-reasoning">
              <textarea
                id="signal-reasoning"
                rows={5}
                maxLength={REASONING_MAX_LENGTH}
                placeholder="What is the key reason behind this signal?"
                value={fields.reasoning}
                onChange={(e) => set("reasoning", e.target.value.slice(0, REASONING_MAX_LENGTH))}
                className={`${INPUT} resize-none`}
              />
              <p className="text-right text-xs text-muted-foreground">
                {fields.reasoning.length} / {REASONING_MAX_LENGTH} characters
              </p>
            </Field>
            <ErrorLine text={error} />
          </>
        )}
      </motion.div>

      <footer className="flex items-center justify-between gap-3 border-t border-border px-6 py-4">
        {step > 1 ? (
          <button type="button" onClick={() => setStep((s) => s - 1)} className={SECONDARY_BUTTON}>
            <ArrowLeft className="size-4" aria-hidden="true" />
            Back
          </button>
        ) : (
          <span />
        )}
        {lastStep ? (
          <button type="button" disabled={submitting || validation !== null} onClick={() => void submit()} className={PRIMARY_BUTTON}>
            {submitting && <Spinner size="sm" className="border-primary-foreground border-t-transparent" />}
            {submitLabel}
          </button>
        ) : (
          <button type="button" disabled={!canAdvance} onClick={() => setStep((s) => s + 1)} className={PRIMARY_BUTTON}>
            Next
            <ArrowRight className="size-4" aria-hidden="true" />
          </button>
        )}
      </footer>
    </div>
  );
}

const INPUT =
  "w-full rounded-lg border border-border bg-secondary/40 px-3 py-2 text-sm text-foreground outline-none transition-colors placeholder:text-muted-foreground/70 focus:border-foreground/40";
const PRIMARY_BUTTON =
  "inline-flex items-center gap-2 rounded-lg bg-primary px-4 py-2 text-sm font-medium text-primary-foreground transition-opacity hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40";
const SECONDARY_BUTTON = "inline-flex items-center gap-2 rounded-lg px-3 py-2 text-sm text-muted-foreground transition-colors hover:bg-accent hover:text-foreground";

function Field({ label, htmlFor, hint, children }: { label: string; htmlFor: string; hint?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={htmlFor} className="text-xs font-medium uppercase tracking-wider text-muted-foreground">
        {label}
      </label>
      {children}
      {hint && <p className="text-xs text-muted-foreground/80">{hint}</p>}
    </div>
  );
}

function PriceInput({ id, value, onChange }: { id: string; value: string; onChange: (value: string) => void }) {
  return (
    <input id={id} type="number" step={0.01} min={0} placeholder="0.00" value={value} onChange={(e) => onChange(e.target.value)} className={`${INPUT} font-mono`} />
  );
}

function Choice<T extends string>({ label, options, value, onChange }: { label: string; options: T[]; value: T; onChange: (value: T) => void }) {
  return (
    <div role="group" aria-label={label} className="flex flex-col gap-1.5">
      <span className="text-xs font-medium uppercase tracking-wider text-muted-foreground">{label}</span>
      <div className="grid grid-cols-3 gap-2">
        {options.map((option) => (
          <button
            key={option}
            type="button"
            aria-pressed={option === value}
            onClick={() => onChange(option)}
            className={`rounded-lg border px-3 py-2 text-sm transition-colors ${
              option === value ? "border-foreground bg-foreground text-background" : "border-border text-muted-foreground hover:bg-accent hover:text-foreground"
            }`}
          >
            {option}
          </button>
        ))}
      </div>
    </div>
  );
}

function ErrorLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p data-error-line="" className="text-sm text-fall">
      {text}
    </p>
  );
}
