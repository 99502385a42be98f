import { Check, Copy, ShieldAlert, TrendingUp } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useState, type ReactNode } from "react";
import { HoverStockLink } from "../../app/HoverStockLink";
import { getRelativeAge, plainAnalysisText } from "./aiSignal";
import { AnalysisMarkdown } from "./AnalysisMarkdown";

export const REVEAL_STEP_MS = 15;
export const REVEAL_STEP_CHARS = 2;
export const COPIED_MS = 2000;

export interface AISignalCardProps {
  symbol: string;
  bias?: string;
  confidence?: string;
  timeHorizon?: string;
  keyDrivers?: readonly string[];
  riskFlags?: readonly string[];
  explanation?: string;
  cached?: boolean;
  cachedAt?: unknown;
  onRiskAssessment: () => void;
  onStockPrediction: () => void;
}

const nonBlank = (list: readonly string[] | undefined) => (list ?? []).filter((item) => typeof item === "string" && item.trim() !== "");

function biasChipClass(bias: string): string {
  if (bias === "Bullish") return "border-rise/40 bg-rise/10 text-rise";
  if (bias === "Bearish") return "border-fall/40 bg-fall/10 text-fall";
  return "border-border bg-secondary text-muted-foreground";
}

/** A bullet that fades in after the bullets before it. */
export function StaggerItem({ index, children, className = "" }: { index: number; children: ReactNode; className?: string }) {
  return (
    <motion.li
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.3, delay: 0.05 * index }}
      className={`flex gap-2 ${className}`}
    >
      {children}
    </motion.li>
  );
}

/** The explanation revealed two characters at a time, every 15 ms, until it all shows. */
function useProgressiveText(text: string, running: boolean): string {
  const [shown, setShown] = useState(1);
  useEffect(() => {
    setShown(1);
    if (!running) return;
    let count = 1;
    const timer = setInterval(() => {
      count = Math.min(count + REVEAL_STEP_CHARS, text.length);
      setShown(count);
      if (count >= text.length) clearInterval(timer);
    }, REVEAL_STEP_MS);
    return () => clearInterval(timer);
  }, [text, running]);
  return text.slice(0, shown);
}

function CopyAnalysisButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    navigator.clipboard
      .writeText(plainAnalysisText(text))
      .then(() => setCopied(true))
      .catch((failure: unknown) => console.error("[StockDetail] Copying the analysis failed:", failure));
  };
  return (
    <button type="button" onClick={copy} className="flex items-center gap-1.5 rounded-md border border-border px-2.5 py-1 text-xs transition hover:bg-accent">
      {copied ? <Check className="size-3.5 text-rise" aria-hidden="true" /> : <Copy className="size-3.5" aria-hidden="true" />}
      {copied ? "Copied" : "Copy analysis"}
    </button>
  );
}

/** The machine-made view of a stock: bias, confidence, horizon, drivers, risks and the analysis. */
export function AISignalCard(props: AISignalCardProps) {
  const bias = props.bias || "Neutral";
  const confidence = props.confidence || "Low";
  const timeHorizon = props.timeHorizon || "Medium";
  const explanation = props.explanation || "AI signal unavailable.";
  const drivers = nonBlank(props.keyDrivers);
  const risks = nonBlank(props.riskFlags);
  const [open, setOpen] = useState(false);
  const revealed = useProgressiveText(explanation, open);
  const age = props.cached ? getRelativeAge(props.cachedAt) : "";

  return (
    <article data-ai-signal-card="" className="flex flex-col gap-4 rounded-xl border border-border bg-secondary/20 p-5">
      <header className="flex flex-col gap-1">
        <div className="flex items-center gap-3">
          <HoverStockLink symbol={props.symbol} className="font-mono text-lg font-semibold" />
          {props.cached && (
            <span data-cached-badge="" className="rounded-full border border-border px-2 py-0.5 font-mono text-[10px] text-muted-foreground">
              {age ? `Cached · ${age}` : "Cached"}
            </span>
          )}
        </div>
        <p className="text-xs text-muted-foreground">Indicative machine analysis, not financial advice</p>
      </header>

      <dl className="grid grid-cols-3 gap-3 text-sm">
        <div className="flex flex-col gap-1">
          <dt className="text-[11px] uppercase tracking-wider text-muted-foreground">Market Bias</dt>
          <dd>
            <span data-bias={bias} className={`inline-block rounded-full border px-2.5 py-0.5 text-xs font-medium ${biasChipClass(bias)}`}>
              {bias}
            </span>
          </dd>
        </div>
        <div className="flex flex-col gap-1">
          <dt className="text-[11px] uppercase tracking-wider text-muted-foreground">Confidence</dt>
          <dd className="font-medium">{confidence}</dd>
        </div>
        <div className="flex flex-col gap-1">
          <dt className="text-[11px] uppercase tracking-wider text-muted-foreground">Time Horizon</dt>
          <dd className="font-medium">{timeHorizon}</dd>
        </div>
      </dl>

      <section aria-label="Key Drivers" className="flex flex-col gap-2">
        <h4 className="flex items-center gap-1.5 font-sans text-xs font-semibold uppercase tracking-wider">
          <TrendingUp className="size-3.5" aria-hidden="true" />
          Key Drivers
        </h4>
        {drivers.length === 0 ? (
          <p className="text-sm text-muted-foreground">AI analysis pending...</p>
        ) : (
          <ul data-key-drivers="" className="flex flex-col gap-1.5 text-sm">
            {drivers.map((driver, i) => (
              <StaggerItem key={`${i}-${driver}`} index={i}>
                <span aria-hidden="true" className="mt-2 size-1.5 shrink-0 rounded-full bg-foreground" />
                <span>{driver}</span>
              </StaggerItem>
            ))}
          </ul>
        )}
        {risks.length > 0 && (
          <>
            <h4 className="mt-2 flex items-center gap-1.5 font-sans text-xs font-semibold uppercase tracking-wider">
              <ShieldAlert className="size-3.5" aria-hidden="true" />
              Risk Flags
            </h4>
            <ul data-risk-flags="" className="flex flex-col gap-1.5 text-sm text-muted-foreground">
              {risks.map((risk, i) => (
                <StaggerItem key={`${i}-${risk}`} index={drivers.length + i}>
                  <span aria-hidden="true" className="mt-2 size-1.5 shrink-0 rounded-full bg-muted-foreground" />
                  <span>{risk}</span>
                </StaggerItem>
              ))}
            </ul>
          </>
        )}
      </section>

      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
          className="rounded-md border border-border px-2.5 py-1 text-xs transition hover:bg-accent"
        >
          {open ? "Hide detailed analysis" : "See detailed analysis"}
        </button>
        {open ? (
          <CopyAnalysisButton text={explanation} />
        ) : (
          <>
            <button type="button" onClick={props.onRiskAssessment} className="rounded-md border border-border px-2.5 py-1 text-xs transition hover:bg-accent">
              Risk Assessment
            </button>
            <button type="button" onClick={props.onStockPrediction} className="rounded-md border border-border px-2.5 py-1 text-xs transition hover:bg-accent">
              Stock Prediction
            </button>
          </>
        )}
      </div>

      {open && (
        <div data-explanation="" className="rounded-lg border border-border bg-background/60 p-4">
          <AnalysisMarkdown text={revealed} />
        </div>
      )}
    </article>
  );
}
