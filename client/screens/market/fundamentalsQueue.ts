// Fundamentals look-ups for the stocks page, bounded so that a long list cannot flood the
// backend: only the symbols the page currently shows are wanted, each symbol is asked at most
// once per visit, at most `concurrency` requests are under way at any moment, and requests start
// at least `minIntervalMs` apart (the backend limits each user's request rate, and a request it
// refuses is not asked again in the same visit). No React here.
import type { Fundamentals } from "../../services/fundamentalsService";

/** Requests under way at once. */
export const FUNDAMENTALS_CONCURRENCY = 4;
/** Least time between two request starts: at most 25 fundamentals requests a second. */
export const FUNDAMENTALS_MIN_INTERVAL_MS = 40;

export interface FundamentalsQueueOptions {
  fetch: (symbol: string) => Promise<Fundamentals | null>;
  concurrency?: number;
  minIntervalMs?: number;
  /** Called whenever the loading set or the looked-up answers change. */
  onChange: () => void;
}

export interface FundamentalsQueue {
  /**
   * The symbols the page shows now that still need details, in display order. Symbols already
   * looked up or under way are ignored; waiting symbols no longer shown leave the queue.
   */
  want(symbols: readonly string[]): void;
  /** Answers of this visit by symbol; a failure (the rate limit included) is remembered as null. */
  readonly lookedUp: ReadonlyMap<string, Fundamentals | null>;
  /** Symbols waiting or under way. */
  readonly loading: ReadonlySet<string>;
  /** Ends the visit: nothing more is started and late answers are dropped. */
  dispose(): void;
}

export function createFundamentalsQueue({
  fetch,
  concurrency = FUNDAMENTALS_CONCURRENCY,
  minIntervalMs = FUNDAMENTALS_MIN_INTERVAL_MS,
  onChange,
}: FundamentalsQueueOptions): FundamentalsQueue {
  const lookedUp = new Map<string, Fundamentals | null>();
  const inFlight = new Set<string>();
  let waiting: string[] = [];
  let loading = new Set<string>();
  let disposed = false;
  let lastStart = -Infinity;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const refreshLoading = () => {
    loading = new Set([...inFlight, ...waiting]);
  };

  const settle = (symbol: string, answer: Fundamentals | null) => {
    if (disposed) return;
    inFlight.delete(symbol);
    lookedUp.set(symbol, answer);
    refreshLoading();
    pump();
    onChange();
  };

  function pump() {
    while (!disposed && inFlight.size < concurrency && waiting.length > 0) {
      const wait = lastStart + minIntervalMs - Date.now();
      if (wait > 0) {
        timer ??= setTimeout(() => {
          timer = undefined;
          pump();
        }, wait);
        return;
      }
      lastStart = Date.now();
      const symbol = waiting.shift()!;
      inFlight.add(symbol);
      let request: Promise<Fundamentals | null>;
      try {
        request = fetch(symbol);
      } catch {
        request = Promise.resolve(null);
      }
      request.then(
        (answer) => settle(symbol, answer ?? null),
        () => settle(symbol, null),
      );
    }
  }

  return {
    want(symbols) {
      if (disposed) return;
      const seen = new Set<string>();
      const next: string[] = [];
      for (const symbol of symbols) {
        if (seen.has(symbol) || lookedUp.has(symbol) || inFlight.has(symbol)) continue;
        seen.add(symbol);
        next.push(symbol);
      }
      const same = next.length === waiting.length && next.every((s, i) => s === waiting[i]);
      if (same) return;
      waiting = next;
      pump();
      refreshLoading();
      onChange();
    },
    get lookedUp() {
      return lookedUp;
    },
    get loading() {
      return loading;
    },
    dispose() {
      disposed = true;
      if (timer !== undefined) clearTimeout(timer);
      waiting = [];
      inFlight.clear();
      loading = new Set();
    },
  };
}
