import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { fxService, type FxRates } from "../services/fxService";
import {
  DEFAULT_CURRENCY,
  DEFAULT_RATES,
  SYMBOLS,
  convertAmount,
  formatMoney,
  isCurrencyCode,
  type CurrencyCode,
  type FormatCurrencyOptions,
} from "../services/money";
import { LOCAL_KEYS, localStore } from "../services/storage";

export interface CurrencyState {
  /** The display currency. */
  baseCurrency: CurrencyCode;
  symbol: string;
  setBaseCurrency: (currency: CurrencyCode) => void;
  /** An amount in US dollars, in the display currency. */
  convert: (amountUsd: number) => number;
  /** An amount in US dollars, as display text in the display currency. */
  formatCurrency: (amountUsd: number, options?: FormatCurrencyOptions) => string;
  /** When the rates in use were fetched; null while every rate is 1. */
  fxLastUpdated: number | null;
}

export const CurrencyContext = createContext<CurrencyState | null>(null);

function readStoredCurrency(): CurrencyCode {
  const stored = localStore.read(LOCAL_KEYS.baseCurrency);
  return isCurrencyCode(stored) ? stored : DEFAULT_CURRENCY;
}

// The rates are asked for once per page, however often the provider mounts.
let startupRates: Promise<FxRates | null> | null = null;
function ratesAtStartup(): Promise<FxRates | null> {
  startupRates ??= fxService.getFxRates().catch(() => null);
  return startupRates;
}

/** Forgets the start-up request, so a test can start the provider afresh. */
export function resetCurrencyStartup(): void {
  startupRates = null;
}

/** Holds the display currency and the FX rates, and converts and formats every amount with them. */
export function CurrencyProvider({ children }: { children: ReactNode }) {
  const [baseCurrency, setBaseCurrencyState] = useState<CurrencyCode>(readStoredCurrency);
  const [fx, setFx] = useState<FxRates | null>(null);

  useEffect(() => {
    localStore.write(LOCAL_KEYS.baseCurrency, baseCurrency);
  }, [baseCurrency]);

  useEffect(() => {
    let active = true;
    void ratesAtStartup().then((rates) => {
      // A slow start-up answer (often the stale cache after a failed request) must not replace
      // rates that arrived meanwhile, such as those of the sign-in snapshot.
      if (active && rates) setFx((current) => (current && current.fetchedAt > rates.fetchedAt ? current : rates));
    });
    // Rates stored later (after a sign-in without usable rates) replace the ones in use.
    const unsubscribe = fxService.subscribe((rates) => setFx(rates));
    return () => {
      active = false;
      unsubscribe();
    };
  }, []);

  const setBaseCurrency = useCallback((currency: CurrencyCode) => {
    if (isCurrencyCode(currency)) setBaseCurrencyState(currency);
  }, []);

  const value = useMemo<CurrencyState>(() => {
    const rates = fx?.rates ?? DEFAULT_RATES;
    return {
      baseCurrency,
      symbol: SYMBOLS[baseCurrency],
      setBaseCurrency,
      convert: (amountUsd) => convertAmount(amountUsd, baseCurrency, rates),
      formatCurrency: (amountUsd, options) => formatMoney(amountUsd, baseCurrency, rates, options),
      fxLastUpdated: fx ? fx.fetchedAt : null,
    };
  }, [baseCurrency, fx, setBaseCurrency]);

  return <CurrencyContext.Provider value={value}>{children}</CurrencyContext.Provider>;
}

export function useCurrency(): CurrencyState {
  const state = useContext(CurrencyContext);
  if (!state) throw new Error("useCurrency must be used within CurrencyProvider");
  return state;
}
