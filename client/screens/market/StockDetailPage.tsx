import { ArrowDown, ArrowLeft, ArrowUp, Camera, Minus, Send } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useNavigate, useParams } from "react-router";
import { toast } from "sonner";
import { useAIGeneration } from "../../app/AIGenerationProvider";
import { useCurrency } from "../../app/CurrencyProvider";
import { Spinner } from "../../app/Spinner";
import { fundamentalsService, isRateLimited, type Fundamentals } from "../../services/fundamentalsService";
import { insiderService, type InsiderTransaction } from "../../services/insiderService";
import { displayLocale } from "../../services/locale";
import { marketStocksService, type StockRecord } from "../../services/marketStocksService";
import { newsService, type NewsItem } from "../../services/newsService";
import { SIGNALS_UPDATED, signalsEventBus, signalsService, type Signal } from "../../services/signalsService";
import { AISignalPanel } from "./AISignalPanel";
import { SignalCard } from "./CommunitySignalCard";
import { ExternalLink } from "./ExternalLink";
import { formatLargeNumber } from "./format";
import { readMarketCap } from "./marketCap";
import { PriceChart } from "./PriceChart";
import { copySnapshot, SNAPSHOT_COPIED, SNAPSHOT_FAILED, SNAPSHOT_RANGE } from "./shareSnapshot";
import {
  filingChange,
  filingsNewestFirst,
  FILINGS_LIMIT,
  FILINGS_SHOWN,
  fundamentalsNumber,
  getRelativeTime,
  insiderDisplayName,
  activeSignalsOf,
  isPlausibleSymbol,
  newsNewestFirst,
  NEWS_SHOWN,
  priceSummary,
  type PriceSummary,
} from "./stockDetail";
import { useAISignal } from "./useAISignal";

const BUTTON =
  "flex items-center gap-2 rounded-lg border border-border px-3 py-1.5 text-sm transition hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50";
const PANEL = "rounded-xl border border-border bg-secondary/20 p-5";

function BackToStocks() {
  const navigate = useNavigate();
  const { isGenerating } = useAIGeneration();
  return (
    <button type="button" onClick={() => navigate("/stocks")} disabled={isGenerating} className={`self-start ${BUTTON}`}>
      <ArrowLeft className="size-4" aria-hidden="true" />
      Back to Stocks
    </button>
  );
}

function PageFrame({ children }: { children: ReactNode }) {
  return <div className="mx-auto flex min-h-full max-w-[96rem] flex-col gap-6 px-8 py-8">{children}</div>;
}

function NotFound() {
  return (
    <PageFrame>
      <BackToStocks />
      <p className="py-24 text-center text-2xl text-muted-foreground">Stock not found</p>
    </PageFrame>
  );
}

/** The page of one stock, at "/stocks/" and its symbol. */
export function StockDetailPage() {
  const { symbol } = useParams();
  if (!isPlausibleSymbol(symbol)) return <NotFound />;
  // A new symbol starts the page afresh: every answer for the one shown before is dropped.
  return <StockDetail key={symbol} symbol={symbol} />;
}

interface Listed<T> {
  loading: boolean;
  items: T[];
}

interface StockData {
  fundamentals: Fundamentals | null;
  fundamentalsLoading: boolean;
  rateLimited: boolean;
  quote: StockRecord | null;
  news: Listed<NewsItem>;
  filings: Listed<InsiderTransaction>;
  /** The stock's active community signals. */
  signals: Signal[];
}

const LOADING: StockData = {
  fundamentals: null,
  fundamentalsLoading: true,
  rateLimited: false,
  quote: null,
  news: { loading: true, items: [] },
  filings: { loading: true, items: [] },
  signals: [],
};

/** Everything the page shows about `symbol`, requested side by side; each part fills in when it arrives. */
function useStockData(symbol: string): StockData {
  const [data, setData] = useState<StockData>(LOADING);
  useEffect(() => {
    let active = true;
    const fill = (part: Partial<StockData>) => {
      if (active) setData((before) => ({ ...before, ...part }));
    };
    fundamentalsService
      .getFundamentals(symbol)
      .then((fundamentals) => fill({ fundamentals, fundamentalsLoading: false }))
      .catch((failure: unknown) => fill({ fundamentals: null, fundamentalsLoading: false, rateLimited: isRateLimited(failure) }));
    newsService
      .getCompanyNews(symbol)
      .then((items) => fill({ news: { loading: false, items: newsNewestFirst(items) } }))
      .catch(() => fill({ news: { loading: false, items: [] } }));
    marketStocksService
      .getStock(symbol)
      .then((quote) => fill({ quote }))
      .catch(() => undefined);
    insiderService
      .getInsiderTransactions(symbol, FILINGS_LIMIT)
      .then((items) => fill({ filings: { loading: false, items: filingsNewestFirst(items) } }))
      .catch(() => fill({ filings: { loading: false, items: [] } }));
    // The signals store answers from memory and syncs in the background: its list is read again
    // whenever it changes, so signals that arrive with the sync show too.
    const readSignals = () => {
      signalsService
        .getSignals()
        .then((signals) => fill({ signals: activeSignalsOf(signals, symbol) }))
        .catch(() => undefined);
    };
    readSignals();
    signalsEventBus.addEventListener(SIGNALS_UPDATED, readSignals);
    return () => {
      active = false;
      signalsEventBus.removeEventListener(SIGNALS_UPDATED, readSignals);
    };
  }, [symbol]);
  return data;
}

function StockDetail({ symbol }: { symbol: string }) {
  const data = useStockData(symbol);
  const summary = useMemo(() => priceSummary(data.fundamentals, data.quote), [data.fundamentals, data.quote]);
  const panel = useAISignal(symbol);

  if (data.fundamentalsLoading) {
    return (
      <PageFrame>
        <BackToStocks />
        <div role="status" className="flex flex-col items-center gap-3 py-24 text-muted-foreground">
          <Spinner size="lg" />
          Loading fundamentals...
        </div>
      </PageFrame>
    );
  }
  if (data.rateLimited) {
    return (
      <PageFrame>
        <BackToStocks />
        <div role="alert" className="mx-auto flex max-w-md flex-col items-center gap-4 py-20 text-center">
          <span aria-hidden="true" className="flex size-12 items-center justify-center rounded-full bg-fall/15 text-2xl font-semibold text-fall">
            !
          </span>
          <h1 className="text-3xl">Too Many Requests</h1>
          <p className="text-sm text-muted-foreground">
            You have been fetching data too rapidly. Please pause for a moment before trying again.
          </p>
        </div>
      </PageFrame>
    );
  }
  if (!data.fundamentals) return <NotFound />;

  return (
    <PageFrame>
      <BackToStocks />
      <Header symbol={symbol} data={data} summary={summary} panel={panel} />
      <div className="grid grid-cols-3 gap-6">
        <section aria-labelledby="price-history" className={`col-span-2 flex min-h-[28rem] min-w-0 flex-col gap-3 ${PANEL}`}>
          <h2 id="price-history" className="text-2xl">
            Price History
          </h2>
          <PriceChart symbol={symbol} signals={data.signals} />
        </section>
        <KeyFigures fundamentals={data.fundamentals} />
      </div>
      <div className="grid grid-cols-2 gap-6">
        <div className="flex min-w-0 flex-col gap-6">
          <div className={PANEL}>
            <AISignalPanel symbol={symbol} price={summary?.price ?? null} panel={panel} />
          </div>
          <CommunitySignals symbol={symbol} signals={data.signals} />
        </div>
        <div className="flex min-w-0 flex-col gap-6">
          <NewsList news={data.news} />
          <FilingsList filings={data.filings} />
        </div>
      </div>
    </PageFrame>
  );
}

function Header({
  symbol,
  data,
  summary,
  panel,
}: {
  symbol: string;
  data: StockData;
  summary: PriceSummary | null;
  panel: ReturnType<typeof useAISignal>;
}) {
  const navigate = useNavigate();
  const { isGenerating } = useAIGeneration();
  const { formatCurrency, convert } = useCurrency();
  const [snapshotting, setSnapshotting] = useState(false);
  const fundamentals = data.fundamentals;
  const name = typeof fundamentals?.name === "string" ? fundamentals.name : "";

  const sendToWorkspace = () =>
    navigate("/workspace", {
      state: {
        symbol: symbol.toUpperCase(),
        intent: "model",
        context: { fundamentals, price: fundamentalsNumber(fundamentals, "priceStats", "current") },
      },
    });

  const share = () => {
    if (snapshotting) return;
    setSnapshotting(true);
    const signal = panel.signal;
    copySnapshot(
      {
        symbol: symbol.toUpperCase(),
        companyName: name,
        formattedPrice: summary ? formatCurrency(summary.price, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) : "—",
        changePercent: summary?.change ?? 0,
        isPositive: summary?.isPositive ?? false,
        rangeLabel: SNAPSHOT_RANGE,
        fundamentals,
        news: data.news.items,
        filings: data.filings.items,
        background: "#ffffff",
        textColour: "#0b0b0b",
        ...(signal && {
          summary: signal.explanation,
          bias: signal.bias,
          confidence: signal.confidence,
          timeHorizon: signal.timeHorizon,
          keyDrivers: signal.keyDrivers,
          riskFlags: signal.riskFlags,
        }),
      },
      convert,
    )
      .then(() => toast.success(SNAPSHOT_COPIED))
      .catch((failure: unknown) => {
        console.error("Snapshot generation failed", failure);
        toast.error(SNAPSHOT_FAILED);
      })
      .finally(() => setSnapshotting(false));
  };

  return (
    <header className="flex flex-wrap items-end justify-between gap-4">
      <h1 className="text-4xl">
        <span className="font-mono">{symbol}</span>
        {name && <span className="ml-3 text-2xl text-muted-foreground">({name})</span>}
      </h1>
      <div className="flex gap-2">
        {panel.signal && (
          <button type="button" onClick={share} disabled={snapshotting} className={BUTTON}>
            {snapshotting ? <Spinner size="sm" /> : <Camera className="size-4" aria-hidden="true" />}
            {snapshotting ? "Generating..." : "Share Snapshot"}
          </button>
        )}
        <button type="button" onClick={sendToWorkspace} disabled={isGenerating} className={BUTTON}>
          <Send className="size-4" aria-hidden="true" />
          Send to Workspace
        </button>
      </div>
    </header>
  );
}

function CommunitySignals({ symbol, signals }: { symbol: string; signals: Signal[] }) {
  return (
    <section aria-labelledby="community-signals" className={PANEL}>
      <h2 id="community-signals" className="mb-3 text-2xl">
        Community Signals
      </h2>
      {signals.length === 0 ? (
        <p className="text-sm text-muted-foreground">No active signals for {symbol}</p>
      ) : (
        <div className="flex flex-col gap-3">
          {signals.map((signal) => (
            <SignalCard key={signal.id} signal={signal} />
          ))}
        </div>
      )}
    </section>
  );
}

function fixed(value: number | null, decimals: number, prefix = "", suffix = ""): string {
  return value === null ? "—" : `${prefix}${value.toFixed(decimals)}${suffix}`;
}

function KeyFigures({ fundamentals }: { fundamentals: Fundamentals }) {
  const { convert, symbol: currencySign } = useCurrency();
  const cap = readMarketCap(fundamentals.marketCap);
  const figures: [string, string][] = [
    ["Market Cap", cap === null ? "—" : formatLargeNumber(convert(cap * 1_000_000), currencySign)],
    ["P/E Ratio", fixed(fundamentalsNumber(fundamentals, "valuation", "peRatio"), 2)],
    ["ROE", fixed(fundamentalsNumber(fundamentals, "profitability", "roe"), 2, "", "%")],
    ["EPS", fixed(fundamentalsNumber(fundamentals, "priceStats", "eps"), 2, "$")],
    ["Beta", fixed(fundamentalsNumber(fundamentals, "priceStats", "beta"), 2)],
    ["Sector", typeof fundamentals.sector === "string" ? fundamentals.sector : ""],
  ];
  return (
    <dl aria-label="Key figures" className="flex flex-col gap-3">
      {figures.map(([label, value]) => (
        <div key={label} data-key-figure={label} className={`flex flex-col gap-1 ${PANEL} py-4`}>
          <dt className="text-[11px] uppercase tracking-wider text-muted-foreground">{label}</dt>
          <dd className="truncate font-mono text-xl">{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function NewsList({ news }: { news: Listed<NewsItem> }) {
  const now = Date.now();
  return (
    <section aria-labelledby="events-news" className={PANEL}>
      <h2 id="events-news" className="mb-3 text-2xl">
        Events &amp; News
      </h2>
      {news.loading ? (
        <p className="text-sm text-muted-foreground">Loading news...</p>
      ) : news.items.length === 0 ? (
        <p className="text-sm text-muted-foreground">No recent news available</p>
      ) : (
        <ul className="flex max-h-96 flex-col gap-1 overflow-y-auto pr-1">
          {news.items.slice(0, NEWS_SHOWN).map((item, i) => {
            const content = (
              <>
                <span className="line-clamp-2 text-sm">{String(item.title ?? "")}</span>
                <span data-news-age="" className="shrink-0 font-mono text-[11px] text-muted-foreground">{getRelativeTime(item.publishedAt, now)}</span>
              </>
            );
            return (
              <li key={String(item.id ?? i)} data-news-item="">
                <ExternalLink url={item.url} className="flex items-start justify-between gap-3 rounded-lg px-2 py-2 transition hover:bg-accent">
                  {content}
                </ExternalLink>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

const DIRECTION_LOOK = {
  up: { Icon: ArrowUp, className: "text-rise" },
  down: { Icon: ArrowDown, className: "text-fall" },
  none: { Icon: Minus, className: "text-muted-foreground" },
} as const;

function FilingsList({ filings }: { filings: Listed<InsiderTransaction> }) {
  const digits = (n: number) => n.toLocaleString(displayLocale());
  return (
    <section aria-labelledby="sec-filings" className={PANEL}>
      <h2 id="sec-filings" className="mb-3 text-2xl">
        Recent SEC Filings
      </h2>
      {filings.loading ? (
        <p className="text-sm text-muted-foreground">Loading SEC Filings...</p>
      ) : filings.items.length === 0 ? (
        <p className="text-sm text-muted-foreground">No recent SEC Filings</p>
      ) : (
        <ul className="flex flex-col divide-y divide-border">
          {filings.items.slice(0, FILINGS_SHOWN).map((filing, i) => {
            const { direction, amount } = filingChange(filing.change);
            const { Icon, className } = DIRECTION_LOOK[direction];
            const shares = typeof filing.share === "number" && Number.isFinite(filing.share) ? digits(filing.share) : "--";
            return (
              <li key={i} data-filing="" className="flex items-center justify-between gap-3 py-2 text-sm">
                <div className="flex min-w-0 flex-col">
                  <span className="truncate">{insiderDisplayName(filing.name)}</span>
                  <span className="font-mono text-[11px] text-muted-foreground">
                    {String(filing.transactionDate ?? "")} · {shares} SHRS
                  </span>
                </div>
                <span data-filing-change={direction} className={`flex shrink-0 items-center gap-1 font-mono ${className}`}>
                  <Icon className="size-3.5" aria-label={direction === "up" ? "up" : direction === "down" ? "down" : "minus"} />
                  {digits(amount)}
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
