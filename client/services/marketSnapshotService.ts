// The market snapshot: the daily overview of "/api/market/snapshot", which also carries the FX
// rates. Cached in local storage for 24 hours; a stale snapshot is preferred to none.
import { authFetch } from "./authFetch";
import { freshElseFetched, isPlainObject, isStale, readCacheEntry, readJsonBody, writeCacheEntry } from "./cacheEntry";
import { LOCAL_KEYS } from "./storage";

export const SNAPSHOT_PATH = "/api/market/snapshot";
export const SNAPSHOT_LIFETIME_MS = 24 * 60 * 60 * 1000;

export interface SnapshotStock {
  symbol: string;
  name?: string;
  price?: number;
  /** Text with comma thousands separators, in millions of US dollars. */
  marketCap?: string | number | null;
  [field: string]: unknown;
}

export interface SnapshotFx {
  base?: unknown;
  rates?: unknown;
  generatedAt?: unknown;
}

/** The snapshot as the backend sends it; fields beyond these travel along untouched. */
export interface MarketSnapshot {
  stocks?: SnapshotStock[];
  fx?: SnapshotFx;
  [field: string]: unknown;
}

export interface SnapshotCacheEntry {
  snapshot: MarketSnapshot;
  fetchedAt: number;
}

/** A snapshot market cap ("2,950,000.5") as a number, or null when it does not read as one. */
export function parseSnapshotMarketCap(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string" || value.trim() === "") return null;
  const parsed = Number(value.replace(/,/g, ""));
  return Number.isFinite(parsed) ? parsed : null;
}

const isSnapshot = (value: unknown): value is MarketSnapshot => isPlainObject(value);

export const marketSnapshotService = {
  /** Always from the backend; null when the status is not OK, the body is not a snapshot, or the request fails. */
  async fetchSnapshot(): Promise<MarketSnapshot | null> {
    try {
      const response = await authFetch(SNAPSHOT_PATH);
      if (!response.ok) return null;
      const body = await readJsonBody(response);
      // The snapshot is used as it comes; only an explicit failure envelope is refused.
      if (!isSnapshot(body) || body.success === false) return null;
      return body;
    } catch {
      return null;
    }
  },

  getCachedSnapshot(): SnapshotCacheEntry | null {
    const entry = readCacheEntry(LOCAL_KEYS.marketSnapshot, "snapshot", isSnapshot);
    return entry && { snapshot: entry.data, fetchedAt: entry.fetchedAt };
  },

  /** Stores the snapshot stamped with now; a full storage drops the write. */
  setCachedSnapshot(snapshot: MarketSnapshot): void {
    writeCacheEntry(LOCAL_KEYS.marketSnapshot, "snapshot", snapshot);
  },

  isCacheStale(entry: SnapshotCacheEntry | null | undefined, now: number = Date.now()): boolean {
    return isStale(entry, SNAPSHOT_LIFETIME_MS, now);
  },

  /** The fresh cached snapshot; else a fetched one (cached); else the stale cached one; else null. */
  async getSnapshot(): Promise<MarketSnapshot | null> {
    const cached = marketSnapshotService.getCachedSnapshot();
    return freshElseFetched(
      cached?.snapshot ?? null,
      !marketSnapshotService.isCacheStale(cached),
      () => marketSnapshotService.fetchSnapshot(),
      (snapshot) => marketSnapshotService.setCachedSnapshot(snapshot),
    );
  },
};
