// Stock search beyond the stock list: asks the backend for the text as a symbol and as a search
// at the same time, merges both answers, and keeps the last 20 searches for 10 minutes in local
// storage. Never fails: problems give an empty list.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody } from "./cacheEntry";
import type { StockRecord } from "./marketStocksService";
import { LOCAL_KEYS, localStore } from "./storage";

export const SEARCH_PATH = "/api/market/stocks";
export const SEARCH_CACHE_LIFETIME_MS = 10 * 60 * 1000;
export const SEARCH_CACHE_MAX_ENTRIES = 20;
/** Quiet typing time before a search goes out. */
export const SEARCH_DEBOUNCE_MS = 200;

export interface SearchCacheEntry {
  /** The search text, trimmed and in lower case. */
  query: string;
  results: StockRecord[];
  fetchedAt: number;
}

export interface SearchCache {
  /** Most recently stored last. */
  entries: SearchCacheEntry[];
}

const cacheKeyOf = (text: string) => text.trim().toLowerCase();

function isCacheEntry(value: unknown): value is SearchCacheEntry {
  return (
    isPlainObject(value) &&
    typeof value.query === "string" &&
    Array.isArray(value.results) &&
    typeof value.fetchedAt === "number" &&
    Number.isFinite(value.fetchedAt)
  );
}

function hasSymbol(record: unknown): record is StockRecord {
  return isPlainObject(record) && typeof record.symbol === "string" && record.symbol.trim() !== "";
}

function hasName(record: StockRecord): boolean {
  return typeof record.name === "string" && record.name.trim() !== "";
}

/**
 * Adds `records` to `merged` keyed by upper-cased symbol: a new symbol is added at the end; a
 * record with a name replaces an earlier one without. Records without a symbol are skipped.
 */
export function mergeBySymbol(merged: Map<string, StockRecord>, records: readonly unknown[]): Map<string, StockRecord> {
  for (const record of records) {
    if (!hasSymbol(record)) continue;
    const key = record.symbol.toUpperCase();
    const earlier = merged.get(key);
    if (!earlier || (hasName(record) && !hasName(earlier))) merged.set(key, record);
  }
  return merged;
}

/** True when the record's symbol or name, in lower case, contains `needle` (already lower case). */
export function matchesQuery(record: { symbol?: unknown; name?: unknown }, needle: string): boolean {
  return (
    (typeof record.symbol === "string" && record.symbol.toLowerCase().includes(needle)) ||
    (typeof record.name === "string" && record.name.toLowerCase().includes(needle))
  );
}

const hasPrice = (record: StockRecord) => typeof record.price === "number" && Number.isFinite(record.price) && record.price > 0;

/**
 * One answer's records: a list as it is, any other body as one record. Null when there is no
 * answer: no request, a failed one, a status that is not OK or a body that is not JSON.
 */
async function recordsFrom(request: Promise<Response> | null): Promise<unknown[] | null> {
  if (!request) return null;
  try {
    const response = await request;
    if (!response.ok) return null;
    const body = await readJsonBody(response);
    if (body === null || body === undefined) return [];
    return Array.isArray(body) ? body : [body];
  } catch {
    return null;
  }
}

/**
 * The single-symbol request for `text`, or null when the text cannot name one path segment
 * (a browser would resolve "." and ".." to a different path).
 */
function symbolRequest(text: string): Promise<Response> | null {
  const upper = text.toUpperCase();
  if (upper === "." || upper === "..") return null;
  return authFetch(`${SEARCH_PATH}/${encodeURIComponent(upper)}`);
}

export const stockSearchService = {
  /** The stored searches; a missing or unreadable cache is an empty one. */
  getSearchCache(): SearchCache {
    const entry = localStore.readJson(LOCAL_KEYS.stockSearchCache);
    if (entry.kind !== "value" || !isPlainObject(entry.value) || !Array.isArray(entry.value.entries)) return { entries: [] };
    // Stored results that are not stock records are left out, so no screen trips over them.
    return { entries: entry.value.entries.filter(isCacheEntry).map((e) => ({ ...e, results: e.results.filter(hasSymbol) })) };
  },

  setSearchCache(cache: SearchCache): void {
    localStore.writeJson(LOCAL_KEYS.stockSearchCache, cache, (failure) => {
      console.warn("[StockSearch] Could not save search cache:", failure);
    });
  },

  /** The results of a search for `text` stored at most 10 minutes ago, or null. */
  getCachedSearch(text: string, now: number = Date.now()): StockRecord[] | null {
    const query = cacheKeyOf(text);
    const entry = stockSearchService.getSearchCache().entries.find((e) => e.query === query);
    if (!entry || now - entry.fetchedAt > SEARCH_CACHE_LIFETIME_MS) return null;
    return entry.results;
  },

  /** Stores the results for `text` as the newest entry, keeping the last 20. */
  cacheSearch(text: string, results: StockRecord[], now: number = Date.now()): void {
    const query = cacheKeyOf(text);
    const entries = stockSearchService.getSearchCache().entries.filter((e) => e.query !== query);
    entries.push({ query, results, fetchedAt: now });
    stockSearchService.setSearchCache({ entries: entries.slice(-SEARCH_CACHE_MAX_ENTRIES) });
  },

  /**
   * Stocks whose symbol or name contains `text`, priced above 0: symbol answer first, then search
   * answer, merged by symbol. Answered from the cache when a search for the same text is fresh.
   * When neither request is answered (backend unreachable, refusing, failing) the empty result is
   * not stored, so the same search asks again instead of finding nothing for 10 minutes.
   */
  async searchStocks(text: string): Promise<StockRecord[]> {
    try {
      const trimmed = String(text ?? "").trim();
      if (trimmed === "") return [];
      const cached = stockSearchService.getCachedSearch(trimmed);
      if (cached) return cached;

      const [bySymbol, bySearch] = await Promise.all([
        recordsFrom(symbolRequest(trimmed)),
        recordsFrom(authFetch(`${SEARCH_PATH}?search=${encodeURIComponent(trimmed)}`)),
      ]);
      if (bySymbol === null && bySearch === null) return [];
      const merged = mergeBySymbol(mergeBySymbol(new Map(), bySymbol ?? []), bySearch ?? []);
      const needle = trimmed.toLowerCase();
      const results = [...merged.values()].filter((record) => matchesQuery(record, needle) && hasPrice(record));
      stockSearchService.cacheSearch(trimmed, results);
      return results;
    } catch (failure) {
      console.error("[StockSearch] Search orchestration failed:", failure);
      return [];
    }
  },
};

export interface DebouncedSearch {
  /** Cancels any pending search and runs one for `text` after the quiet time; `onResults` hears it. */
  schedule(text: string, onResults: (results: StockRecord[]) => void): void;
  /** Cancels the pending search; an answer still under way is dropped. */
  cancel(): void;
}

/**
 * Search-as-you-type: only the last text of a burst of typing is searched, `delayMs` after the
 * last key, and an answer overtaken by newer typing is dropped. A failing search gives no results.
 */
export function createDebouncedSearch(
  search: (text: string) => Promise<StockRecord[]> = stockSearchService.searchStocks,
  delayMs: number = SEARCH_DEBOUNCE_MS,
): DebouncedSearch {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    generation++;
  };
  return {
    schedule(text, onResults) {
      cancel();
      const mine = generation;
      timer = setTimeout(() => {
        timer = undefined;
        void (async () => {
          let results: StockRecord[] = [];
          try {
            results = await search(text);
          } catch (failure) {
            console.error("Search failed:", failure);
          }
          if (mine === generation) onResults(results);
        })();
      }, delayMs);
    },
    cancel,
  };
}
