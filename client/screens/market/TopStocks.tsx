import { RefreshCw } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { useNavigate } from "react-router";
import { Area, AreaChart, ResponsiveContainer, YAxis } from "recharts";
import { useCurrency } from "../../app/CurrencyProvider";
import { candlesService } from "../../services/candlesService";
import { dayMove, marketStocksService, type StockRecord } from "../../services/marketStocksService";
import { hasName } from "./stockRows";
import { useTailedLoad } from "./useTailedLoad";

export const TOP_STOCK_COUNT = 4;
export const SPARKLINE_TIMEFRAME = "1M";
/**
 * Two cards a row, four once the column holding them is 42rem wide (by the column's own width, not
 * the window's, so the sidebar's state counts): four cards in a narrower column are too narrow for a
 * price in rupees or yen.
 */
export const CARD_GRID = "grid grid-cols-2 gap-4 @2xl:grid-cols-4";
const UP_COLOUR = "#16a34a";
const DOWN_COLOUR = "#dc2626";

/** The month's closes of `symbol`, shared with every other chart through the candle cache. */
function useMonthCloses(symbol: string): number[] {
  const [closes, setCloses] = useState<number[]>([]);
  useEffect(() => {
    let active = true;
    void candlesService.getCandles(symbol, SPARKLINE_TIMEFRAME).then((candles) => {
      if (active) setCloses(candles.map((c) => c.close).filter((c) => typeof c === "number" && Number.isFinite(c)));
    });
    return () => {
      active = false;
    };
  }, [symbol]);
  return closes;
}

function Sparkline({ closes, colour }: { closes: number[]; colour: string }) {
  const gradientId = `spark-${useId().replace(/:/g, "")}`;
  const data = closes.map((close, i) => ({ i, close }));
  return (
    <div data-sparkline="" className="mt-auto h-16 w-full">
      <ResponsiveContainer width="100%" height="100%">
        <AreaChart data={data} margin={{ top: 4, right: 0, bottom: 0, left: 0 }}>
          <defs>
            <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0%" stopColor={colour} stopOpacity={0.4} />
              <stop offset="100%" stopColor={colour} stopOpacity={0} />
            </linearGradient>
          </defs>
          <YAxis hide domain={["dataMin", "dataMax"]} />
          <Area
            type="monotone"
            dataKey="close"
            stroke={colour}
            strokeWidth={1.5}
            fill={`url(#${gradientId})`}
            isAnimationActive={false}
            dot={false}
            activeDot={false}
          />
        </AreaChart>
      </ResponsiveContainer>
    </div>
  );
}

/** One of the first stocks of the list: name, price, day move and the month's sparkline. */
export function TopStockCard({ stock }: { stock: StockRecord }) {
  const navigate = useNavigate();
  const { formatCurrency } = useCurrency();
  const closes = useMonthCloses(stock.symbol);
  const move = dayMove(stock);
  const up = move >= 0;
  const price =
    typeof stock.price === "number" && !Number.isNaN(stock.price)
      ? formatCurrency(stock.price, { minimumFractionDigits: 2, maximumFractionDigits: 2 })
      : "N/A";
  const change = typeof stock.change === "number" && Number.isFinite(stock.change) ? stock.change : null;
  const label = hasName(stock) ? stock.name : stock.symbol;

  return (
    <button
      type="button"
      data-top-stock={stock.symbol}
      onClick={() => navigate(`/stocks/${encodeURIComponent(stock.symbol)}`)}
      className="flex min-w-0 flex-col overflow-hidden rounded-xl border border-border bg-secondary/30 text-left transition-colors hover:border-foreground/30 hover:bg-secondary/60"
    >
      <span className="flex flex-col gap-1 p-4 pb-1">
        <span className="block truncate text-sm font-medium" title={label}>
          {label}
        </span>
        {/* The move goes below the price when both do not fit side by side (long prices in rupees or yen). */}
        <span className="flex flex-wrap items-end justify-between gap-x-3 gap-y-1">
          <span className="max-w-full truncate font-mono text-lg leading-tight" title={price}>
            {price}
          </span>
          <span className={`ml-auto shrink-0 text-right font-mono ${up ? "text-rise" : "text-fall"}`}>
            <span className="block text-sm leading-tight">
              <span aria-hidden="true">{up ? "↗" : "↘"}</span> {Math.abs(move).toFixed(2)}%
            </span>
            {change !== null && (
              <span data-change="" className="block text-xs opacity-60">
                {up && change >= 0 ? "+" : ""}
                {change.toFixed(2)}
              </span>
            )}
          </span>
        </span>
      </span>
      {closes.length > 0 ? <Sparkline closes={closes} colour={up ? UP_COLOUR : DOWN_COLOUR} /> : <span className="mt-auto h-16" />}
    </button>
  );
}

function SkeletonCard() {
  return (
    <div data-top-stock-skeleton="" className="flex h-[8.5rem] flex-col gap-3 rounded-xl border border-border p-4">
      <span className="h-3.5 w-1/2 animate-pulse rounded bg-muted" />
      <span className="h-5 w-1/3 animate-pulse rounded bg-muted" />
      <span className="mt-auto h-10 w-full animate-pulse rounded bg-muted" />
    </div>
  );
}

/** The first four stocks of the stock list, in its order. */
export function TopStocks() {
  const [stocks, setStocks] = useState<StockRecord[]>([]);
  const { loading, reload } = useTailedLoad(async (isCurrent) => {
    try {
      const list = await marketStocksService.getStocks();
      const first = (list ?? []).filter((s) => typeof s?.symbol === "string" && s.symbol !== "").slice(0, TOP_STOCK_COUNT);
      if (isCurrent()) setStocks(first);
    } catch (failure) {
      console.error("Failed to load top stocks", failure);
    }
  });

  return (
    <section aria-labelledby="top-stocks" className="@container">
      <div className="mb-3 flex items-center justify-between">
        <h2 id="top-stocks" className="text-2xl">
          Top Stocks
        </h2>
        <button
          type="button"
          onClick={reload}
          disabled={loading}
          className="flex items-center gap-1.5 rounded-md border border-border px-2.5 py-1 text-xs text-muted-foreground transition hover:bg-accent hover:text-foreground disabled:opacity-50"
        >
          <RefreshCw className={`size-3.5 ${loading ? "animate-spin" : ""}`} aria-hidden="true" />
          Refresh
        </button>
      </div>
      {loading ? (
        <div className={CARD_GRID}>
          {Array.from({ length: TOP_STOCK_COUNT }, (_, i) => (
            <SkeletonCard key={i} />
          ))}
        </div>
      ) : stocks.length === 0 ? (
        <p className="flex h-[8.5rem] items-center justify-center rounded-xl border border-dashed border-border text-sm text-muted-foreground">
          No stocks available
        </p>
      ) : (
        <div className={CARD_GRID}>
          {stocks.map((stock) => (
            <TopStockCard key={stock.symbol} stock={stock} />
          ))}
        </div>
      )}
    </section>
  );
}
