import { Filter, Radio } from "lucide-react";
import { memo, useState } from "react";
import { HoverStockLink } from "../../app/HoverStockLink";
import { Spinner } from "../../app/Spinner";
import { displayLocale } from "../../services/locale";
import type { TerminalSignal } from "../../services/terminalService";
import { OutsideLink } from "./OutsideLink";
import { confidenceText, isHighConfidence, signalType, timestampText, type SignalTone } from "./terminalRows";
import { useTerminalFeed } from "./useTerminalFeed";

export const STREAMS = [
  { id: "all", label: "Global" },
  { id: "neural", label: "Neural" },
  { id: "flow", label: "Flow" },
  { id: "sentiment", label: "Sentiment" },
] as const;

export type StreamId = (typeof STREAMS)[number]["id"];

const COLUMNS = ["Timestamp", "Type", "Symbol", "Summary / Technical Detail", "Confidence", "Verification"] as const;

const TONES: Record<SignalTone, { bar: string; text: string }> = {
  critical: { bar: "bg-fall", text: "text-fall" },
  alpha: { bar: "bg-primary", text: "text-primary" },
  warning: { bar: "bg-amber-500", text: "text-amber-600 dark:text-amber-400" },
  plain: { bar: "bg-muted-foreground/40", text: "text-muted-foreground" },
};

function grouped(value: number): string {
  try {
    return value.toLocaleString(displayLocale());
  } catch {
    return String(value);
  }
}

function Statistic({ label, value }: { label: string; value: string }) {
  return (
    <div data-terminal-stat={label} className="flex min-w-32 flex-col gap-1 rounded-xl border border-border bg-secondary/30 px-4 py-3">
      <span className="font-mono text-[10px] tracking-widest text-muted-foreground uppercase">{label}</span>
      <span className="font-mono text-xl tabular-nums">{value}</span>
    </div>
  );
}

const SignalRow = memo(function SignalRow({ signal }: { signal: TerminalSignal }) {
  const type = signalType(signal.type);
  const tone = TONES[type.tone];
  const high = isHighConfidence(signal.confidence);
  const summaryTitle = signal.detail ? `${signal.summary} — ${signal.detail}` : signal.summary;
  return (
    <tr data-signal-row={signal.id} className="border-b border-border/60 last:border-b-0 hover:bg-secondary/40">
      <td className="px-4 py-3 font-mono text-xs whitespace-nowrap text-muted-foreground tabular-nums">{timestampText(signal.timestamp)}</td>
      <td className="px-4 py-3">
        <span data-signal-type={type.tone} className={`flex items-center gap-2 font-mono text-[11px] font-semibold tracking-wider ${tone.text}`}>
          <span aria-hidden="true" className={`h-3.5 w-1 rounded-full ${tone.bar}`} />
          {type.label}
        </span>
      </td>
      <td className="px-4 py-3 font-mono text-sm font-semibold">
        {signal.symbol ? <HoverStockLink symbol={signal.symbol} /> : <span className="text-muted-foreground/40">—</span>}
      </td>
      <td className="max-w-0 px-4 py-3 text-sm">
        <span className="block truncate" title={summaryTitle}>
          {signal.summary}
          {signal.detail && <span className="text-xs text-muted-foreground italic"> — {signal.detail}</span>}
        </span>
      </td>
      <td
        data-confidence={high ? "high" : "normal"}
        className={`px-4 py-3 text-right font-mono text-sm tabular-nums ${high ? "font-semibold text-primary" : "text-muted-foreground"}`}
      >
        {confidenceText(signal.confidence)}
      </td>
      <td className="px-4 py-3 font-mono text-xs text-muted-foreground">
        {signal.source && (
          <OutsideLink href={signal.source.url} className="max-w-full">
            <span className="truncate">{signal.source.label}</span>
          </OutsideLink>
        )}
      </td>
    </tr>
  );
});

/**
 * The Alpha Terminal: the signal engine's stream, one of four, asked for again every 10 seconds
 * while the page is shown. Failures show as an empty feed until a later answer arrives.
 */
export function TerminalPage() {
  const [stream, setStream] = useState<StreamId>("all");
  const feed = useTerminalFeed(stream);

  return (
    <div className="mx-auto flex max-w-[96rem] flex-col gap-6 px-8 py-8">
      <header className="flex flex-wrap items-end justify-between gap-6">
        <div>
          <h1 className="flex items-center gap-3 text-4xl">
            Alpha Terminal
            <Radio aria-hidden="true" className="size-5 text-muted-foreground" />
          </h1>
          <p className="mt-1 font-mono text-xs tracking-widest text-muted-foreground uppercase">Engineered Intelligence Aggregator</p>
        </div>
        <div className="flex gap-3">
          <Statistic label="Latency" value={feed ? `${feed.meta.engine_latency_ms}ms` : "—"} />
          <Statistic label="24h Volume" value={feed ? grouped(feed.meta.signals_processed_24h) : "—"} />
        </div>
      </header>

      <div className="flex flex-wrap items-center justify-between gap-3">
        <div role="tablist" aria-label="Signal streams" className="flex gap-1 rounded-lg border border-border bg-secondary/30 p-1">
          {STREAMS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={stream === id}
              onClick={() => setStream(id)}
              className={`rounded-md px-4 py-1.5 text-sm transition-colors ${
                stream === id ? "bg-primary text-primary-foreground" : "text-muted-foreground hover:bg-accent hover:text-accent-foreground"
              }`}
            >
              {label}
            </button>
          ))}
        </div>
        <span className="font-mono text-[10px] tracking-widest text-muted-foreground">TARGET: LAST VIEWED STOCK</span>
      </div>

      <div className="overflow-hidden rounded-xl border border-border">
        <table aria-label="Signals" className="w-full table-fixed border-collapse">
          <colgroup>
            <col className="w-28" />
            <col className="w-32" />
            <col className="w-24" />
            <col />
            <col className="w-28" />
            <col className="w-44" />
          </colgroup>
          <thead>
            <tr className="border-b border-border bg-secondary/30 text-left font-mono text-[10px] tracking-widest text-muted-foreground uppercase">
              {COLUMNS.map((column) => (
                <th key={column} scope="col" className={`px-4 py-3 font-medium ${column === "Confidence" ? "text-right" : ""}`}>
                  {column}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {feed === null ? (
              <tr>
                <td colSpan={COLUMNS.length} className="py-24">
                  <span role="status" aria-label="Loading signals" className="flex justify-center">
                    <Spinner size="lg" />
                  </span>
                </td>
              </tr>
            ) : feed.signals.length === 0 ? (
              <tr>
                <td colSpan={COLUMNS.length} className="py-24 text-center text-sm text-muted-foreground">
                  <span className="inline-flex items-center gap-2">
                    <Filter aria-hidden="true" className="size-4" />
                    No signals meet current criteria.
                  </span>
                </td>
              </tr>
            ) : (
              feed.signals.map((signal, index) => <SignalRow key={`${signal.id}:${index}`} signal={signal} />)
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}
