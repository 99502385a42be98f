import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { fillLocalStorage } from "../test/storageFaults";
import { fxService, isFxStale, normalizeRates } from "./fxService";

const KEY = "fx:rates:v1";
/** Local time on 14 March 2025 (or another day of that month). */
const at = (hour: number, minute = 0, day = 14, second = 0, ms = 0) => new Date(2025, 2, day, hour, minute, second, ms).getTime();

let errors: ReturnType<typeof freezeDateQuietly>;
beforeEach(() => {
  errors = freezeDateQuietly();
});

describe("normalizeRates", () => {
  it.each([
    ["a EUR base with INR and USD", "EUR", { INR: 90, USD: 1.1 }, { EUR: 1, INR: 90, USD: 1.1 }],
    ["a EUR base with only INR (USD from the base's own rate)", "EUR", { INR: 90 }, { EUR: 1, INR: 90, USD: 1 }],
    ["a EUR base quoting itself at 0.5", "EUR", { EUR: 0.5, INR: 90 }, { EUR: 0.5, INR: 90, USD: 2 }],
    ["a USD base", "USD", { INR: 83.2, JPY: 150 }, { USD: 1, INR: 83.2, JPY: 150 }],
    ["a base that is not text", 42, { INR: 83 }, { USD: 1, INR: 83 }],
    ["rates given as text", "USD", { INR: "83.5", GBP: " 0.79 " }, { USD: 1, INR: 83.5, GBP: 0.79 }],
    ["a rate of 0, a negative rate and text that is no number", "USD", { INR: 0, EUR: -1, GBP: "abc", JPY: 150 }, { USD: 1, JPY: 150 }],
    ["empty text, null, infinity and a list", "USD", { INR: "", EUR: null, GBP: "Infinity", JPY: [150] }, { USD: 1 }],
    ["a rate map that is not an object", "GBP", "INR=100", { GBP: 1, USD: 1 }],
  ])("%s", (_label, base, rates, expected) => {
    const result = normalizeRates(base, rates);
    expect(result.rates).toEqual(expected);
    expect(result.base).toBe(typeof base === "string" ? base : "USD");
  });
});

describe("FX staleness", () => {
  it.each([
    ["yesterday 23:00, asked at 05:59", at(23, 0, 13), at(5, 59), false],
    ["yesterday 23:00, asked at 05:59:59.999", at(23, 0, 13), at(5, 59, 14, 59, 999), false],
    ["yesterday 23:00, asked at 06:00", at(23, 0, 13), at(6, 0), true],
    ["yesterday 23:00, asked at 14:00", at(23, 0, 13), at(14, 0), true],
    ["today 05:00, asked at 05:30", at(5, 0), at(5, 30), false],
    ["today 05:00, asked at 06:00", at(5, 0), at(6, 0), true],
    ["today 06:00 exactly, asked at 23:59", at(6, 0), at(23, 59), false],
    ["today 09:00, asked at 06:00 tomorrow", at(9, 0), at(6, 0, 15), true],
    ["today 09:00, asked at 05:59 tomorrow", at(9, 0), at(5, 59, 15), false],
    ["two days ago 23:00, asked at 05:00", at(23, 0, 12), at(5, 0), true],
    ["yesterday 05:00, asked at 05:30", at(5, 0, 13), at(5, 30), true],
    ["a fetch time that is no number", Number.NaN, at(12, 0), true],
  ])("rates fetched %s are stale: %s", (_label, fetchedAt, now, stale) => {
    expect(isFxStale(fetchedAt, now)).toBe(stale);
  });
});

describe("getFxRates", () => {
  const snapshot = { stocks: [], fx: { base: "USD", rates: { INR: 83, EUR: 0.92, JPY: 150, GBP: 0.79 }, generatedAt: "2025-03-14T00:00:00Z" } };
  const cache = (fetchedAt: number, rates: Record<string, number> = { USD: 1, INR: 80 }) =>
    localStorage.setItem(KEY, JSON.stringify({ base: "USD", rates, generatedAt: "old", fetchedAt }));

  it("answers rates fetched yesterday at 23:00 from the cache at 05:59, and fetches at 06:00", async () => {
    const backend = installFakeBackend({ "/api/market/snapshot": { json: snapshot } });
    cache(at(23, 0, 13));
    vi.setSystemTime(at(5, 59));
    expect((await fxService.getFxRates())?.rates.INR).toBe(80);
    expect(backend.requests).toHaveLength(0);

    vi.setSystemTime(at(6, 0));
    const fresh = await fxService.getFxRates();
    expect(fresh).toEqual({
      base: "USD",
      rates: { USD: 1, INR: 83, EUR: 0.92, JPY: 150, GBP: 0.79 },
      generatedAt: "2025-03-14T00:00:00Z",
      fetchedAt: at(6, 0),
    });
    expect(backend.requests).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(KEY) ?? "")).toEqual(fresh);
  });

  it.each([
    ["a server error", { status: 500 }, "[fxService] Snapshot request returned status:"],
    ["a snapshot without fx", { json: { stocks: [] } }, "[fxService] FX data not available in snapshot response"],
    ["an fx block without rates", { json: { fx: { base: "USD" } } }, "[fxService] FX data not available in snapshot response"],
    ["a network failure", { networkError: true as const }, "[fxService] Snapshot request did not complete:"],
  ])("keeps stale rates over %s", async (_label, answer, logged) => {
    installFakeBackend({ "/api/market/snapshot": answer });
    cache(at(5, 0));
    vi.setSystemTime(at(7, 0));
    expect(await fxService.getFxRates()).toMatchObject({ rates: { INR: 80 }, fetchedAt: at(5, 0) });
    expect(errors).toHaveBeenCalledWith(logged, ...(logged.endsWith(":") ? [expect.anything()] : []));
  });

  it("answers null without a cache when the backend is down", async () => {
    installFakeBackend({ "/api/market/snapshot": { networkError: true } });
    vi.setSystemTime(at(12, 0));
    expect(await fxService.getFxRates()).toBeNull();
  });

  it.each([
    ["text that is not JSON", "{rates"],
    ["another program's JSON", JSON.stringify({ rates: "many", fetchedAt: 1 })],
    ["an entry without fetchedAt", JSON.stringify({ base: "USD", rates: { INR: 1 } })],
  ])("logs %s as unreadable, fetches, and overwrites it", async (_label, text) => {
    installFakeBackend({ "/api/market/snapshot": { json: snapshot } });
    localStorage.setItem(KEY, text);
    vi.setSystemTime(at(12, 0));
    expect((await fxService.getFxRates())?.rates.INR).toBe(83);
    expect(errors).toHaveBeenCalledWith("[fxService] Could not read cached FX:", expect.anything());
    expect(JSON.parse(localStorage.getItem(KEY) ?? "").fetchedAt).toBe(at(12, 0));
  });

  it("answers fetched rates even when local storage is full, and logs the failed write", async () => {
    installFakeBackend({ "/api/market/snapshot": { json: snapshot } });
    fillLocalStorage();
    vi.setSystemTime(at(12, 0));
    expect((await fxService.getFxRates())?.rates.JPY).toBe(150);
    expect(errors).toHaveBeenCalledWith("[fxService] Could not store FX cache:", expect.any(DOMException));
  });

  it("cleans cached rates on reading them", () => {
    localStorage.setItem(KEY, JSON.stringify({ base: "USD", rates: { INR: "83", EUR: -2 }, fetchedAt: 5 }));
    expect(fxService.getCachedFx()?.rates).toEqual({ USD: 1, INR: 83 });
  });
});

describe("adoptSnapshotFx", () => {
  const snapshot = { fx: { base: "USD", rates: { INR: 84 } } };

  it("takes a snapshot's rates when the cache has none valid, and tells listeners", () => {
    vi.setSystemTime(at(12, 0));
    const heard = vi.fn();
    const unsubscribe = fxService.subscribe(heard);
    expect(fxService.adoptSnapshotFx(snapshot)?.rates.INR).toBe(84);
    expect(heard).toHaveBeenCalledWith(expect.objectContaining({ fetchedAt: at(12, 0) }));
    unsubscribe();
  });

  it("leaves valid cached rates alone", () => {
    localStorage.setItem(KEY, JSON.stringify({ base: "USD", rates: { USD: 1, INR: 80 }, fetchedAt: at(7, 0) }));
    vi.setSystemTime(at(12, 0));
    expect(fxService.adoptSnapshotFx(snapshot)).toBeNull();
    expect(fxService.getCachedFx()?.rates.INR).toBe(80);
  });
});
