import { Table2 } from "lucide-react";
import { useNavigate } from "react-router";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { HoverStockLink } from "../../app/HoverStockLink";
import { displayLocale } from "../../services/locale";
import type { Signal } from "../../services/signalsService";

/** A price in US dollars as "$" and locale digits with exactly two decimals; "—" when missing. */
function dollars(value: unknown): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "—";
  return `$${value.toLocaleString(displayLocale(), { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
}

function createdDate(createdAt: unknown): string {
  const time = typeof createdAt === "number" ? createdAt : typeof createdAt === "string" ? Date.parse(createdAt) : NaN;
  return Number.isFinite(time) ? new Date(time).toLocaleDateString(displayLocale()) : "—";
}

/** One active community signal on the stock: its levels, horizon and reasoning, and a way to model it. */
export function SignalCard({ signal }: { signal: Signal }) {
  const navigate = useNavigate();
  const { isGenerating } = useAIGeneration();
  const status = String(signal.status ?? "").replace("_", " ");
  const reasoning = typeof signal.reasoning === "string" ? signal.reasoning.trim() : "";
  const levels: [string, unknown, string][] = [
    ["Entry", signal.entryPrice, ""],
    ["Target", signal.targetPrice, "text-rise"],
    ["Stop", signal.stopLoss, "text-fall"],
  ];
  return (
    <article data-signal-card={signal.id} className="flex flex-col gap-3 rounded-xl border border-border bg-background/40 p-4">
      <header className="flex items-start justify-between gap-3">
        <div className="flex flex-col gap-1">
          <div className="flex items-center gap-2">
            <HoverStockLink symbol={signal.symbol} className="font-mono font-semibold" />
            <span className="rounded-full border border-border px-2 py-0.5 font-mono text-[10px] text-muted-foreground">{status}</span>
          </div>
          <span className="text-xs text-muted-foreground">
            {String(signal.callType ?? "")} · {String(signal.timeHorizon ?? "")}
          </span>
          <span className="text-[11px] text-muted-foreground">Created {createdDate(signal.createdAt)}</span>
        </div>
        <button
          type="button"
          disabled={isGenerating}
          onClick={() => navigate("/workspace", { state: { symbol: signal.symbol, intent: "model-signal", signal } })}
          className="flex items-center gap-1.5 rounded-md border border-border px-2.5 py-1 text-xs transition hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50"
        >
          <Table2 className="size-3.5" aria-hidden="true" />
          Workspace
        </button>
      </header>
      <dl className="grid grid-cols-3 gap-2 text-sm">
        {levels.map(([label, value, colour]) => (
          <div key={label} className="flex flex-col">
            <dt className="text-[11px] uppercase tracking-wider text-muted-foreground">{label}</dt>
            <dd className={`font-mono ${colour}`}>{dollars(value)}</dd>
          </div>
        ))}
      </dl>
      {reasoning !== "" && (
        <div className="text-sm">
          <p className="text-[11px] uppercase tracking-wider text-muted-foreground">Analysis</p>
          <p className="line-clamp-2 text-muted-foreground">{reasoning}</p>
        </div>
      )}
    </article>
  );
}
