import { useVirtualizer } from "@tanstack/react-virtual";
import { TrendingDown, TrendingUp, Users } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useCurrency } from "../../app/CurrencyProvider";
import { HoverStockLink } from "../../app/HoverStockLink";
import { Spinner } from "../../app/Spinner";
import { displayLocale } from "../../services/locale";
import { whalesService, type WhaleStats } from "../../services/whalesService";
import { OutsideLink } from "./OutsideLink";
import { WHALE_PAGE_SIZE, pageCount, toWhaleRow, type WhaleRow } from "./whaleRows";

export type WhaleMode = "live" | "smart";

const MODES: readonly { id: WhaleMode; label: string }[] = [
  { id: "live", label: "Live Stream" },
  { id: "smart", label: "SEC Smart Feed" },
];

const COLUMNS = ["Symbol", "Entity", "Position", "Type", "Shares", "Value", "Date", "Source"] as const;
const GRID = "grid grid-cols-[6rem_minmax(0,2fr)_minmax(0,1.2fr)_3.5rem_minmax(0,1fr)_minmax(0,1fr)_6.5rem_4rem] items-center gap-3 px-5";

/** Every row has the same height, so the table can place rows without measuring them. */
const ROW_HEIGHT = 52;
const OVERSCAN_ROWS = 10;

interface Loaded {
  rows: WhaleRow[];
  total: number;
  stats: WhaleStats | null;
  loading: boolean;
}

function grouped(value: number): string {
  try {
    return value.toLocaleString(displayLocale());
  } catch {
    return String(value);
  }
}

/**
 * The rows and statistics of `mode` (and `page` in the live stream), loaded again on every change.
 * Only the latest load fills the page: answers of a load that was overtaken are dropped.
 */
function useWhaleData(mode: WhaleMode, page: number): Loaded {
  const [loaded, setLoaded] = useState<Loaded>({ rows: [], total: 0, stats: null, loading: true });
  useEffect(() => {
    let latest = true;
    setLoaded((current) => (current.loading ? current : { ...current, loading: true }));
    const rowsOfMode =
      mode === "live"
        ? whalesService.getTransactions("ALL", WHALE_PAGE_SIZE, page).then((answer) => ({ records: answer.data, total: answer.total }))
        : whalesService.getSecGroupedTransactions().then((trades) => ({ records: trades as unknown[], total: trades.length }));
    void Promise.all([whalesService.getStats(), rowsOfMode]).then(([stats, { records, total }]) => {
      if (!latest) return;
      setLoaded({ rows: records.map(toWhaleRow), total, stats, loading: false });
    });
    return () => {
      latest = false;
    };
  }, [mode, page]);
  return loaded;
}

function StatCard({ label, value, pending }: { label: string; value: number | null; pending: boolean }) {
  const { formatCurrency } = useCurrency();
  return (
    <div data-whale-stat={label} className="flex min-w-48 flex-col gap-1 rounded-xl border border-border bg-secondary/30 px-4 py-3">
      <span className="font-mono text-[10px] tracking-widest text-muted-foreground uppercase">{label}</span>
      {pending ? (
        <span aria-label={`${label} loading`} className="my-1.5 block h-5 w-24 animate-pulse rounded bg-muted" />
      ) : value === null ? (
        <span className="py-1 text-sm text-muted-foreground">Data Unavailable</span>
      ) : (
        <span className="font-mono text-xl tabular-nums">{formatCurrency(value, { notation: "compact" })}</span>
      )}
    </div>
  );
}

function Direction({ row }: { row: WhaleRow }) {
  if (row.direction === "buy") return <TrendingUp role="img" aria-label="BUY" className="size-4 text-rise" />;
  if (row.direction === "sell") return <TrendingDown role="img" aria-label="SELL" className="size-4 text-fall" />;
  return <Users role="img" aria-label={row.typeText} className="size-4 text-muted-foreground" />;
}

const TransactionRow = memo(function TransactionRow({ row, top }: { row: WhaleRow; top: number }) {
  const { formatCurrency } = useCurrency();
  return (
    <div
      role="row"
      data-whale-row=""
      style={{ transform: `translateY(${top}px)`, height: ROW_HEIGHT }}
      className={`${GRID} absolute inset-x-0 top-0 border-b border-border/60 text-sm hover:bg-secondary/40`}
    >
      <span role="cell" className="font-mono font-semibold">
        {row.symbol ? <HoverStockLink symbol={row.symbol} /> : <span className="text-muted-foreground">UNK</span>}
      </span>
      <span role="cell" className="truncate" title={row.entityName}>
        {row.entityName}
      </span>
      <span role="cell" className="min-w-0">
        <span className="inline-block max-w-full truncate rounded-md border border-border bg-secondary/50 px-2 py-0.5 font-mono text-[10px] tracking-wider text-muted-foreground">
          {row.position}
        </span>
      </span>
      <span role="cell" className="flex">
        <Direction row={row} />
      </span>
      <span role="cell" className="text-right font-mono tabular-nums">
        {row.shares === null ? <span className="text-muted-foreground">Unknown</span> : grouped(row.shares)}
      </span>
      <span role="cell" className="text-right font-mono tabular-nums">
        {row.totalValue === null ? (
          <span className="text-muted-foreground">Unknown</span>
        ) : (
          formatCurrency(row.totalValue, { notation: "compact" })
        )}
      </span>
      <span role="cell" className="font-mono text-xs text-muted-foreground tabular-nums">
        {row.filingDay}
      </span>
      <span role="cell" className="font-mono text-xs text-muted-foreground">
        <OutsideLink href={row.sourceUrl}>SEC</OutsideLink>
      </span>
    </div>
  );
});

/**
 * Whale Watch: large insider and institutional transactions from filings, as a paged live stream or
 * the insider feed grouped by ticker, under the week's buy-in and the assets tracked. Loads on
 * each change of view or page; nothing refreshes by itself. Only the rows in view are rendered.
 */
export function WhaleWatchPage() {
  const [mode, setMode] = useState<WhaleMode>("live");
  const [page, setPage] = useState(1);
  const { rows, total, stats, loading } = useWhaleData(mode, page);
  const pages = pageCount(total);

  const scrollRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    const measure = () => setScrollMargin(listRef.current?.offsetTop ?? 0);
    measure();
    if (!scroller || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [loading]);

  const shown = loading ? [] : rows;
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN_ROWS,
    scrollMargin,
  });

  const choose = (next: WhaleMode) => {
    setMode(next);
    setPage(1);
  };

  return (
    <div ref={scrollRef} data-whales-scroll="" className="h-full overflow-y-auto">
      <div className="mx-auto flex max-w-[96rem] flex-col gap-6 px-8 py-8">
        <header className="flex flex-wrap items-end justify-between gap-6">
          <div>
            <h1 className="text-4xl">Whale Watch</h1>
            <p className="mt-1 font-mono text-xs tracking-widest text-muted-foreground uppercase">Institutional &amp; Insider Flow Tracking</p>
          </div>
          <div className="flex flex-wrap gap-3">
            <StatCard label="Weekly Buy-In" value={stats?.weeklyBuyIn ?? null} pending={stats === null && loading} />
            <StatCard label="AUM Tracked" value={stats?.totalAumTracked ?? null} pending={stats === null && loading} />
          </div>
        </header>

        <div className="flex flex-wrap items-center justify-between gap-3">
          <div role="tablist" aria-label="Whale views" className="flex gap-1 rounded-lg border border-border bg-secondary/30 p-1">
            {MODES.map(({ id, label }) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={mode === id}
                onClick={() => choose(id)}
                className={`rounded-md px-4 py-1.5 text-sm transition-colors ${
                  mode === id ? "bg-primary text-primary-foreground" : "text-muted-foreground hover:bg-accent hover:text-accent-foreground"
                }`}
              >
                {label}
              </button>
            ))}
          </div>
          <span className="font-mono text-[10px] tracking-widest text-muted-foreground">SCOPE: LAST VIEWED STOCK</span>
        </div>

        <div role="table" aria-label="Whale transactions" aria-rowcount={shown.length} className="rounded-xl border border-border">
          <div
            role="row"
            className={`${GRID} sticky top-0 z-10 h-11 rounded-t-xl border-b border-border bg-background font-mono text-[10px] tracking-widest text-muted-foreground uppercase`}
          >
            {COLUMNS.map((column) => (
              <span key={column} role="columnheader" className={column === "Shares" || column === "Value" ? "text-right" : ""}>
                {column}
              </span>
            ))}
          </div>
          {loading ? (
            <div role="status" aria-label="Loading transactions" className="flex justify-center py-24">
              <Spinner size="lg" />
            </div>
          ) : shown.length === 0 ? (
            <div className="py-24 text-center text-sm text-muted-foreground">No whale transactions found.</div>
          ) : (
            <div ref={listRef} role="rowgroup" className="relative" style={{ height: virtualizer.getTotalSize() }}>
              {virtualizer.getVirtualItems().map((item) => {
                const row = shown[item.index];
                return row ? <TransactionRow key={row.key} row={row} top={item.start - scrollMargin} /> : null;
              })}
            </div>
          )}

          <footer className="flex flex-wrap items-center justify-between gap-3 rounded-b-xl border-t border-border bg-secondary/30 px-5 py-3 font-mono text-[10px] tracking-widest text-muted-foreground">
            {mode === "live" ? (
              <>
                <span>MONITORING 13F/4 FILINGS IN REAL-TIME</span>
                <span>Total Items: {total}</span>
                <nav aria-label="Pages" className="flex items-center gap-3">
                  <button
                    type="button"
                    disabled={page <= 1 || loading}
                    onClick={() => setPage((current) => Math.max(1, current - 1))}
                    className="rounded-md border border-border px-3 py-1 transition-colors enabled:hover:bg-accent enabled:hover:text-accent-foreground disabled:opacity-40"
                  >
                    PREV
                  </button>
                  <span data-page-of="">
                    PAGE {page} / {pages}
                  </span>
                  <button
                    type="button"
                    disabled={page >= pages || loading}
                    onClick={() => setPage((current) => Math.min(pages, current + 1))}
                    className="rounded-md border border-border px-3 py-1 transition-colors enabled:hover:bg-accent enabled:hover:text-accent-foreground disabled:opacity-40"
                  >
                    NEXT
                  </button>
                </nav>
              </>
            ) : (
              <>
                <span>SEC TICKER-GROUPED INTELLIGENCE</span>
                <span>Symbols Tracked: {rows.length}</span>
              </>
            )}
          </footer>
        </div>
      </div>
    </div>
  );
}
