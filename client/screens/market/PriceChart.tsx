import { memo, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Area, CartesianGrid, ComposedChart, ReferenceLine, Tooltip, usePlotArea, useXAxisScale, XAxis, YAxis } from "recharts";
import { useCurrency } from "../../app/CurrencyProvider";
import { Spinner } from "../../app/Spinner";
import { useTheme } from "../../app/ThemeProvider";
import type { Theme } from "../../app/theme";
import { candlesService, type Candle } from "../../services/candlesService";
import { marketStocksService } from "../../services/marketStocksService";
import { DEFAULT_RATES, formatMoney, type CurrencyCode } from "../../services/money";
import {
  CHART_RANGES,
  chartBounds,
  closeTime,
  DEFAULT_CHART_RANGE,
  DOWN_COLOUR,
  drawnPointCap,
  formatFromOpen,
  formatVolume,
  moveFromBase,
  quoteFromCandles,
  signalLevels,
  signedFixed,
  thinChartPoints,
  timeAxisLabel,
  toChartPoints,
  tooltipTime,
  UP_COLOUR,
  volumeAxisTop,
  type ChartBounds,
  type ChartPoint,
  type ChartRange,
  type ChartSignal,
  type SignalLevel,
} from "./priceChartModel";

/** How long the drawing waits for the container's size to settle after a change. */
export const RESIZE_SETTLE_MS = 50;
export const NO_DATA_TEXT = "No data available";
export const FETCH_FAILED_TEXT = "Failed to fetch";

const MARGIN = { top: 12, right: 4, bottom: 0, left: 4 };
const PRICE_AXIS_WIDTH = 64;

const PALETTE: Record<Theme, { grid: string; axis: string; reference: string; referenceLabel: string }> = {
  light: { grid: "#e5e7eb", axis: "#9CA3AF", reference: "#94a3b8", referenceLabel: "#94a3b8" },
  dark: { grid: "#374151", axis: "#6B7280", reference: "#475569", referenceLabel: "#64748b" },
};

/** The quote the header shows: the stock list's, or the one a range's candles imply. */
interface HeaderQuote {
  price?: number | null;
  change?: number | null;
  percentChange?: number | null;
  timestamp?: unknown;
}

interface Size {
  width: number;
  height: number;
}

/**
 * The size of the element `ref` points at: measured at once, then followed with a settling delay
 * so a window being dragged larger redraws the chart once rather than on every step.
 */
function useSettledSize(ref: React.RefObject<HTMLElement | null>): Size {
  const [size, setSize] = useState<Size>({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const width = element.clientWidth;
      const height = element.clientHeight;
      setSize((before) => (before.width === width && before.height === height ? before : { width, height }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      clearTimeout(timer);
      timer = setTimeout(measure, RESIZE_SETTLE_MS);
    });
    observer.observe(element);
    return () => {
      clearTimeout(timer);
      observer.disconnect();
    };
  }, [ref]);
  return size;
}

interface ChartData {
  /** The candles shown, and the range they are of (the chosen one only once they have arrived). */
  candles: Candle[];
  candlesRange: ChartRange;
  loading: boolean;
  error: string | null;
}

/**
 * The candles of `symbol` over `range`, with an answer for an older choice dropped. The candles
 * shown change only when new ones arrive, so a range press does not draw the old candles again.
 */
function useRangeCandles(symbol: string, range: ChartRange, onCandles: (candles: Candle[]) => void): ChartData {
  const [data, setData] = useState<ChartData>({ candles: [], candlesRange: range, loading: true, error: null });
  const latest = useRef(onCandles);
  latest.current = onCandles;
  useEffect(() => {
    let current = true;
    setData((before) => ({ ...before, loading: true, error: null }));
    candlesService
      .getCandles(symbol, range)
      .then((candles) => {
        if (!current) return;
        if (candles.length === 0) {
          setData((before) => ({ ...before, loading: false, error: NO_DATA_TEXT }));
          return;
        }
        setData({ candles, candlesRange: range, loading: false, error: null });
        latest.current(candles);
      })
      .catch((failure: unknown) => {
        console.error("[PriceChart] Loading candles failed:", failure);
        if (current) setData((before) => ({ ...before, loading: false, error: FETCH_FAILED_TEXT }));
      });
    return () => {
      current = false;
    };
  }, [symbol, range]);
  return data;
}

/** The interactive "Price History" chart of one stock, with the levels of its active signals. */
export function PriceChart({ symbol, signals }: { symbol: string; signals: readonly ChartSignal[] }) {
  const [range, setRange] = useState<ChartRange>(DEFAULT_CHART_RANGE);
  const [quote, setQuote] = useState<HeaderQuote | null>(null);

  useEffect(() => {
    let current = true;
    setQuote(null);
    void marketStocksService.getStock(symbol).then((stock) => {
      if (current && stock) setQuote(stock);
    });
    return () => {
      current = false;
    };
  }, [symbol]);

  const { candles, candlesRange, loading, error } = useRangeCandles(symbol, range, (arrived) => {
    setQuote((before) => before ?? quoteFromCandles(arrived));
  });

  const area = useRef<HTMLDivElement>(null);
  const size = useSettledSize(area);
  const drawable = size.width > 0 && size.height > 0 && candles.length > 0;

  return (
    <div data-price-chart="" className="flex h-full flex-col gap-4">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <ChartHeader quote={quote} />
        <div role="group" aria-label="Chart range" className="flex flex-wrap gap-1">
          {CHART_RANGES.map((r) => (
            <button
              key={r}
              type="button"
              aria-pressed={r === range}
              onClick={() => setRange(r)}
              className={`rounded-md px-2.5 py-1 font-mono text-xs transition ${
                r === range ? "bg-foreground text-background" : "text-muted-foreground hover:bg-accent hover:text-foreground"
              }`}
            >
              {r}
            </button>
          ))}
        </div>
      </div>
      <div ref={area} data-chart-area="" data-range={range} className="relative min-h-[20rem] flex-1">
        {drawable && <ChartDrawing candles={candles} signals={signals} range={candlesRange} width={size.width} height={size.height} />}
        {loading ? (
          <div role="status" className="absolute inset-0 flex items-center justify-center bg-background/60">
            <Spinner size="lg" />
            <span className="sr-only">Loading chart</span>
          </div>
        ) : error ? (
          <div data-chart-error="" className="absolute inset-0 flex items-center justify-center bg-background/80 text-sm text-muted-foreground">
            {error}
          </div>
        ) : null}
      </div>
    </div>
  );
}

function ChartHeader({ quote }: { quote: HeaderQuote | null }) {
  const { formatCurrency, convert } = useCurrency();
  const price = quote?.price;
  if (!quote || typeof price !== "number" || !Number.isFinite(price)) {
    return (
      <div data-quote-placeholder="" className="flex flex-col gap-2">
        <span className="h-8 w-36 animate-pulse rounded bg-muted" />
        <span className="h-3 w-24 animate-pulse rounded bg-muted" />
      </div>
    );
  }
  const change = typeof quote.change === "number" && Number.isFinite(quote.change) ? quote.change : 0;
  const percent = typeof quote.percentChange === "number" && Number.isFinite(quote.percentChange) ? quote.percentChange : 0;
  return (
    <div data-quote="" className="flex flex-col gap-1">
      <div className="flex items-baseline gap-3">
        <span className="font-mono text-3xl font-semibold">{formatCurrency(price, { minimumFractionDigits: 2 })}</span>
        <span data-quote-change="" className={`font-mono text-sm ${percent >= 0 ? "text-rise" : "text-fall"}`}>
          {signedFixed(convert(change))} ({signedFixed(percent)}%)
        </span>
      </div>
      <span className="text-xs text-muted-foreground">At Close: {closeTime(quote.timestamp)}</span>
    </div>
  );
}

/** An amount already in the display currency, in compact notation ("$1.2K"). */
function compactAmount(value: number, currency: CurrencyCode): string {
  return formatMoney(value, currency, DEFAULT_RATES, { notation: "compact" });
}

interface DrawingProps {
  candles: Candle[];
  signals: readonly ChartSignal[];
  range: ChartRange;
  width: number;
  height: number;
}

/** The chart itself; drawn without animation, redrawn only when its inputs change. */
const ChartDrawing = memo(function ChartDrawing({ candles, signals, range, width, height }: DrawingProps) {
  const { theme } = useTheme();
  const { convert, formatCurrency, baseCurrency } = useCurrency();
  const ids = useId().replace(/:/g, "");
  const palette = PALETTE[theme];

  // The bounds, the base and the levels come from every candle; the line and the bars draw about
  // one point a pixel (a long range thinned, keeping its first and last candle, peaks and troughs).
  const points = useMemo(() => toChartPoints(candles, convert), [candles, convert]);
  const bounds = useMemo(() => chartBounds(points, convert), [points, convert]);
  const levels = useMemo(() => signalLevels(signals, bounds, convert), [signals, bounds, convert]);
  const plotWidth = width - MARGIN.left - MARGIN.right - PRICE_AXIS_WIDTH;
  const drawn = useMemo(() => thinChartPoints(points, drawnPointCap(plotWidth)), [points, plotWidth]);
  const volumeTop = useMemo(() => volumeAxisTop(drawn), [drawn]);

  // Entirely above or below the base the line takes one colour: a gradient over a flat line (no
  // height) would draw nothing at all.
  const solid = bounds.split <= 0 ? DOWN_COLOUR : bounds.split >= 100 ? UP_COLOUR : null;
  const lineId = `price-line-${ids}`;
  const fillId = `price-fill-${ids}`;
  const at = `${bounds.split}%`;

  return (
    <ComposedChart width={width} height={height} data={drawn as ChartPoint[]} margin={MARGIN}>
      <defs>
        <linearGradient id={lineId} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor={UP_COLOUR} />
          <stop offset={at} stopColor={UP_COLOUR} />
          <stop offset={at} stopColor={DOWN_COLOUR} />
          <stop offset="100%" stopColor={DOWN_COLOUR} />
        </linearGradient>
        <linearGradient id={fillId} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor={UP_COLOUR} stopOpacity={0.25} />
          <stop offset={at} stopColor={UP_COLOUR} stopOpacity={0} />
          <stop offset={at} stopColor={DOWN_COLOUR} stopOpacity={0} />
          <stop offset="100%" stopColor={DOWN_COLOUR} stopOpacity={0.25} />
        </linearGradient>
      </defs>
      <CartesianGrid vertical={false} strokeDasharray="3 6" stroke={palette.grid} strokeOpacity={0.15} />
      <XAxis
        dataKey="time"
        // Bands rather than points: each candle gets a slot its volume bar fits in.
        scale="band"
        tickFormatter={(time: number) => timeAxisLabel(time, range)}
        interval="preserveStartEnd"
        minTickGap={30}
        tick={{ fill: palette.axis, fontSize: 10 }}
        axisLine={false}
        tickLine={false}
      />
      <YAxis
        yAxisId="price"
        orientation="right"
        domain={["auto", "auto"]}
        tickFormatter={(value: number) => compactAmount(value, baseCurrency)}
        tick={{ fill: palette.axis, fontSize: 10 }}
        axisLine={false}
        tickLine={false}
        width={PRICE_AXIS_WIDTH}
      />
      <VolumeBars points={drawn} top={volumeTop} />
      <Area
        yAxisId="price"
        type="linear"
        dataKey="value"
        baseValue={bounds.low}
        stroke={solid ?? `url(#${lineId})`}
        strokeWidth={2}
        fill={solid ? "none" : `url(#${fillId})`}
        isAnimationActive={false}
        // One candle makes no line: its point is drawn instead.
        dot={drawn.length === 1 ? { r: 4, fill: solid ?? UP_COLOUR, stroke: "none" } : false}
        activeDot={{ r: 4 }}
      />
      <ReferenceLine
        yAxisId="price"
        y={convert(bounds.base)}
        stroke={palette.reference}
        strokeDasharray="4 4"
        strokeOpacity={0.7}
        ifOverflow="extendDomain"
        label={{
          value: `Prev close: ${formatCurrency(bounds.base, { minimumFractionDigits: 2 })}`,
          position: "insideTopLeft",
          fill: palette.referenceLabel,
          fontSize: 10,
        }}
      />
      {levels.map((level, i) => (
        <ReferenceLine
          key={`${level.kind}-${i}`}
          yAxisId="price"
          y={level.value}
          stroke={level.colour}
          strokeWidth={1}
          strokeOpacity={0.35}
          ifOverflow="extendDomain"
          label={<LevelLabel level={level} text={`${level.kind} ${formatCurrency(level.price, { minimumFractionDigits: 2 })}`} />}
        />
      ))}
      <Tooltip content={<PointTooltip base={bounds.base} />} isAnimationActive={false} />
    </ComposedChart>
  );
});

/** The widest a volume bar gets, in pixels. */
const MAX_BAR_WIDTH = 6;

/**
 * The volume bars under the line: every bar one rectangle in one of two paths (rising candles
 * green, falling red), rather than an element per candle, so that years of candles draw quickly.
 * The bars rise from the plot's floor on a scale whose top is `top` (so the tallest reaches a
 * fifth of the height); each is 80 % of its candle's slot, at most 6 pixels wide, and a candle
 * without volume has none.
 */
function VolumeBars({ points, top: scaleTop }: { points: readonly ChartPoint[]; top: number }) {
  const x = useXAxisScale();
  const plot = usePlotArea();
  if (!x || !plot || points.length === 0 || !(scaleTop > 0)) return null;
  const bottom = plot.y + plot.height;
  const y = (volume: number) => bottom - (volume / scaleTop) * plot.height;
  const width = Math.min(MAX_BAR_WIDTH, (plot.width / points.length) * 0.8);
  const paths = { up: [] as string[], down: [] as string[] };
  for (const p of points) {
    if (p.barVolume <= 0) continue;
    const centre = x(p.time, { position: "middle" });
    const top = y(p.barVolume);
    if (centre === undefined || !Number.isFinite(centre) || !Number.isFinite(top)) continue;
    paths[p.up ? "up" : "down"].push(`M${round(centre - width / 2)},${round(top)}h${round(width)}V${round(bottom)}h${round(-width)}Z`);
  }
  return (
    <g data-volume-bars="" className="recharts-volume-bars">
      {(["up", "down"] as const).map((kind) =>
        paths[kind].length === 0 ? null : (
          <path
            key={kind}
            data-volume={kind}
            d={paths[kind].join("")}
            fill={kind === "up" ? UP_COLOUR : DOWN_COLOUR}
            fillOpacity={0.2}
            stroke={kind === "up" ? UP_COLOUR : DOWN_COLOUR}
            strokeWidth={1}
          />
        ),
      )}
    </g>
  );
}

const round = (value: number) => Math.round(value * 100) / 100;

interface LabelViewBox {
  x?: number;
  y?: number;
}

/** A level's name and price at the line's left end, lifted clear of labels close by. */
function LevelLabel({ level, text, viewBox }: { level: SignalLevel; text: string; viewBox?: LabelViewBox }) {
  const x = (viewBox?.x ?? 0) + 4;
  const y = (viewBox?.y ?? 0) - 4 - level.labelLift;
  return (
    <text x={x} y={y} fill={level.colour} fontSize={10} data-level-label={level.kind}>
      {text}
    </text>
  );
}

interface TooltipProps {
  active?: boolean;
  payload?: ReadonlyArray<{ payload?: ChartPoint }>;
  base: ChartBounds["base"];
}

function PointTooltip({ active, payload, base }: TooltipProps) {
  const { formatCurrency } = useCurrency();
  const point = payload?.[0]?.payload;
  if (!active || !point) return null;
  const move = moveFromBase(point.close, base);
  return (
    <div data-chart-tooltip="" className="rounded-lg border border-border bg-background/95 px-3 py-2 text-xs shadow-lg">
      <p className="mb-1 text-muted-foreground">{tooltipTime(point.time)}</p>
      <p className="flex justify-between gap-4">
        <span>Price</span>
        <span className="font-mono">{formatCurrency(point.close, { minimumFractionDigits: 2 })}</span>
      </p>
      <p className="flex justify-between gap-4">
        <span>From Open</span>
        <span className={`font-mono ${move >= 0 ? "text-rise" : "text-fall"}`}>{formatFromOpen(move)}</span>
      </p>
      <p className="flex justify-between gap-4">
        <span>Volume</span>
        <span className="font-mono">{formatVolume(point.volume)}</span>
      </p>
    </div>
  );
}
