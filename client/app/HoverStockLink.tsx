import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Link } from "react-router";
import { candlesService, type Candle } from "../services/candlesService";
import { useAIGeneration } from "./AIGenerationProvider";
import { useCurrency } from "./CurrencyProvider";
import { SPARKLINE_HEIGHT, SPARKLINE_WIDTH, sparklinePoints, toPolylinePoints } from "./sparkline";
import { Spinner } from "./Spinner";

/** How many of the month's closes the card draws. */
export const HOVER_CARD_CLOSES = 30;
export const HOVER_CARD_TIMEFRAME = "1M";

const CARD_OFFSET_PX = 12;
const CARD_WIDTH_PX = 224; // 14 rem
const CARD_HEIGHT_PX = 132;

interface Pointer {
  x: number;
  y: number;
}

/** 12 px right of and below the pointer; flipped to the other side where the window would cut it. */
function cardPosition({ x, y }: Pointer): { left: number; top: number } {
  let left = x + CARD_OFFSET_PX;
  let top = y + CARD_OFFSET_PX;
  if (left + CARD_WIDTH_PX > window.innerWidth) left = Math.max(0, x - CARD_OFFSET_PX - CARD_WIDTH_PX);
  if (top + CARD_HEIGHT_PX > window.innerHeight) top = Math.max(0, y - CARD_OFFSET_PX - CARD_HEIGHT_PX);
  return { left, top };
}

function finiteCloses(candles: readonly Candle[]): number[] {
  return candles.map((c) => c.close).filter((close) => typeof close === "number" && Number.isFinite(close));
}

type CardState = { kind: "loading" } | { kind: "loaded"; closes: number[] };

/** The floating card: the symbol, its last close, and the month's sparkline. */
export function StockHoverCard({ symbol, pointer }: { symbol: string; pointer: Pointer }) {
  const { formatCurrency } = useCurrency();
  const [state, setState] = useState<CardState>({ kind: "loading" });

  useEffect(() => {
    // An answer arriving after the card closed (or moved to another symbol) is dropped.
    let open = true;
    setState({ kind: "loading" });
    void candlesService.getCandles(symbol, HOVER_CARD_TIMEFRAME).then((candles) => {
      if (open) setState({ kind: "loaded", closes: finiteCloses(candles.slice(-HOVER_CARD_CLOSES)) });
    });
    return () => {
      open = false;
    };
  }, [symbol]);

  const closes = state.kind === "loaded" ? state.closes : [];
  const lastClose = closes.length > 0 ? closes[closes.length - 1] : null;

  return (
    <div
      role="tooltip"
      data-stock-hover-card={symbol}
      style={cardPosition(pointer)}
      className="pointer-events-none fixed z-[1000] w-56 rounded-xl border border-border bg-background/95 p-3 text-foreground shadow-2xl backdrop-blur"
    >
      <div className="flex items-baseline justify-between gap-2">
        <span className="font-mono text-sm font-semibold tracking-wide">{symbol}</span>
        <span className="font-mono text-sm">{lastClose === null ? "—" : formatCurrency(lastClose)}</span>
      </div>
      <div className="mt-2 flex h-20 items-center justify-center">
        {state.kind === "loading" ? (
          <span className="flex items-center gap-2 text-xs text-muted-foreground">
            <Spinner size="sm" />
            Loading…
          </span>
        ) : closes.length > 0 ? (
          <svg
            data-sparkline=""
            viewBox={`0 0 ${SPARKLINE_WIDTH} ${SPARKLINE_HEIGHT}`}
            preserveAspectRatio="none"
            className="h-20 w-full"
            aria-hidden="true"
          >
            <polyline
              points={toPolylinePoints(sparklinePoints(closes))}
              fill="none"
              stroke="#94a3b8"
              strokeWidth={2}
              strokeLinejoin="round"
              strokeLinecap="round"
              vectorEffect="non-scaling-stroke"
            />
          </svg>
        ) : (
          <span className="text-xs text-muted-foreground">Chart unavailable</span>
        )}
      </div>
    </div>
  );
}

/**
 * A stock symbol that links to its detail page and shows a price card while the pointer is on it.
 * While an AI generation runs it is plain, dimmed text that leads nowhere.
 */
export function HoverStockLink({ symbol, children, className = "" }: { symbol: string; children?: ReactNode; className?: string }) {
  const { isGenerating } = useAIGeneration();
  const [pointer, setPointer] = useState<Pointer | null>(null);
  const content = children ?? symbol;
  const upper = symbol.toUpperCase();

  useEffect(() => {
    if (isGenerating) setPointer(null);
  }, [isGenerating]);

  if (isGenerating) {
    return (
      <span aria-disabled="true" className={`cursor-not-allowed opacity-50 ${className}`}>
        {content}
      </span>
    );
  }

  const follow = (event: MouseEvent) => setPointer({ x: event.clientX, y: event.clientY });
  return (
    <>
      <Link
        to={`/stocks/${encodeURIComponent(upper)}`}
        onMouseEnter={follow}
        onMouseMove={follow}
        onMouseLeave={() => setPointer(null)}
        className={`transition-colors hover:text-foreground hover:underline ${className}`}
      >
        {content}
      </Link>
      {pointer && createPortal(<StockHoverCard symbol={upper} pointer={pointer} />, document.body)}
    </>
  );
}
