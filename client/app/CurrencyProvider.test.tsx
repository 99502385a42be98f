import { act, render, renderHook, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, type Answer } from "../test/fakeBackend";
import { freezeDateQuietly } from "../test/serviceClock";
import { fillLocalStorage } from "../test/storageFaults";
import { fxService } from "../services/fxService";
import { CurrencyProvider, resetCurrencyStartup, useCurrency } from "./CurrencyProvider";

const NOON = new Date(2025, 2, 14, 12, 0).getTime();
const snapshot = { fx: { base: "USD", rates: { INR: 83, EUR: 0.92, JPY: 150, GBP: 0.79 }, generatedAt: "g" } };

beforeEach(() => {
  resetCurrencyStartup();
  freezeDateQuietly(NOON);
});

function Price() {
  const { baseCurrency, symbol, formatCurrency, convert, fxLastUpdated, setBaseCurrency } = useCurrency();
  return (
    <div>
      <output data-testid="price">{formatCurrency(1234.5)}</output>
      <output data-testid="converted">{convert(10)}</output>
      <output data-testid="state">{`${baseCurrency} ${symbol} ${fxLastUpdated ?? "defaults"}`}</output>
      {(["USD", "INR", "EUR", "JPY", "GBP"] as const).map((code) => (
        <button key={code} type="button" onClick={() => setBaseCurrency(code)}>
          {code}
        </button>
      ))}
    </div>
  );
}

function mount() {
  return render(
    <CurrencyProvider>
      <Price />
    </CurrencyProvider>,
  );
}

const text = (id: string) => screen.getByTestId(id).textContent;
const settle = () => act(async () => undefined);

describe("CurrencyProvider", () => {
  it("starts in INR at every rate 1, then converts with the fetched rates", async () => {
    installFakeBackend({ "/api/market/snapshot": { json: snapshot } });
    mount();
    expect(text("price")).toBe("₹1,234.50");
    expect(text("state")).toBe("INR ₹ defaults");
    await settle();
    expect(text("price")).toBe("₹102,463.50");
    expect(text("converted")).toBe("830");
    expect(text("state")).toBe(`INR ₹ ${NOON}`);
  });

  it.each([
    ["USD", "$1,234.50"],
    ["EUR", "€1,135.74"],
    ["JPY", "¥185,175"],
    ["GBP", "£975.26"],
    ["INR", "₹102,463.50"],
  ])("shows %s as %s and keeps the choice", async (code, expected) => {
    installFakeBackend({ "/api/market/snapshot": { json: snapshot } });
    mount();
    await settle();
    await act(async () => screen.getByRole("button", { name: code }).click());
    expect(text("price")).toBe(expected);
    expect(localStorage.getItem("baseCurrency")).toBe(code);
  });

  it.each([
    ["a stored currency", "JPY", "JPY ¥"],
    ["an unknown stored currency", "BTC", "INR ₹"],
  ])("starts from %s", async (_label, stored, expected) => {
    installFakeBackend({ "/api/market/snapshot": { networkError: true } });
    localStorage.setItem("baseCurrency", stored);
    mount();
    await settle();
    expect(text("state")).toBe(`${expected} defaults`);
  });

  it("shows amounts unconverted when no rates can be had, and asks only once", async () => {
    const backend = installFakeBackend({ "/api/market/snapshot": { status: 500 } });
    mount();
    await settle();
    expect(text("price")).toBe("₹1,234.50");
    expect(text("state")).toBe("INR ₹ defaults");
    mount();
    await settle();
    expect(backend.requests).toHaveLength(1);
  });

  it("takes rates stored later, such as those of the sign-in snapshot", async () => {
    installFakeBackend({ "/api/market/snapshot": { status: 401 } });
    mount();
    await settle();
    act(() => void fxService.adoptSnapshotFx(snapshot));
    expect(text("price")).toBe("₹102,463.50");
  });

  it("keeps rates stored meanwhile when the start-up request answers late with older ones", async () => {
    const yesterday = NOON - 20 * 60 * 60 * 1000;
    localStorage.setItem("fx:rates:v1", JSON.stringify({ base: "USD", rates: { USD: 1, INR: 80 }, fetchedAt: yesterday }));
    let answer!: (late: Answer) => void;
    installFakeBackend({ "/api/market/snapshot": () => new Promise<Answer>((resolve) => (answer = resolve)) });
    mount();
    await settle();
    act(() => void fxService.adoptSnapshotFx(snapshot));
    expect(text("price")).toBe("₹102,463.50");
    // The start-up request fails late: it falls back to yesterday's cached INR 80.
    await act(async () => answer({ status: 401 }));
    expect(text("price")).toBe("₹102,463.50");
    expect(text("state")).toBe(`INR ₹ ${NOON}`);
  });

  it("keeps working with a full local storage", async () => {
    installFakeBackend({ "/api/market/snapshot": { json: snapshot } });
    fillLocalStorage();
    mount();
    await settle();
    await act(async () => screen.getByRole("button", { name: "USD" }).click());
    expect(text("price")).toBe("$1,234.50");
  });

  it("fails with a clear message outside its provider", () => {
    expect(() => renderHook(() => useCurrency())).toThrow("useCurrency must be used within CurrencyProvider");
  });
});
