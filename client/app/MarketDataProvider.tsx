import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { fxService } from "../services/fxService";
import { marketSnapshotService, type MarketSnapshot } from "../services/marketSnapshotService";
import { marketStocksService } from "../services/marketStocksService";
import { tickerWatchlistService } from "../services/tickerWatchlistService";
import { useAppAuth } from "./auth/AuthProvider";

export interface MarketDataState {
  /** The snapshot loaded at sign-in. */
  snapshot: MarketSnapshot | null;
  /** When that snapshot arrived, ms since the epoch. */
  lastUpdated: number | null;
  /** The sign-in load is running, or the session is not settled yet. */
  isInitializing: boolean;
}

export const INITIAL_MARKET_DATA: MarketDataState = { snapshot: null, lastUpdated: null, isInitializing: true };

export const MarketDataContext = createContext<MarketDataState>(INITIAL_MARKET_DATA);

/**
 * Loads the market data once per sign-in and page load: the snapshot always from the backend, the
 * stock list and the watchlist through their caches (which this warms). No timer.
 */
export function MarketDataProvider({ children }: { children: ReactNode }) {
  const { isSignedIn, isLoaded } = useAppAuth();
  // `settledFor` is the session state whose load has ended: the frame counts as initialising from
  // the very render in which the session changes, not one render later when an effect has run.
  const [state, setState] = useState<{ snapshot: MarketSnapshot | null; lastUpdated: number | null; settledFor: boolean | null }>({
    snapshot: null,
    lastUpdated: null,
    settledFor: null,
  });

  useEffect(() => {
    if (!isLoaded) return;
    if (!isSignedIn) {
      setState({ snapshot: null, lastUpdated: null, settledFor: false });
      return;
    }
    let active = true;
    setState((previous) => ({ ...previous, settledFor: null }));
    void (async () => {
      try {
        const [snapshot] = await Promise.all([
          marketSnapshotService.fetchSnapshot(),
          marketStocksService.getStocks(),
          tickerWatchlistService.getWatchlist(),
        ]);
        if (snapshot) {
          marketSnapshotService.setCachedSnapshot(snapshot);
          fxService.adoptSnapshotFx(snapshot);
          if (active) setState((previous) => ({ ...previous, snapshot, lastUpdated: Date.now() }));
        }
      } catch (failure) {
        console.error("Failed to load terminal core data", failure);
      } finally {
        if (active) setState((previous) => ({ ...previous, settledFor: true }));
      }
    })();
    return () => {
      active = false;
    };
  }, [isSignedIn, isLoaded]);

  const isInitializing = !isLoaded || state.settledFor !== isSignedIn;
  const value = useMemo<MarketDataState>(
    () => ({ snapshot: state.snapshot, lastUpdated: state.lastUpdated, isInitializing }),
    [state.snapshot, state.lastUpdated, isInitializing],
  );
  return <MarketDataContext.Provider value={value}>{children}</MarketDataContext.Provider>;
}

/** The market data state; outside the provider, the initial values. */
export function useMarketData(): MarketDataState {
  return useContext(MarketDataContext);
}
