// Fundamentals look-ups for the stocks page, bounded so that a long list cannot flood the
// backend: only the symbols the page currently shows are wanted, each symbol is asked at most
// once per visit, and at most `concurrency` requests are under way at any moment. No React here.
import type { Fundamentals } from "../../services/fundamentalsService";

/** Requests under way at once. */
export const FUNDAMENTALS_CONCURRENCY = 4;

export interface FundamentalsQueueOptions {
  fetch: (symbol: string) => Promise<Fundamentals | null>;
  concurrency?: number;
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

export function createFundamentalsQueue({ fetch, concurrency = FUNDAMENTALS_CONCURRENCY, onChange }: FundamentalsQueueOptions): FundamentalsQueue {
  const lookedUp = new Map<string, Fundamentals | null>();
  const inFlight = new Set<string>();
  let waiting: string[] = [];
  let loading = new Set<string>();
  let disposed = false;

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
      waiting = [];
      inFlight.clear();
      loading = new Set();
    },
  };
}
