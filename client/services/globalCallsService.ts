// The calls feed: every user's public calls from "/api/calls/feed", with the result the backend
// worked out (`pnlPercent`). Kept in memory for five minutes and in session storage for the run;
// the session copy serves only when the backend cannot answer. Never fails: the last copy it has,
// or an empty list.
import { authFetch } from "./authFetch";
import { isPlainObject } from "./cacheEntry";
import { SESSION_KEYS, sessionStore } from "./storage";

export const FEED_PATH = "/api/calls/feed";
export const FEED_MEMORY_LIFETIME_MS = 5 * 60 * 1000;

/** One record of the feed, used as the backend sends it. */
export interface FeedCall {
  id?: string;
  symbol?: string;
  callType?: string;
  status?: string;
  entryPrice?: number;
  targetPrice?: number;
  stopLoss?: number;
  timeHorizon?: string;
  reasoning?: string;
  createdAt?: number;
  authorId?: string;
  /** The call's result in percent, worked out by the backend. */
  pnlPercent?: number | null;
  [field: string]: unknown;
}

interface FeedCopy {
  ts: number;
  data: FeedCall[];
}

function readSessionCopy(): FeedCopy | null {
  const entry = sessionStore.readJson(SESSION_KEYS.globalCallsCache);
  if (entry.kind !== "value" || !isPlainObject(entry.value)) return null;
  const { ts, data } = entry.value;
  if (typeof ts !== "number" || !Number.isFinite(ts) || ts === 0 || !Array.isArray(data)) return null;
  return { ts, data: data as FeedCall[] };
}

async function requestFeed(): Promise<FeedCall[]> {
  const response = await authFetch(FEED_PATH);
  if (!response.ok) throw new Error(`Failed fetching global calls (${response.status})`);
  const body = (await response.json()) as unknown;
  const data = isPlainObject(body) ? body.data : undefined;
  return Array.isArray(data) ? (data.filter(isPlainObject) as FeedCall[]) : [];
}

export function createGlobalCallsService() {
  let memory: FeedCopy | null = null;

  return {
    /**
     * The feed: the memory copy while under five minutes old, else the backend's, else the last
     * copy. `fresh` asks the backend whatever the memory copy's age (a refresh the user asked for,
     * or a call that just changed); the copies still serve when it cannot answer.
     */
    async getGlobalCalls({ fresh = false }: { fresh?: boolean } = {}): Promise<FeedCall[]> {
      const now = Date.now();
      if (!fresh && memory && now - memory.ts < FEED_MEMORY_LIFETIME_MS) return memory.data;
      const stored = readSessionCopy();
      if (stored) memory = stored;
      try {
        const feed = await requestFeed();
        const copy = { ts: Date.now(), data: feed };
        memory = copy;
        sessionStore.writeJson(SESSION_KEYS.globalCallsCache, copy);
        return feed;
      } catch (failure) {
        console.warn("[globalCallsService] Failed fetching global calls", failure);
        return memory?.data ?? [];
      }
    },

    /** Forgets the memory copy and removes the session copy. */
    clearCache(): void {
      memory = null;
      sessionStore.remove(SESSION_KEYS.globalCallsCache);
    },
  };
}

export const globalCallsService = createGlobalCallsService();
