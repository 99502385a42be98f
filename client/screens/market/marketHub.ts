// The Market Hub's list rules, apart from its screen: merging the calls feed with the user's own
// calls, the search and the three filters, and the four sort orders. Records are taken as their
// sources give them, so every field is read defensively.

/** One listed call: a record of the calls feed, of the calls store or of the signals store. */
export interface HubCall {
  id?: unknown;
  symbol?: unknown;
  callType?: unknown;
  status?: unknown;
  entryPrice?: unknown;
  targetPrice?: unknown;
  stopLoss?: unknown;
  timeHorizon?: unknown;
  reasoning?: unknown;
  createdAt?: unknown;
  authorId?: unknown;
  pnlPercent?: unknown;
}

export type TypeFilter = "" | "Buy" | "Sell" | "Hold";
export type StatusFilter = "" | "Active" | "Resolved";
export type TimeFilter = "all" | "24h" | "7d" | "30d";
export type HubSort = "newest" | "oldest" | "best" | "recentActivity";

export interface HubFilters {
  search: string;
  type: TypeFilter;
  status: StatusFilter;
  time: TimeFilter;
}

export const NO_FILTERS: HubFilters = { search: "", type: "", status: "", time: "all" };

export const TYPE_OPTIONS: TypeFilter[] = ["", "Buy", "Sell", "Hold"];
export const STATUS_OPTIONS: StatusFilter[] = ["", "Active", "Resolved"];
export const TIME_OPTIONS: TimeFilter[] = ["all", "24h", "7d", "30d"];
export const TIME_LABELS: Record<TimeFilter, string> = { all: "All time", "24h": "24h", "7d": "7d", "30d": "30d" };
export const SORT_OPTIONS: HubSort[] = ["newest", "oldest", "best", "recentActivity"];
export const SORT_LABELS: Record<HubSort, string> = { newest: "Newest", oldest: "Oldest", best: "Best", recentActivity: "Recent" };

const HOUR_MS = 60 * 60 * 1000;
const MAX_AGE_MS: Record<Exclude<TimeFilter, "all">, number> = { "24h": 24 * HOUR_MS, "7d": 7 * 24 * HOUR_MS, "30d": 30 * 24 * HOUR_MS };
const RESOLVED = new Set(["CLOSED", "EXPIRED"]);

/** The label of a direction: "BUY" Buy, "SELL" Sell, anything else (none included) Hold. */
export function uiType(direction: unknown): "Buy" | "Sell" | "Hold" {
  if (direction === "BUY") return "Buy";
  if (direction === "SELL") return "Sell";
  return "Hold";
}

/** A record's identity in the list: its id, or its whole JSON text when it has none. */
export function callKey(call: HubCall): string {
  if (call.id !== undefined && call.id !== null && call.id !== "") return `id:${String(call.id)}`;
  try {
    return `json:${JSON.stringify(call)}`;
  } catch {
    return `json:${String(call.symbol)}:${String(call.createdAt)}`;
  }
}

/** The lists one after the other with duplicates dropped: the first record with a key wins. */
export function mergeCalls(...lists: readonly HubCall[][]): HubCall[] {
  const seen = new Set<string>();
  const merged: HubCall[] = [];
  for (const list of lists) {
    for (const call of list) {
      const key = callKey(call);
      if (seen.has(key)) continue;
      seen.add(key);
      merged.push(call);
    }
  }
  return merged;
}

/** A time in milliseconds: a number as it is, a date text read as such; else null. */
export function timeOf(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value.trim() !== "") {
    const ms = Date.parse(value);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** The symbol as text ("" when there is none). */
export function symbolOf(call: HubCall): string {
  return typeof call.symbol === "string" ? call.symbol : call.symbol === undefined || call.symbol === null ? "" : String(call.symbol);
}

/** The test of the search and the three filters at `now`, worked out once for a whole list. */
export function filterPredicate(filters: HubFilters, now: number): (call: HubCall) => boolean {
  const search = filters.search.trim().toLowerCase();
  const maxAge = filters.time === "all" ? null : MAX_AGE_MS[filters.time];
  return (call) => {
    if (search !== "" && !symbolOf(call).toLowerCase().includes(search)) return false;
    if (filters.type !== "" && uiType(call.callType) !== filters.type) return false;
    if (filters.status === "Active" && call.status !== "ACTIVE") return false;
    if (filters.status === "Resolved" && !RESOLVED.has(call.status as string)) return false;
    if (maxAge !== null && now - (timeOf(call.createdAt) ?? now) > maxAge) return false;
    return true;
  };
}

/** The list in the chosen order; ties keep the merged order. */
export function sortCalls(calls: readonly HubCall[], sort: HubSort): HubCall[] {
  const keyed = calls.map((call, index) => ({
    call,
    index,
    value: sort === "best" ? numberOr(call.pnlPercent, 0) : (timeOf(call.createdAt) ?? 0),
  }));
  const direction = sort === "oldest" ? 1 : -1;
  keyed.sort((a, b) => (a.value === b.value ? a.index - b.index : a.value < b.value ? -direction : direction));
  return keyed.map((entry) => entry.call);
}

/** What the list shows: the calls that pass the filters, in the chosen order. */
export function selectCalls(calls: readonly HubCall[], filters: HubFilters, sort: HubSort, now: number): HubCall[] {
  return sortCalls(calls.filter(filterPredicate(filters, now)), sort);
}
