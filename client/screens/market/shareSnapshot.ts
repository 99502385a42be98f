// The "Share Snapshot" action: the picture is made and put on the clipboard as one PNG item. The
// clipboard write starts at once, inside the button press, with the picture still to come: web
// views that allow clipboard writes only during a user action then still take it.
import { candlesService } from "../../services/candlesService";
import { smallChartSvg } from "./snapshotChart";
import type { SnapshotInputs } from "./SnapshotCard";

export const SNAPSHOT_RANGE = "1M";
export const SNAPSHOT_COPIED = "Snapshot copied to clipboard";
export const SNAPSHOT_FAILED = "Unable to generate snapshot right now";

/** The month's closes of `symbol` as the small chart, or null without candles or when they fail. */
export async function buildSmallChart(symbol: string, convert: (usd: number) => number): Promise<string | null> {
  try {
    const candles = await candlesService.getCandles(symbol, SNAPSHOT_RANGE);
    const closes = candles.map((c) => c.close).filter((c) => typeof c === "number" && Number.isFinite(c));
    return smallChartSvg(closes.map(convert));
  } catch {
    return null;
  }
}

/** Writes the PNG `png` will give to the clipboard; fails with the picture's own failure when it has one. */
export async function writePngToClipboard(png: Promise<Blob>): Promise<void> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (typeof ClipboardItem === "undefined" || typeof clipboard?.write !== "function") {
    png.catch(() => undefined);
    throw new Error("This window cannot put pictures on the clipboard");
  }
  const written = clipboard.write([new ClipboardItem({ "image/png": png })]);
  // A failed picture makes the write fail too; the picture's own reason is the one to report.
  written.catch(() => undefined);
  await png;
  await written;
}

/**
 * Makes the snapshot of the stock `inputs` describes (without its small chart, which is drawn here
 * from the month's candles) and copies it to the clipboard.
 */
export function copySnapshot(inputs: Omit<SnapshotInputs, "chartSvg">, convert: (usd: number) => number): Promise<void> {
  const png = (async () => {
    const chartSvg = await buildSmallChart(inputs.symbol, convert);
    const { renderSnapshotPng, snapshotScale } = await import("./snapshotImage");
    return renderSnapshotPng({ ...inputs, chartSvg }, snapshotScale(window.devicePixelRatio));
  })();
  return writePngToClipboard(png);
}
