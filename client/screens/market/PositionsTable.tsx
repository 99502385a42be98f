import { Minus, Plus, Trash2 } from "lucide-react";
import { useCurrency } from "../../app/CurrencyProvider";
import { HoverStockLink } from "../../app/HoverStockLink";
import type { Position } from "../../services/portfolioService";
import type { ValuedPosition } from "../../services/portfolioValuation";

const COLUMNS = ["Asset / Symbol", "Quantity", "Avg Cost", "Market Price", "P&L / Return", "Actions"] as const;
const GRID = "grid grid-cols-[minmax(10rem,1.4fr)_1fr_1fr_1fr_1.2fr_5rem] items-center gap-4 px-5";

/** The valued positions of the shown portfolio, one row each, with quantity steppers on hover. */
export function PositionsTable({
  valued,
  positions,
  onStep,
  onRemove,
}: {
  valued: ValuedPosition[];
  positions: Position[];
  onStep: (position: Position, delta: number) => void;
  onRemove: (position: Position) => void;
}) {
  const { formatCurrency } = useCurrency();
  const byId = new Map(positions.map((p) => [p.id, p]));

  return (
    <div role="table" aria-label="Positions" className="flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-border">
      <div role="row" className={`${GRID} border-b border-border bg-secondary/30 py-2.5 text-[11px] font-medium uppercase tracking-wider text-muted-foreground`}>
        {COLUMNS.map((column) => (
          <span key={column} role="columnheader" className={column === "Asset / Symbol" ? "" : "text-right"}>
            {column}
          </span>
        ))}
      </div>
      <div role="rowgroup" className="min-h-0 flex-1 overflow-y-auto">
        {valued.length === 0 ? (
          <p className="py-16 text-center text-sm text-muted-foreground">No positions tracked</p>
        ) : (
          valued.map((row) => {
            const position = byId.get(row.id);
            const pnl = row.unrealizedPnL ?? row.realizedPnL ?? 0;
            const percent = row.pnlPercent;
            return (
              <div key={row.id} role="row" data-position={row.symbol} className={`${GRID} group border-b border-border/60 py-3 text-sm last:border-b-0 hover:bg-secondary/20`}>
                <div role="cell" className="flex min-w-0 flex-col">
                  <HoverStockLink symbol={row.symbol} className="font-mono font-semibold tracking-wide" />
                  <span className="text-[11px] tracking-wide text-muted-foreground">{row.status}</span>
                </div>
                <div role="cell" className="flex items-center justify-end gap-1.5">
                  {position && (
                    <button
                      type="button"
                      aria-label={`Decrease ${row.symbol} quantity`}
                      onClick={() => onStep(position, -1)}
                      className="flex size-6 items-center justify-center rounded-md text-muted-foreground opacity-0 transition hover:bg-accent hover:text-foreground focus:opacity-100 group-hover:opacity-100"
                    >
                      <Minus className="size-3.5" aria-hidden="true" />
                    </button>
                  )}
                  <span data-quantity="" className="min-w-8 text-right font-mono">
                    {Math.round(row.quantity)}
                  </span>
                  {position && (
                    <button
                      type="button"
                      aria-label={`Increase ${row.symbol} quantity`}
                      onClick={() => onStep(position, 1)}
                      className="flex size-6 items-center justify-center rounded-md text-muted-foreground opacity-0 transition hover:bg-accent hover:text-foreground focus:opacity-100 group-hover:opacity-100"
                    >
                      <Plus className="size-3.5" aria-hidden="true" />
                    </button>
                  )}
                </div>
                <span role="cell" data-avg-cost="" className="text-right font-mono">
                  {formatCurrency(row.entry)}
                </span>
                <span role="cell" data-market-price="" className="text-right font-mono">
                  {row.currentPrice ? formatCurrency(row.currentPrice) : "—"}
                </span>
                <div role="cell" className="flex flex-col items-end">
                  <span data-pnl="" className={`font-mono ${pnl >= 0 ? "text-rise" : "text-fall"}`}>
                    {formatCurrency(pnl, { showSign: true })}
                  </span>
                  <span data-pnl-percent="" className={`font-mono text-xs ${percent === null ? "text-muted-foreground" : percent >= 0 ? "text-rise" : "text-fall"}`}>
                    {percent === null ? "—" : `${percent >= 0 ? "+" : ""}${percent.toFixed(2)}%`}
                  </span>
                </div>
                <div role="cell" className="flex justify-end">
                  {position && (
                    <button
                      type="button"
                      aria-label={`Remove ${row.symbol}`}
                      onClick={() => onRemove(position)}
                      className="flex size-8 items-center justify-center rounded-lg text-muted-foreground transition-colors hover:bg-fall/15 hover:text-fall"
                    >
                      <Trash2 className="size-4" aria-hidden="true" />
                    </button>
                  )}
                </div>
              </div>
            );
          })
        )}
      </div>
    </div>
  );
}
