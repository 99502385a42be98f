import { memo, type KeyboardEvent, type MouseEvent } from "react";
import { useNavigate } from "react-router";
import { useCurrency } from "../../app/CurrencyProvider";
import { HoverStockLink } from "../../app/HoverStockLink";
import { dayMove, type StockRecord } from "../../services/marketStocksService";
import { formatLargeNumber } from "./format";
import { readMarketCap } from "./marketCap";
import { formatMove, moveClass } from "./move";
import { hasName } from "./stockRows";

/** Every row has the same height, so the list can place rows without measuring them. */
export const STOCK_ROW_HEIGHT = 60;

/** Symbol, company (twice as wide), price, market cap. */
export const STOCK_COLUMNS = "grid grid-cols-[1fr_2fr_1fr_1fr] items-center gap-4 px-5";

function Placeholder({ label, width }: { label: string; width: string }) {
  return <span data-placeholder="" aria-label={label} className={`block h-3.5 animate-pulse rounded bg-muted ${width}`} />;
}

export interface StockRowProps {
  stock: StockRecord;
  /** The symbol's name or capitalisation is being fetched. */
  detailsLoading: boolean;
  /** Offset of the row inside the list, in pixels. */
  top: number;
}

/** One stock of the list; the whole row leads to the stock's page. */
export const StockRow = memo(function StockRow({ stock, detailsLoading, top }: StockRowProps) {
  const navigate = useNavigate();
  const { formatCurrency, convert, symbol: currencySymbol } = useCurrency();
  const move = dayMove(stock);
  const open = () => navigate(`/stocks/${encodeURIComponent(stock.symbol)}`);

  const onClick = (event: MouseEvent) => {
    // The symbol is a link of its own; let it navigate alone.
    if ((event.target as Element).closest("a")) return;
    open();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
      event.preventDefault();
      open();
    }
  };

  let marketCap;
  if (stock.marketCap !== null && stock.marketCap !== undefined && stock.marketCap !== 0) {
    const millions = readMarketCap(stock.marketCap);
    const amount = millions === null ? NaN : convert(millions * 1_000_000);
    marketCap = Number.isFinite(amount) && amount !== 0 ? formatLargeNumber(amount, currencySymbol) : null;
  } else if (detailsLoading) {
    marketCap = <Placeholder label="Market cap loading" width="ml-auto w-16" />;
  } else {
    marketCap = "—";
  }

  return (
    <div
      role="row"
      tabIndex={0}
      data-stock-row={stock.symbol}
      onClick={onClick}
      onKeyDown={onKeyDown}
      style={{ height: STOCK_ROW_HEIGHT, transform: `translateY(${top}px)` }}
      className={`${STOCK_COLUMNS} absolute inset-x-0 top-0 cursor-pointer border-b border-border/60 text-sm outline-none transition-colors hover:bg-accent/50 focus-visible:bg-accent/60`}
    >
      <span role="cell" className="truncate font-mono font-semibold">
        <HoverStockLink symbol={stock.symbol} />
      </span>
      <span role="cell" className="truncate text-foreground/90">
        {hasName(stock) ? stock.name : detailsLoading ? <Placeholder label="Name loading" width="w-40" /> : stock.symbol}
      </span>
      <span role="cell" className="text-right font-mono">
        <span className="block">{formatCurrency(stock.price, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}</span>
        <span data-move="" className={`block text-xs ${moveClass(move)}`}>
          {formatMove(move)}
        </span>
      </span>
      <span role="cell" data-market-cap="" className="text-right font-mono text-foreground/90">
        {marketCap}
      </span>
    </div>
  );
});
