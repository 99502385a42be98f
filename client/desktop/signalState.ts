// How fresh the market data is, as the title bar's three-bar indicator shows it.

export const LIVE_BELOW_MS = 15_000;
export const STALE_BELOW_MS = 45_000;

export type SignalLevel = 0 | 1 | 2 | 3;

export interface SignalInputs {
  online: boolean;
  isInitializing: boolean;
  lastUpdated: number | null;
  now: number;
}

export interface SignalState {
  level: SignalLevel;
  /** Milliseconds since the last market data update, or null when there is none to speak of. */
  age: number | null;
}

export function signalState({ online, isInitializing, lastUpdated, now }: SignalInputs): SignalState {
  if (!online) return { level: 0, age: null };
  if (isInitializing || lastUpdated === null) return { level: 1, age: null };
  // An update stamped after the last tick of the clock (or before a clock change) is brand new.
  const age = Math.max(0, now - lastUpdated);
  if (age < LIVE_BELOW_MS) return { level: 3, age };
  if (age < STALE_BELOW_MS) return { level: 2, age };
  return { level: 1, age };
}

export function signalTooltip({ online, isInitializing }: Pick<SignalInputs, "online" | "isInitializing">, { level, age }: SignalState): string {
  if (!online) return "Offline";
  if (isInitializing) return "Initializing...";
  const seconds = age ? Math.round(age / 1000) : 0;
  if (level === 3) return `Live (${seconds}s ago)`;
  if (level === 2) return `Stale (${seconds}s ago)`;
  return "Delayed / Reconnecting";
}
