// The title bar's cache clearing: wipes the market caches, empties the calls store's local copy and
// reloads the page. A cooldown, kept in session storage so that it outlives the reload, stops the
// user from doing it again within 10 seconds.
import { clearMarketCache } from "../services/marketCache";
import { SESSION_KEYS, sessionStore } from "../services/storage";

export const CACHE_CLEAR_COOLDOWN_MS = 10_000;

/**
 * The cooldown left at `now`, read from the time of the last clearing in session storage. Null when
 * nothing usable is stored, so the caller keeps what it had. The answer never exceeds the cooldown
 * itself, so a wall clock set back cannot lock the button for longer.
 */
export function remainingCooldownMs(now: number): number | null {
  const stored = sessionStore.read(SESSION_KEYS.lastRefreshTime);
  if (stored === null || stored.trim() === "") return null;
  const clearedAt = Number(stored);
  if (!Number.isFinite(clearedAt)) return null;
  return Math.min(CACHE_CLEAR_COOLDOWN_MS, Math.max(0, CACHE_CLEAR_COOLDOWN_MS - (now - clearedAt)));
}

export interface CacheClearing {
  now?: () => number;
  /** Empties the calls store's local copy (the title bar passes `callsService.clearLocalData`). */
  clearCallsLocalData?: () => unknown;
  reload?: () => void;
}

/**
 * Runs the clearing. Every step is tried even when an earlier one fails (a full session storage must
 * not keep the caches), and the page reloads in every case.
 */
export async function clearMarketCacheAndReload({
  now = Date.now,
  clearCallsLocalData,
  reload = () => window.location.reload(),
}: CacheClearing = {}): Promise<void> {
  let storageFailure: unknown = null;
  const noteFailure = (failure: unknown) => {
    storageFailure ??= failure;
  };
  try {
    sessionStore.write(SESSION_KEYS.lastRefreshTime, String(now()), noteFailure);
    clearMarketCache(noteFailure);
    if (clearCallsLocalData) {
      try {
        await clearCallsLocalData();
      } catch (failure) {
        console.warn("Failed clearing callsService local data", failure);
      }
    }
  } catch (failure) {
    noteFailure(failure);
  }
  if (storageFailure !== null) console.warn("Error clearing caches", storageFailure);
  reload();
}
