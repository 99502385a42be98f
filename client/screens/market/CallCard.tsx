import { memo } from "react";
import { useCurrency } from "../../app/CurrencyProvider";
import { HoverStockLink } from "../../app/HoverStockLink";
import { Spinner } from "../../app/Spinner";
import { displayLocale } from "../../services/locale";
import { symbolOf, timeOf, uiType, type HubCall } from "./marketHub";

const TYPE_CHIP: Record<ReturnType<typeof uiType>, string> = {
  Buy: "border-rise/40 bg-rise/10 text-rise",
  Sell: "border-fall/40 bg-fall/10 text-fall",
  Hold: "border-border bg-secondary text-muted-foreground",
};

const asNumber = (value: unknown): number => (typeof value === "number" ? value : Number.NaN);
const asText = (value: unknown): string => (value === undefined || value === null ? "" : String(value));

// One formatter for every card: building one per card and render costs more than the card itself.
let whenFormat: Intl.DateTimeFormat | null = null;
function formatWhen(createdAt: unknown): string {
  const date = new Date(timeOf(createdAt) ?? 0);
  try {
    whenFormat ??= new Intl.DateTimeFormat(displayLocale(), { dateStyle: "short", timeStyle: "medium" });
    return whenFormat.format(date);
  } catch {
    return date.toISOString();
  }
}

/** The backend's result of a call that has ended, in percent. */
function Result({ pnlPercent }: { pnlPercent: unknown }) {
  if (typeof pnlPercent !== "number" || !Number.isFinite(pnlPercent)) return null;
  const up = pnlPercent >= 0;
  return (
    <span data-call-result="" className={`font-mono text-sm font-semibold ${up ? "text-rise" : "text-fall"}`}>
      {up ? "+" : ""}
      {pnlPercent.toFixed(2)}%
    </span>
  );
}

/**
 * One call of the Market Hub: symbol, direction and status, its prices in the display currency,
 * the reasoning (as text: it comes from other users), when and by whom. An ended call shows its
 * result; the user's own active calls can be closed from here.
 */
export const CallCard = memo(function CallCard({ call, onClose, closing = false }: { call: HubCall; onClose?: () => void; closing?: boolean }) {
  const { formatCurrency } = useCurrency();
  const symbol = symbolOf(call);
  const label = uiType(call.callType);
  const status = asText(call.status);
  const reasoning = asText(call.reasoning);
  const author = asText(call.authorId) || "anon";
  const ended = status !== "" && status !== "ACTIVE";

  return (
    <article data-call-card="" data-call-id={asText(call.id)} className="rounded-xl border border-border bg-secondary/20 p-4 transition-colors hover:border-foreground/20">
      <div className="flex items-center gap-3">
        {symbol ? <HoverStockLink symbol={symbol} className="font-mono text-lg font-semibold tracking-wide" /> : <span className="font-mono text-lg">—</span>}
        <span className={`rounded-full border px-2 py-0.5 text-xs font-medium ${TYPE_CHIP[label]}`}>{label}</span>
        <span className="rounded-full border border-border px-2 py-0.5 font-mono text-[11px] tracking-wide text-muted-foreground">{status}</span>
        <span className="flex-1" />
        {ended && <Result pnlPercent={call.pnlPercent} />}
        {onClose && (
          <button
            type="button"
            aria-label={`Close ${symbol} call`}
            disabled={closing}
            onClick={onClose}
            className="inline-flex items-center gap-1.5 rounded-md border border-border px-2.5 py-1 text-xs text-muted-foreground transition-colors hover:bg-accent hover:text-foreground disabled:opacity-50"
          >
            {closing && <Spinner size="sm" />}
            Close
          </button>
        )}
      </div>

      <dl className="mt-3 grid grid-cols-4 gap-2">
        <Tile label="Entry" value={formatCurrency(asNumber(call.entryPrice))} />
        <Tile label="Target" value={formatCurrency(asNumber(call.targetPrice))} />
        <Tile label="Stop" value={formatCurrency(asNumber(call.stopLoss))} />
        <Tile label="Horizon" value={asText(call.timeHorizon)} />
      </dl>

      {reasoning !== "" && <p className="mt-3 whitespace-pre-wrap break-words text-sm text-foreground/85">{reasoning}</p>}

      <footer className="mt-3 flex items-center gap-2 text-xs text-muted-foreground">
        <time>{formatWhen(call.createdAt)}</time>
        <span aria-hidden="true">•</span>
        <span data-call-author="">{author}</span>
      </footer>
    </article>
  );
});

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-lg border border-border/70 bg-background/60 px-3 py-2">
      <dt className="text-[10px] font-medium uppercase tracking-wider text-muted-foreground">{label}</dt>
      <dd className="mt-0.5 truncate font-mono text-sm">{value}</dd>
    </div>
  );
}
