// FX rates for the display currency, taken from the market snapshot and cached in local storage
// until the next 06:00 local time. FX failures never reach the user: the last cached rates are
// used, and without any the currency state keeps every rate at 1.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody, readNumber } from "./cacheEntry";
import type { RateMap } from "./money";
import { LOCAL_KEYS, localStore } from "./storage";

export const FX_SNAPSHOT_PATH = "/api/market/snapshot";
/** Rates renew at this local hour. */
export const FX_RENEWAL_HOUR = 6;

export interface FxRates {
  /** The currency the rates are quoted against. */
  base: string;
  /** Units of each currency per one unit of `base`; always holds `base` and "USD". */
  rates: RateMap;
  /** The backend's time of the rates, passed through unchanged. */
  generatedAt: unknown;
  /** When the client fetched them, ms since the epoch. */
  fetchedAt: number;
}

function rateValue(value: unknown): number | null {
  const n = readNumber(value);
  return n !== null && n > 0 ? n : null;
}

/**
 * Clean rates: the base (when not text, "USD") at 1 unless the map gives its own rate; every
 * entry that reads as a finite number above 0; and a "USD" entry derived from the base when the
 * map has none.
 */
export function normalizeRates(base: unknown, rates: unknown): { base: string; rates: RateMap } {
  const code = typeof base === "string" ? base : "USD";
  const result: RateMap = { [code]: 1 };
  if (isPlainObject(rates)) {
    for (const [currency, value] of Object.entries(rates)) {
      const rate = rateValue(value);
      if (rate !== null) result[currency] = rate;
    }
  }
  if (!("USD" in result)) {
    const baseRate = result[code];
    result.USD = code === "USD" ? 1 : baseRate ? 1 / baseRate : 1;
  }
  return { base: code, rates: result };
}

/** The latest 06:00 local time at or before `now`. */
export function lastRenewal(now: number): number {
  const renewal = new Date(now);
  renewal.setHours(FX_RENEWAL_HOUR, 0, 0, 0);
  if (renewal.getTime() > now) renewal.setDate(renewal.getDate() - 1);
  return renewal.getTime();
}

/** Rates stay valid until the next 06:00 local time after they were fetched. */
export function isFxStale(fetchedAt: number, now: number = Date.now()): boolean {
  if (!Number.isFinite(fetchedAt)) return true;
  return fetchedAt < lastRenewal(now);
}

type Listener = (rates: FxRates) => void;
const listeners = new Set<Listener>();

function ratesFromBlock(fx: unknown, fetchedAt: number): FxRates | null {
  if (!isPlainObject(fx) || fx.rates === undefined || fx.rates === null) return null;
  const { base, rates } = normalizeRates(fx.base, fx.rates);
  return { base, rates, generatedAt: fx.generatedAt, fetchedAt };
}

export const fxService = {
  /** The cached rates, or null when absent or unusable. */
  getCachedFx(): FxRates | null {
    const entry = localStore.readJson(LOCAL_KEYS.fxRates);
    if (entry.kind === "absent") return null;
    if (entry.kind === "unreadable") {
      console.error("[fxService] Could not read cached FX:", entry.failure);
      return null;
    }
    const value = entry.value;
    if (!isPlainObject(value) || typeof value.fetchedAt !== "number" || !Number.isFinite(value.fetchedAt) || !isPlainObject(value.rates)) {
      console.error("[fxService] Could not read cached FX:", "unexpected entry shape");
      return null;
    }
    const { base, rates } = normalizeRates(value.base, value.rates);
    return { base, rates, generatedAt: value.generatedAt, fetchedAt: value.fetchedAt };
  },

  /** Stores the rates and tells every listener; a full storage is logged and otherwise ignored. */
  setCachedFx(rates: FxRates): void {
    localStore.writeJson(LOCAL_KEYS.fxRates, rates, (failure) => console.error("[fxService] Could not store FX cache:", failure));
    for (const listener of [...listeners]) listener(rates);
  },

  /** Fresh rates from the snapshot (cached), or null. */
  async fetchFx(): Promise<FxRates | null> {
    let body: unknown;
    try {
      const response = await authFetch(FX_SNAPSHOT_PATH);
      if (!response.ok) {
        console.error("[fxService] Snapshot request returned status:", response.status);
        return null;
      }
      body = await readJsonBody(response);
    } catch (failure) {
      console.error("[fxService] Snapshot request did not complete:", failure);
      return null;
    }
    const rates = ratesFromBlock(isPlainObject(body) ? body.fx : undefined, Date.now());
    if (!rates) {
      console.error("[fxService] FX data not available in snapshot response");
      return null;
    }
    fxService.setCachedFx(rates);
    return rates;
  },

  /** Valid cached rates; else fetched ones; else the stale cached ones; else null. */
  async getFxRates(): Promise<FxRates | null> {
    const cached = fxService.getCachedFx();
    if (cached && !isFxStale(cached.fetchedAt)) return cached;
    const fetched = await fxService.fetchFx();
    return fetched ?? cached;
  },

  /**
   * Takes the rates of a snapshot fetched elsewhere (the sign-in load) when the cache has no
   * valid rates, so a first start without a session does not stay unconverted until the next.
   */
  adoptSnapshotFx(snapshot: unknown): FxRates | null {
    const cached = fxService.getCachedFx();
    if (cached && !isFxStale(cached.fetchedAt)) return null;
    const rates = ratesFromBlock(isPlainObject(snapshot) ? snapshot.fx : undefined, Date.now());
    if (rates) fxService.setCachedFx(rates);
    return rates;
  },

  /** Hears every rates update; returns the unsubscribe function. */
  subscribe(listener: Listener): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};
