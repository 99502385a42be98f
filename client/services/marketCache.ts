// Clearing the market caches: the title bar's refresh, the command palette's "Clear Market Cache"
// and the Settings page's "Clear local cache" all drop the same four entries.
import { candlesService } from "./candlesService";
import { LOCAL_KEYS, localStore, type OnStorageError } from "./storage";

export const MARKET_CACHE_KEYS = [
  LOCAL_KEYS.marketSnapshot,
  LOCAL_KEYS.marketStocks,
  LOCAL_KEYS.tickerWatchlist,
  LOCAL_KEYS.fxRates,
] as const;

/**
 * Deletes the snapshot, stock list, watchlist and FX caches (and the candles kept in memory). Every
 * key is tried even when storage refuses one; `onError` hears each refusal.
 */
export function clearMarketCache(onError?: OnStorageError): void {
  for (const key of MARKET_CACHE_KEYS) localStore.remove(key, onError);
  candlesService.clearCache();
}
