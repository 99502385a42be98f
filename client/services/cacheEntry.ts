// Cache entries in local storage: JSON objects holding the data under one field and `fetchedAt`
// in ms. Anything else found under a cache key (corrupt text, another program's JSON, an entry of
// an older shape) counts as no cache, and the next good fetch overwrites it.
import { localStore, type LocalKey } from "./storage";

export interface CacheEntry<T> {
  data: T;
  fetchedAt: number;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A number given as a number or as numeric text; a missing, empty or other value is none (never 0). */
export function readNumber(value: unknown): number | null {
  if (typeof value === "string" && value.trim() === "") return null;
  const n = typeof value === "number" || typeof value === "string" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : null;
}

/**
 * The entry under `key` whose `field` passes `accept`, or null. Failures to read count as absent
 * and are told to `onUnreadable` when given.
 */
export function readCacheEntry<T>(
  key: LocalKey,
  field: string,
  accept: (value: unknown) => value is T,
  onUnreadable?: (failure: unknown) => void,
): CacheEntry<T> | null {
  const entry = localStore.readJson(key);
  if (entry.kind === "unreadable") {
    onUnreadable?.(entry.failure);
    return null;
  }
  if (entry.kind === "absent" || !isPlainObject(entry.value)) return null;
  const { fetchedAt } = entry.value;
  const data = entry.value[field];
  if (typeof fetchedAt !== "number" || !Number.isFinite(fetchedAt) || !accept(data)) return null;
  return { data, fetchedAt };
}

/** Writes `{ [field]: data, fetchedAt }`; a full or unusable storage makes this return false. */
export function writeCacheEntry(
  key: LocalKey,
  field: string,
  data: unknown,
  fetchedAt: number = Date.now(),
  onError?: (failure: unknown) => void,
): boolean {
  return localStore.writeJson(key, { [field]: data, fetchedAt }, onError);
}

/** Stale when missing, or when more than `lifetimeMs` has passed; exactly at the lifetime is fresh. */
export function isStale(entry: { fetchedAt: number } | null | undefined, lifetimeMs: number, now: number = Date.now()): boolean {
  if (!entry || typeof entry.fetchedAt !== "number" || !Number.isFinite(entry.fetchedAt)) return true;
  return now - entry.fetchedAt > lifetimeMs;
}

/** Reads a JSON body: null when the body is empty; a body that is not JSON fails. */
export async function readJsonBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text.trim() === "") return null;
  return JSON.parse(text) as unknown;
}

/**
 * The rule every market cache follows: the cached value while it is fresh; else a fetched one
 * (which is stored); else the cached value however old, since a stale cache beats nothing; else null.
 */
export async function freshElseFetched<T>(
  cached: T | null,
  fresh: boolean,
  fetch: () => Promise<T | null>,
  store: (value: T) => void,
): Promise<T | null> {
  if (cached !== null && fresh) return cached;
  const fetched = await fetch();
  if (fetched === null) return cached;
  store(fetched);
  return fetched;
}
