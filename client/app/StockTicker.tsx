import { useEffect, useState } from "react";
import { tickerWatchlistService, type WatchlistEntry } from "../services/tickerWatchlistService";
import { useAppAuth } from "./auth/AuthProvider";
import { useCurrency } from "./CurrencyProvider";
import { HoverStockLink } from "./HoverStockLink";
import { Spinner } from "./Spinner";
import "./StockTicker.css";

/** One full pass of the list across the strip. */
export const TICKER_LOOP_SECONDS = 40;

/** The day move in percent: `percentChange`, else `change`, else 0. */
export function dayMove(stock: { percentChange?: number | null; change?: number | null }): number {
  return stock.percentChange ?? stock.change ?? 0;
}

function moveText(move: number): string {
  return `${move > 0 ? "+" : ""}${move.toFixed(2)}%`;
}

function moveColour(move: number): string {
  if (move > 0) return "text-rise";
  if (move < 0) return "text-fall";
  return "text-muted-foreground";
}

/** One quote: the symbol, then its price and day move, or a placeholder while it has no price. */
export function TickerItem({ stock }: { stock: WatchlistEntry }) {
  const { formatCurrency } = useCurrency();
  const move = dayMove(stock);
  return (
    <span data-ticker-item={stock.symbol} className="flex shrink-0 items-center gap-2 pr-8 font-mono text-xs">
      <HoverStockLink symbol={stock.symbol} className="font-semibold text-foreground/90" />
      {stock.price > 0 ? (
        <>
          <span className="text-foreground/80">{formatCurrency(stock.price, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}</span>
          <span data-move="" className={moveColour(move)}>
            {moveText(move)}
          </span>
        </>
      ) : (
        <span data-price-placeholder="" aria-hidden="true" className="h-2.5 w-16 animate-pulse rounded-sm bg-muted-foreground/25" />
      )}
    </span>
  );
}

function PulsingDots() {
  return (
    <span aria-hidden="true" className="inline-flex">
      {[0, 1, 2].map((i) => (
        <span key={i} className="ticker-dot" style={{ animationDelay: `${i * 0.2}s` }}>
          .
        </span>
      ))}
    </span>
  );
}

/** The initial list: the cached watchlist while it is fresh, else nothing. */
function freshCachedWatchlist(): WatchlistEntry[] {
  const cached = tickerWatchlistService.getCachedWatchlist();
  return cached && !tickerWatchlistService.isCacheStale(cached) ? cached.stocks : [];
}

/**
 * The scrolling strip of watchlist quotes. It loads once per sign-in and page load (no timer);
 * signing out empties it. `variant` "default" is the frame's strip with its bottom border; any
 * other value gives a slimmer strip on a transparent background.
 */
export function StockTicker({ variant = "default" }: { variant?: string }) {
  const { isLoaded, isSignedIn } = useAppAuth();
  const [stocks, setStocks] = useState<WatchlistEntry[]>(freshCachedWatchlist);

  useEffect(() => {
    if (!isSignedIn) {
      setStocks([]);
      return;
    }
    // An answer that arrives after a newer sign-in change is dropped.
    let current = true;
    void tickerWatchlistService.getWatchlist().then((list) => {
      if (current) setStocks(list);
    });
    return () => {
      current = false;
    };
  }, [isSignedIn]);

  const frame =
    variant === "default"
      ? "h-10 border-b border-border/70 bg-background"
      : "h-6 bg-transparent";

  let body;
  if (!isLoaded) {
    body = (
      <span className="flex items-center gap-2 px-4 font-mono text-xs text-muted-foreground">
        <Spinner size="sm" />
        Loading market data
        <PulsingDots />
      </span>
    );
  } else if (!isSignedIn) {
    body = <span className="px-4 font-mono text-xs text-muted-foreground">Sign in to view market data</span>;
  } else if (stocks.length === 0) {
    body = (
      <span className="px-4 font-mono text-xs text-muted-foreground">
        Loading market data
        <PulsingDots />
      </span>
    );
  } else {
    body = (
      <div
        data-ticker-strip=""
        className="ticker-strip flex w-max items-center"
        style={{ ["--ticker-duration" as string]: `${TICKER_LOOP_SECONDS}s` }}
      >
        {[0, 1].map((copy) => (
          <div key={copy} data-ticker-copy={copy} className="flex items-center pl-8">
            {stocks.map((stock) => (
              <TickerItem key={stock.symbol} stock={stock} />
            ))}
          </div>
        ))}
      </div>
    );
  }

  return (
    <div role="region" aria-label="Stock ticker" data-variant={variant} className={`ticker-region flex shrink-0 items-center overflow-hidden ${frame}`}>
      {body}
    </div>
  );
}
