import { Loader2 } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useNavigate } from "react-router";
import { marketStocksService, type StockRecord } from "../../services/marketStocksService";
import { buildHeatmapTiles, tileLabel, withSymbol, type HeatmapTile, type Placed } from "./heatmap";

/** The cached stock list while it is fresh, else nothing. */
function freshCachedStocks(): StockRecord[] {
  const cached = marketStocksService.getCachedStocks();
  return cached && !marketStocksService.isCacheStale(cached) ? withSymbol(cached.stocks) : [];
}

/** The element's content size, followed as it changes. */
function useElementSize<T extends HTMLElement>(): [RefObject<T | null>, { width: number; height: number }] {
  const ref = useRef<T>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const update = (width: number, height: number) =>
      setSize((prev) => (prev.width === width && prev.height === height ? prev : { width, height }));
    update(element.clientWidth, element.clientHeight);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.contentRect;
      if (box) update(box.width, box.height);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, size];
}

const Tile = memo(function Tile({ tile, onOpen }: { tile: Placed<HeatmapTile>; onOpen: (symbol: string) => void }) {
  const label = tileLabel(tile);
  const moveText = `${tile.changePercent.toFixed(2)}%`;
  return (
    <button
      type="button"
      data-heatmap-tile={tile.symbol}
      title={`${tile.symbol}: ${moveText}`}
      aria-label={`${tile.symbol}: ${moveText}`}
      onClick={() => onOpen(tile.symbol)}
      style={{ left: tile.x, top: tile.y, width: tile.width, height: tile.height, backgroundColor: tile.color }}
      className="absolute flex flex-col items-center justify-center overflow-hidden border border-background text-white transition-[filter] duration-150 [text-shadow:0_1px_2px_rgb(0_0_0/0.6)] hover:brightness-110 active:brightness-90"
    >
      {label.symbol && (
        <span className="font-bold leading-tight" style={{ fontSize: label.symbol.fontSize }}>
          {tile.symbol}
        </span>
      )}
      {label.move && (
        <span className="font-mono leading-tight opacity-90" style={{ fontSize: label.move.fontSize }}>
          {label.move.text}
        </span>
      )}
    </button>
  );
});

/**
 * The largest stocks as tiles sized by market capitalisation and coloured by the day's move.
 * The tiles are laid out again only when the list or the container's size changes.
 */
export function MarketHeatmap() {
  const navigate = useNavigate();
  const [stocks, setStocks] = useState<StockRecord[]>(freshCachedStocks);
  const [loading, setLoading] = useState(true);
  const [containerRef, { width, height }] = useElementSize<HTMLDivElement>();

  useEffect(() => {
    let active = true;
    marketStocksService
      .getStocks()
      .then((list) => {
        if (active && list) setStocks(withSymbol(list));
      })
      .catch((failure) => console.error("Heatmap failed to fetch stocks:", failure))
      .finally(() => {
        if (active) setLoading(false);
      });
    return () => {
      active = false;
    };
  }, []);

  const tiles = useMemo(() => buildHeatmapTiles(stocks, width, height), [stocks, width, height]);
  const open = useMemo(() => (symbol: string) => navigate(`/stocks/${encodeURIComponent(symbol.toUpperCase())}`), [navigate]);

  return (
    <section aria-labelledby="market-heatmap" className="flex h-full min-h-[22rem] flex-col">
      <h2 id="market-heatmap" className="mb-3 text-2xl">
        Market Heatmap
      </h2>
      <div className="relative min-h-0 flex-1 overflow-hidden rounded-xl border border-border bg-background">
        <div ref={containerRef} data-heatmap="" className="absolute inset-0">
          {tiles.map((tile, i) => (
            <Tile key={`${tile.symbol}:${i}`} tile={tile} onOpen={open} />
          ))}
        </div>
        {loading && stocks.length === 0 && (
          <div role="status" className="absolute inset-0 flex flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="size-6 animate-spin" aria-hidden="true" />
            Loading Heatmap...
          </div>
        )}
        {!loading && stocks.length === 0 && (
          <div className="absolute inset-0 flex items-center justify-center text-sm text-muted-foreground">No Market Data Available</div>
        )}
      </div>
    </section>
  );
}
