import { Check, Copy } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useLocation } from "react-router";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { Markdown } from "./Markdown";
import { stateSymbol } from "./navigationState";
import { BusyPanel, ChoiceGroup, ErrorBox, FormActions, ResultSection, SideCard, TextField, ToolPage, VerifiedLine } from "./ToolFrame";
import { NEWS_UNAVAILABLE_TEXT, lookUpNewsSentiment, requestNewsSentiment, type NewsSentiment, type NewsWindow } from "./toolRequests";
import { knownFailureText } from "./toolRun";
import { Typewriter } from "./Typewriter";
import { useToolRun } from "./useToolRun";

const WINDOWS: readonly NewsWindow[] = ["24h", "7d"];
/** The look-up waits for typing to pause this long. */
export const LOOKUP_DELAY_MS = 500;
export const COPIED_MS = 2000;

/** The text the copy button puts on the clipboard. */
export function newsClipboardText(analysis: NewsSentiment): string {
  return `Stock Sentiment: ${analysis.symbol} (${analysis.bias})\nThesis: ${analysis.sentiment_thesis}\n\nOutlook: ${analysis.outlook_summary}`;
}

function biasColour(bias: string): string {
  if (bias === "Bullish") return "text-rise";
  if (bias === "Bearish") return "text-fall";
  return "text-amber-500";
}

function FadeIn({ delay, children }: { delay: number; children: ReactNode }) {
  return (
    <motion.div initial={{ opacity: 0, y: 6 }} animate={{ opacity: 1, y: 0 }} transition={{ duration: 0.35, delay }}>
      {children}
    </motion.div>
  );
}

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), COPIED_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
    } catch (failure) {
      console.warn("[NewsImpact] Copy to clipboard failed:", failure);
    }
  };
  return (
    <button
      type="button"
      aria-label={copied ? "Copied" : "Copy analysis"}
      title="Copy to clipboard"
      onClick={() => void copy()}
      className="flex size-9 items-center justify-center rounded-lg border border-border transition-colors hover:border-foreground/40"
    >
      {copied ? <Check className="size-4 text-rise" aria-hidden="true" /> : <Copy className="size-4" aria-hidden="true" />}
    </button>
  );
}

function AnalysisView({ analysis, onLeave }: { analysis: NewsSentiment; onLeave: () => void }) {
  const score = analysis.sentiment_score;
  return (
    <div data-tool-result="" className="flex flex-col gap-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="font-display text-4xl">{analysis.symbol}</h2>
          <VerifiedLine generatedAt={analysis.generatedAt} />
        </div>
        <div className="flex items-center gap-2">
          <CopyButton text={newsClipboardText(analysis)} />
          <button
            type="button"
            onClick={onLeave}
            className="rounded-lg border border-border px-3 py-1.5 text-sm transition-colors hover:border-foreground/40"
          >
            {analysis.cached ? "Change symbol" : "New analysis"}
          </button>
        </div>
      </div>
      <div className="grid grid-cols-2 gap-4">
        <div data-stat="Directional Bias" className="rounded-xl border border-border bg-background/40 p-4">
          <p className="text-xs uppercase tracking-wide text-muted-foreground">Directional Bias</p>
          <p className="mt-1 flex items-baseline gap-3">
            <span className={`text-2xl font-medium ${biasColour(analysis.bias)}`}>{analysis.bias || "—"}</span>
            {analysis.confidence && <span className="text-sm text-muted-foreground">{analysis.confidence} Confidence</span>}
          </p>
        </div>
        <div data-stat="Collective Strength" className="rounded-xl border border-border bg-background/40 p-4">
          <p className="text-xs uppercase tracking-wide text-muted-foreground">Collective Strength</p>
          <p className={`mt-1 text-2xl font-medium ${score !== null && score > 0.5 ? "text-rise" : "text-fall"}`}>
            {score === null ? "—" : `${(score * 100).toFixed(0)}%`}
          </p>
        </div>
      </div>
      <ResultSection title="Market Thesis">
        <p className="font-display text-lg leading-relaxed">
          &ldquo;
          <Typewriter text={analysis.sentiment_thesis} stepMs={10} />
          &rdquo;
        </p>
      </ResultSection>
      <div className="grid grid-cols-2 gap-6">
        <ResultSection title="Bullish Indicators">
          {analysis.signals.length === 0 && <p className="text-sm text-muted-foreground">—</p>}
          {analysis.signals.map((entry, i) => (
            <FadeIn key={i} delay={0.1 * (i + 1)}>
              <p className="text-sm text-muted-foreground">{entry}</p>
            </FadeIn>
          ))}
        </ResultSection>
        <ResultSection title="Emerging Risks">
          {analysis.risks.length === 0 && <p className="text-sm text-muted-foreground">—</p>}
          {analysis.risks.map((entry, i) => (
            <FadeIn key={i} delay={0.4 + 0.1 * i}>
              <p className="text-sm text-muted-foreground">{entry}</p>
            </FadeIn>
          ))}
        </ResultSection>
      </div>
      <FadeIn delay={0.8}>
        <ResultSection title="Evidence Synthesis">
          <Markdown text={analysis.reasoning} />
        </ResultSection>
      </FadeIn>
      <FadeIn delay={1}>
        <ResultSection title="Strategic Outlook">
          <Markdown text={analysis.outlook_summary} />
        </ResultSection>
      </FadeIn>
    </div>
  );
}

/**
 * The news-derived thesis for one stock. A stored analysis for the typed symbol and window shows
 * as soon as typing pauses; "Analyze" asks for a new one.
 */
export function NewsImpactPage() {
  const location = useLocation();
  const { isGenerating } = useAIGeneration();
  const [symbol, setSymbol] = useState(() => stateSymbol(location.state) ?? "");
  const [newsWindow, setNewsWindow] = useState<NewsWindow>("24h");
  const analysis = useToolRun<NewsSentiment>();
  const { show } = analysis;
  const pendingLookUp = useRef<(() => void) | null>(null);

  useEffect(() => {
    const incoming = stateSymbol(location.state);
    if (incoming !== null) setSymbol(incoming);
  }, [location.state, location.key]);

  // The stored analysis for what is typed; only the look-up for the current symbol and window counts.
  useEffect(() => {
    const wanted = symbol.trim();
    if (wanted.length < 2) {
      show(null);
      return;
    }
    const controller = new AbortController();
    const timer = setTimeout(() => {
      void lookUpNewsSentiment(wanted, newsWindow, controller.signal).then((found) => {
        if (!controller.signal.aborted && found !== "unchanged") show(found);
      });
    }, LOOKUP_DELAY_MS);
    const cancel = () => {
      clearTimeout(timer);
      controller.abort();
    };
    pendingLookUp.current = cancel;
    return cancel;
  }, [symbol, newsWindow, show]);

  const analyze = () => {
    if (symbol.trim() === "" || isGenerating || analysis.result?.cached) return;
    // A look-up still on its way must not replace the analysis asked for now.
    pendingLookUp.current?.();
    void analysis.run(
      (signal) => requestNewsSentiment(symbol, newsWindow, signal),
      (failure) => knownFailureText(failure, NEWS_UNAVAILABLE_TEXT),
    );
  };

  const reset = () => {
    setSymbol("");
    setNewsWindow("24h");
    analysis.reset();
  };

  const side = (
    <>
      <SideCard
        title="Quick Help"
        tips={[
          "Enter the stock symbol and select a timeframe to run the impact analysis.",
          "Analysis is strictly dataset-aware. Results only refresh if new index data is detected.",
        ]}
      />
      <SideCard title="Model Logic" tips={["The News Impact engine resolves conflicting headlines to find directional consensus."]} />
    </>
  );

  let main;
  if (analysis.result) main = <AnalysisView analysis={analysis.result} onLeave={analysis.back} />;
  else if (analysis.busy) main = <BusyPanel text="Analyzing..." onReset={reset} />;
  else {
    main = (
      <div className="flex flex-col gap-5">
        <TextField label="Symbol" value={symbol} onChange={setSymbol} placeholder="AAPL" upperCase />
        <ChoiceGroup label="Analysis Window" options={WINDOWS} value={newsWindow} onChange={setNewsWindow} labelOf={(w) => w.toUpperCase()} />
        <FormActions
          onReset={reset}
          resetDisabled={false}
          runLabel="Analyze"
          busyLabel="Analyzing"
          busy={analysis.busy}
          runDisabled={symbol.trim() === "" || isGenerating}
          onRun={analyze}
        />
        <ErrorBox text={analysis.error} />
      </div>
    );
  }

  return (
    <ToolPage
      id="induction-news-impact"
      title="News Impact Analysis"
      description="Aggregated directional thesis derived from global news indexes and technical catalysts."
      side={side}
    >
      {main}
    </ToolPage>
  );
}
