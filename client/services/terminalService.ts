// The signal engine's stream for the Alpha Terminal. Every failure becomes the empty feed with the
// reason logged; the terminal polls this, so it must never throw.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody } from "./cacheEntry";

export const TERMINAL_SIGNALS_PATH = "/api/v1/terminal/signals";

export interface TerminalSource {
  label: string;
  url: string;
}

export interface TerminalSignal {
  id: string;
  /** ISO date-time of the signal; may be absent. */
  timestamp?: string;
  /** "CRITICAL", "ALPHA" and "WARNING" are told apart; any other value is shown as it is. */
  type: string;
  symbol?: string;
  summary: string;
  detail?: string;
  /** From 0 to 1. */
  confidence: number;
  source?: TerminalSource;
}

export interface TerminalMeta {
  engine_latency_ms: number;
  active_scanners: number;
  signals_processed_24h: number;
}

export interface TerminalFeed {
  signals: TerminalSignal[];
  meta: TerminalMeta;
}

export interface SignalQuery {
  stream?: string;
  minConfidence?: number;
  symbols?: string;
  limit?: number;
}

export const emptyFeed = (): TerminalFeed => ({
  signals: [],
  meta: { engine_latency_ms: 0, active_scanners: 0, signals_processed_24h: 0 },
});

/** The query text: each option in a fixed order, left out when not given, empty or zero. */
export function signalQueryString({ stream, minConfidence, symbols, limit }: SignalQuery = {}): string {
  const query = new URLSearchParams();
  if (stream) query.set("stream", stream);
  if (minConfidence) query.set("minConfidence", String(minConfidence));
  if (symbols) query.set("symbols", symbols);
  if (limit) query.set("limit", String(limit));
  return query.toString();
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function toSource(value: unknown): TerminalSource | undefined {
  if (!isPlainObject(value)) return undefined;
  const url = text(value.url);
  if (url === undefined) return undefined;
  return { label: text(value.label) ?? url, url };
}

/**
 * One signal as the table reads it. Records of another shape keep what is usable: fields of the
 * wrong type count as absent, so one odd record cannot break the whole table.
 */
function toSignal(record: Record<string, unknown>, index: number): TerminalSignal {
  const id = text(record.id) ?? (typeof record.id === "number" ? String(record.id) : `signal-${index}`);
  return {
    id,
    timestamp: text(record.timestamp),
    type: text(record.type) ?? "",
    symbol: text(record.symbol),
    summary: text(record.summary) ?? "",
    detail: text(record.detail),
    confidence: count(record.confidence),
    source: toSource(record.source),
  };
}

/** The body's `data` when it has a list of signals and a `meta` object; else the empty feed. */
export function toTerminalFeed(body: unknown): TerminalFeed {
  if (!isPlainObject(body)) return emptyFeed();
  const data = body.data;
  if (!isPlainObject(data) || !Array.isArray(data.signals) || !isPlainObject(data.meta)) return emptyFeed();
  return {
    signals: data.signals.filter(isPlainObject).map(toSignal),
    meta: {
      engine_latency_ms: count(data.meta.engine_latency_ms),
      active_scanners: count(data.meta.active_scanners),
      signals_processed_24h: count(data.meta.signals_processed_24h),
    },
  };
}

export const terminalService = {
  async getSignals(options: SignalQuery = {}): Promise<TerminalFeed> {
    try {
      const response = await authFetch(`${TERMINAL_SIGNALS_PATH}?${signalQueryString(options)}`);
      if (!response.ok) return emptyFeed();
      return toTerminalFeed(await readJsonBody(response));
    } catch (failure) {
      console.warn("[terminalService] Failed to fetch signals:", failure);
      return emptyFeed();
    }
  },
};
