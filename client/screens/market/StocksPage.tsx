import { useVirtualizer } from "@tanstack/react-virtual";
import { Search } from "lucide-react";
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { Spinner } from "../../app/Spinner";
import { fundamentalsService, type Fundamentals } from "../../services/fundamentalsService";
import { marketSnapshotService } from "../../services/marketSnapshotService";
import { marketStocksService, type StockRecord } from "../../services/marketStocksService";
import { createDebouncedSearch } from "../../services/stockSearchService";
import { BackToTop } from "./BackToTop";
import { createFundamentalsQueue, type FundamentalsQueue } from "./fundamentalsQueue";
import { STOCK_COLUMNS, STOCK_ROW_HEIGHT, StockRow } from "./StockRow";
import { applyFundamentals, buildRowIndex, mergeWithSnapshot, needsDetails, selectRows } from "./stockRows";

/** Rows rendered beyond the visible ones on each side, so fast scrolling shows no gaps. */
const OVERSCAN_ROWS = 10;

const NO_LOOKUPS: ReadonlyMap<string, Fundamentals | null> = new Map();

/**
 * The page's right padding keeps a strip free for the back-to-top button (2.75rem wide, 1.5rem
 * from the window's right edge), so the button never covers the market capitalisations: the usual
 * 2rem where the centred 72rem column leaves enough margin beside it, up to 5rem where it does not.
 */
const CLEAR_OF_BACK_TO_TOP = { paddingRight: "max(2rem, calc(5rem - max(0px, (100% - 72rem) / 2)))" };

/** The stock list and the snapshot, requested together and merged once both have answered. */
function useMergedStockList(): StockRecord[] {
  const [list, setList] = useState<StockRecord[]>([]);
  useEffect(() => {
    let active = true;
    Promise.all([marketStocksService.getStocks(), marketSnapshotService.getSnapshot()])
      .then(([stocks, snapshot]) => {
        if (active && stocks) setList(mergeWithSnapshot(stocks, snapshot));
      })
      .catch((failure) => console.error("[StocksPage] Could not load the stock list:", failure));
    return () => {
      active = false;
    };
  }, []);
  return list;
}

/** The fundamentals look-ups of this visit of the page (a new visit starts afresh). */
function useFundamentalsQueue(): [FundamentalsQueue | null, number] {
  const [version, changed] = useReducer((n: number) => n + 1, 0);
  const [queue, setQueue] = useState<FundamentalsQueue | null>(null);
  useEffect(() => {
    const created = createFundamentalsQueue({ fetch: (symbol) => fundamentalsService.getFundamentals(symbol), onChange: changed });
    setQueue(created);
    return () => created.dispose();
  }, []);
  return [queue, version];
}

/**
 * The search results for the query: searched 200 ms after the last key. Results belong to the text
 * they were found for, so a keystroke needs no extra update: until the answer for the current
 * text arrives, `searching` is true and there are no results.
 */
function useSearchResults(query: string): { results: StockRecord[]; searching: boolean } {
  const debounced = useMemo(() => createDebouncedSearch(), []);
  const [answer, setAnswer] = useState<{ text: string; results: StockRecord[] }>({ text: "", results: [] });
  const text = query.trim();
  useEffect(() => {
    debounced.cancel();
    if (text !== "") debounced.schedule(text, (results) => setAnswer({ text, results }));
  }, [text, debounced]);
  useEffect(() => () => debounced.cancel(), [debounced]);
  if (text === "") return { results: [], searching: false };
  return answer.text === text ? { results: answer.results, searching: false } : { results: [], searching: true };
}

/**
 * Every stock of the stock list with name, price, day move and market capitalisation; a search
 * that also asks the backend beyond the list; names and capitalisations filled in from the
 * fundamentals of the rows in view. Only the rows in view are rendered.
 */
export function StocksPage() {
  const [query, setQuery] = useState("");
  // The field echoes each key at once; the list follows as soon as the page is free.
  const listQuery = useDeferredValue(query);
  const baseList = useMergedStockList();
  const [queue, detailsVersion] = useFundamentalsQueue();
  const { results, searching } = useSearchResults(query);

  const lookedUp = queue?.lookedUp ?? NO_LOOKUPS;
  // `lookedUp` changes in place; `detailsVersion` says when.
  const list = useMemo(() => applyFundamentals(baseList, lookedUp), [baseList, lookedUp, detailsVersion]);
  const filledResults = useMemo(() => applyFundamentals(results, lookedUp), [results, lookedUp, detailsVersion]);
  const index = useMemo(() => buildRowIndex(list), [list]);
  const rows = useMemo(() => selectRows(index, filledResults, listQuery), [index, filledResults, listQuery]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  // Where the rows begin inside the scroll area. Only the heading, the search field and the
  // column titles sit above them, so this changes only when the page's width does.
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    const measure = () => setScrollMargin(listRef.current?.offsetTop ?? 0);
    measure();
    if (!scroller || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, []);
  const getItemKey = useCallback((i: number) => `${rows[i]?.symbol}:${i}`, [rows]);

  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => STOCK_ROW_HEIGHT,
    overscan: OVERSCAN_ROWS,
    scrollMargin,
    getItemKey,
  });
  const items = virtualizer.getVirtualItems();

  // Ask fundamentals only for the rows in view that lack a name or a capitalisation.
  const inView = items.map((item) => rows[item.index]).filter(Boolean);
  const wantedKey = inView.filter(needsDetails).map((r) => r.symbol).join("\n");
  useEffect(() => {
    queue?.want(wantedKey === "" ? [] : wantedKey.split("\n"));
  }, [queue, wantedKey]);

  const detailsLoading = (stock: StockRecord) =>
    needsDetails(stock) && (queue === null || !lookedUp.has(stock.symbol) || queue.loading.has(stock.symbol));
  const anyDetailLoading = (queue?.loading.size ?? 0) > 0;

  let status: { spinner: boolean; text: string } | null = null;
  if (rows.length === 0) {
    if (searching) status = { spinner: true, text: "Searching..." };
    else if (baseList.length === 0 && !anyDetailLoading) status = { spinner: true, text: "Loading Market Data..." };
    else status = { spinner: false, text: "No matching stocks found" };
  }

  return (
    <div ref={scrollRef} data-stocks-scroll="" className="relative h-full overflow-y-auto">
      <div className="mx-auto max-w-6xl py-8 pl-8" style={CLEAR_OF_BACK_TO_TOP}>
        <h1 className="text-4xl">Stocks</h1>
        <label className="mt-6 flex max-w-md items-center gap-2 rounded-lg border border-border bg-secondary/40 px-3 py-2 focus-within:border-foreground/40">
          <Search aria-hidden="true" className="size-4 text-muted-foreground" />
          <input
            type="search"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            placeholder="Search stocks"
            aria-label="Search stocks"
            className="w-full bg-transparent text-sm text-foreground outline-none placeholder:text-muted-foreground"
          />
          {searching && rows.length > 0 && <Spinner size="sm" />}
        </label>

        <div role="table" aria-label="Stocks" aria-rowcount={rows.length} className="mt-6 rounded-xl border border-border">
          <div
            role="row"
            className={`${STOCK_COLUMNS} sticky top-0 z-10 h-11 rounded-t-xl border-b border-border bg-background font-mono text-[11px] tracking-widest text-muted-foreground`}
          >
            <span role="columnheader">SYMBOL</span>
            <span role="columnheader">COMPANY</span>
            <span role="columnheader" className="text-right">
              PRICE
            </span>
            <span role="columnheader" className="text-right">
              MARKET CAP
            </span>
          </div>

          <div ref={listRef} role="rowgroup" className="relative" style={{ height: status ? 0 : virtualizer.getTotalSize() }}>
            {!status &&
              items.map((item) => {
                const stock = rows[item.index];
                if (!stock) return null;
                return (
                  <StockRow key={item.key} stock={stock} detailsLoading={detailsLoading(stock)} top={item.start - scrollMargin} />
                );
              })}
          </div>
          {status && (
            <div role="status" className="flex flex-col items-center justify-center gap-2 px-5 py-16 text-sm text-muted-foreground">
              <span className="flex items-center gap-2">
                {status.spinner && <Spinner />}
                {status.text}
              </span>
              {status.text === "No matching stocks found" && query.trim() !== "" && (
                <span className="text-xs">Try searching by stock symbol (e.g., AAPL, TSLA, GOOGL)</span>
              )}
            </div>
          )}
        </div>
      </div>
      <BackToTop scrollElement={scrollRef} />
    </div>
  );
}
