import { act, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { marketSnapshotService } from "../services/marketSnapshotService";
import { AuthContext, useAppAuth, type AppAuth } from "./auth/AuthProvider";
import { MarketDataProvider, useMarketData } from "./MarketDataProvider";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const snapshot = { stocks: [{ symbol: "AAPL", name: "Apple", price: 180, marketCap: "2,950,000" }], fx: { base: "USD", rates: { INR: 83 } } };

const session = (isLoaded: boolean, isSignedIn: boolean): AppAuth => ({
  isLoaded,
  isSignedIn,
  getToken: async () => (isSignedIn ? "token" : null),
  user: null,
  openSignIn: null,
  signOut: null,
});

function Probe() {
  const { snapshot: current, lastUpdated, isInitializing } = useMarketData();
  return <output data-testid="state">{JSON.stringify({ symbols: current?.stocks?.map((s) => s.symbol) ?? null, lastUpdated, isInitializing })}</output>;
}

function Frame({ auth, children }: { auth: AppAuth; children: ReactNode }) {
  return (
    <AuthContext.Provider value={auth}>
      <MarketDataProvider>{children}</MarketDataProvider>
    </AuthContext.Provider>
  );
}

function mount(auth: AppAuth) {
  const view = render(
    <Frame auth={auth}>
      <Probe />
    </Frame>,
  );
  return {
    rerender: (next: AppAuth) =>
      view.rerender(
        <Frame auth={next}>
          <Probe />
        </Frame>,
      ),
  };
}

const state = () => JSON.parse(screen.getByTestId("state").textContent ?? "{}") as { symbols: string[] | null; lastUpdated: number | null; isInitializing: boolean };
const settle = () => act(async () => undefined);

let errors: ReturnType<typeof freezeDateQuietly>;
beforeEach(() => {
  errors = freezeDateQuietly(NOW);
});

describe("MarketDataProvider", () => {
  it.each([
    ["waits while the session is unsettled", false, true],
    ["ends initialising at once when signed out", true, false],
  ])("%s, without a request", async (_name, isLoaded, stillInitializing) => {
    const backend = installFakeBackend();
    mount(session(isLoaded, false));
    await settle();
    expect(state()).toEqual({ symbols: null, lastUpdated: null, isInitializing: stillInitializing });
    expect(backend.requests).toHaveLength(0);
  });

  it("on sign-in fetches the snapshot past a fresh cache, warms the list and watchlist, and caches the snapshot", async () => {
    const backend = installFakeBackend({
      "/api/market/snapshot": { json: snapshot },
      "/api/market/stocks": { json: [{ symbol: "AAPL", price: 180 }] },
    });
    localStorage.setItem("market:snapshot:v1", JSON.stringify({ snapshot: { stocks: [] }, fetchedAt: NOW - 1000 }));
    mount(session(true, true));
    expect(state().isInitializing).toBe(true);
    await settle();
    expect(state()).toEqual({ symbols: ["AAPL"], lastUpdated: NOW, isInitializing: false });
    expect(backend.requests.map((r) => r.url.replace(/^.*\/api/, "/api")).sort()).toEqual([
      "/api/market/snapshot",
      "/api/market/stocks",
      expect.stringMatching(/^\/api\/market\/stocks\?symbols=AAPL,/),
    ].sort());
    expect(JSON.parse(localStorage.getItem("market:snapshot:v1") ?? "")).toEqual({ snapshot, fetchedAt: NOW });
    expect(localStorage.getItem("market:stocks:v1")).not.toBeNull();
    expect(localStorage.getItem("ticker:watchlist:v1")).not.toBeNull();
    // The sign-in snapshot also gives the display currency its first rates.
    expect(JSON.parse(localStorage.getItem("fx:rates:v1") ?? "").rates.INR).toBe(83);
  });

  it("leaves the previous values when no snapshot arrives, and still ends initialising", async () => {
    installFakeBackend({ "/api/market/snapshot": { networkError: true }, "/api/market/stocks": { status: 500 } });
    mount(session(true, true));
    await settle();
    expect(state()).toEqual({ symbols: null, lastUpdated: null, isInitializing: false });
  });

  it("signing out clears the state but leaves the caches", async () => {
    installFakeBackend({ "/api/market/snapshot": { json: snapshot }, "/api/market/stocks": { json: [] } });
    const view = mount(session(true, true));
    await settle();
    view.rerender(session(true, false));
    await settle();
    expect(state()).toEqual({ symbols: null, lastUpdated: null, isInitializing: false });
    expect(localStorage.getItem("market:snapshot:v1")).not.toBeNull();
  });

  it("a sign-in later in the run counts as initialising from its first render until its load ends", async () => {
    installFakeBackend({ "/api/market/snapshot": { json: snapshot }, "/api/market/stocks": { json: [] } });
    const seen: { isSignedIn: boolean; isInitializing: boolean; lastUpdated: number | null }[] = [];
    function Recorder() {
      const { isSignedIn } = useAppAuth();
      const { isInitializing, lastUpdated } = useMarketData();
      seen.push({ isSignedIn, isInitializing, lastUpdated });
      return null;
    }
    const frame = (auth: AppAuth) => (
      <Frame auth={auth}>
        <Recorder />
      </Frame>
    );
    const view = render(frame(session(true, false)));
    await settle();
    expect(seen.at(-1)).toEqual({ isSignedIn: false, isInitializing: false, lastUpdated: null });
    view.rerender(frame(session(true, true)));
    await settle();
    const signedIn = seen.filter((render) => render.isSignedIn);
    expect(signedIn.at(-1)).toEqual({ isSignedIn: true, isInitializing: false, lastUpdated: NOW });
    // No render shows a settled frame before the sign-in load has brought its snapshot.
    expect(signedIn.filter((render) => !render.isInitializing && render.lastUpdated === null)).toEqual([]);
  });

  it("logs a failed load and ends initialising", async () => {
    installFakeBackend({ "/api/market/snapshot": { json: snapshot }, "/api/market/stocks": { json: [] } });
    vi.spyOn(marketSnapshotService, "setCachedSnapshot").mockImplementation(() => {
      throw new Error("unexpected");
    });
    mount(session(true, true));
    await settle();
    expect(errors).toHaveBeenCalledWith("Failed to load terminal core data", expect.any(Error));
    expect(state().isInitializing).toBe(false);
  });

  it("gives the initial values outside its provider", () => {
    const { result } = renderHook(() => useMarketData());
    expect(result.current).toEqual({ snapshot: null, lastUpdated: null, isInitializing: true });
  });
});
