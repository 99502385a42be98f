import { act, fireEvent, screen, within } from "@testing-library/react";
import { Route, Routes, useLocation } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { version } from "../../package.json";
import { LOCAL_KEYS } from "../../services/storage";
import { installFakeBackend } from "../../test/fakeBackend";
import { MARKET_READY, SIGNED_IN, SIGNED_OUT, renderInFrame } from "../../test/frame";
import { useCurrency } from "../CurrencyProvider";
import { TRIGGER_ONBOARDING_EVENT } from "../induction/steps";
import type { MarketDataState } from "../MarketDataProvider";
import { INDUCTION_REPLAY_DELAY_MS, SettingsPage, lastUpdateText } from "./SettingsPage";

/** An amount elsewhere in the window, to see the display currency change at once. */
function Amount() {
  return <p data-testid="amount">{useCurrency().formatCurrency(1234.5)}</p>;
}

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function renderSettings({ auth = SIGNED_IN, marketData = MARKET_READY }: { auth?: typeof SIGNED_IN; marketData?: MarketDataState } = {}) {
  installFakeBackend({ "/api/market/snapshot": { json: { fx: { base: "USD", rates: { USD: 1, INR: 80, EUR: 0.9, JPY: 150, GBP: 0.8 } } } } });
  return renderInFrame(
    <>
      <Routes>
        <Route path="/settings" element={<SettingsPage />} />
        <Route path="*" element={null} />
      </Routes>
      <Amount />
      <Where />
    </>,
    { path: "/settings", auth, marketData },
  );
}

const section = (name: string) => screen.getByRole("region", { name });

beforeEach(() => {
  localStorage.setItem(LOCAL_KEYS.baseCurrency, "USD");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

describe("SettingsPage", () => {
  it("has the heading and the five sections in order, with the release", () => {
    renderSettings();
    expect(screen.getByRole("heading", { level: 1, name: "Settings" })).toBeInTheDocument();
    expect(screen.getByText("Configure how Orvantide feels. Preferences are stored locally and apply instantly.")).toBeInTheDocument();
    expect(screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"))).toEqual([
      "Account",
      "Currency",
      "Data & Cache",
      "Platform Induction",
      "About",
    ]);
    const about = within(section("About"));
    expect(about.getByText("Orvantide Desktop")).toBeInTheDocument();
    expect(about.getByText(`Release v${version}`)).toBeInTheDocument();
    expect(version).toBe("1.4.9");
    expect(about.getByText("Market data is delayed and for informational purposes only.")).toBeInTheDocument();
    expect(section("About").querySelector("[data-update-status]")).not.toBeNull();
    expect(about.getByRole("button", { name: "Check for updates" })).toBeInTheDocument();
  });

  it("signed in: the account card and a sign-out; signed out: a sign-in", async () => {
    const signOut = vi.fn(async () => undefined);
    const openSignIn = vi.fn(async () => undefined);
    const { rerenderWith } = renderSettings({ auth: { ...SIGNED_IN, signOut } });
    const account = within(section("Account"));
    expect(account.getByText("Email Address")).toBeInTheDocument();
    expect(account.getByText("Signed in")).toBeInTheDocument();
    await act(async () => void fireEvent.click(account.getByRole("button", { name: "Sign out" })));
    expect(signOut).toHaveBeenCalledTimes(1);

    rerenderWith({ ...SIGNED_OUT, openSignIn });
    const signedOut = within(section("Account"));
    expect(signedOut.queryByText("Signed in")).toBeNull();
    fireEvent.click(signedOut.getByRole("button", { name: "Sign in" }));
    expect(openSignIn).toHaveBeenCalledTimes(1);
  });

  it("a currency button sets the display currency at once, highlighted and stored", async () => {
    renderSettings();
    const currency = within(section("Currency"));
    expect(currency.getAllByRole("button").map((b) => b.textContent)).toEqual(["USD", "INR", "EUR", "JPY", "GBP"]);
    expect(currency.getByRole("button", { name: "USD" })).toHaveAttribute("aria-pressed", "true");
    await act(async () => undefined); // the FX rates arrive

    fireEvent.click(currency.getByRole("button", { name: "INR" }));
    expect(currency.getByRole("button", { name: "INR" })).toHaveAttribute("aria-pressed", "true");
    expect(currency.getByRole("button", { name: "USD" })).toHaveAttribute("aria-pressed", "false");
    expect(screen.getByTestId("amount").textContent).toMatch(/^₹/);
    expect(localStorage.getItem(LOCAL_KEYS.baseCurrency)).toBe("INR");
  });

  it.each([
    [null, "Not yet updated"],
    [Number.NaN, "Not yet updated"],
  ])("last market update %s reads %s", (lastUpdated, text) => {
    expect(lastUpdateText(lastUpdated)).toBe(text);
  });

  it("shows when the market data last arrived, as local date and time", () => {
    const arrived = new Date(2026, 2, 4, 9, 5, 7).getTime();
    renderSettings({ marketData: { ...MARKET_READY, lastUpdated: arrived } });
    expect(document.querySelector("[data-last-market-update]")!.textContent).toBe("3/4/2026, 9:05:07 AM");
  });

  it("Clear local cache deletes the four market caches, keeps the rest, and reloads", () => {
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => undefined);
    const keys = ["market:snapshot:v1", "market:stocks:v1", "ticker:watchlist:v1", "fx:rates:v1"];
    for (const key of [...keys, "calls:v0", "sidebar:collapsed"]) localStorage.setItem(key, "{}");
    renderSettings();
    fireEvent.click(within(section("Data & Cache")).getByRole("button", { name: "Clear local cache" }));
    expect(keys.filter((key) => localStorage.getItem(key) !== null)).toEqual([]);
    expect(localStorage.getItem("calls:v0")).toBe("{}");
    expect(localStorage.getItem("sidebar:collapsed")).toBe("{}");
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("Start Induction goes to the dashboard and asks for the tour 100 ms later", async () => {
    vi.useFakeTimers();
    const asked = vi.fn();
    window.addEventListener(TRIGGER_ONBOARDING_EVENT, asked);
    try {
      renderSettings();
      fireEvent.click(within(section("Platform Induction")).getByRole("button", { name: "Start Induction" }));
      expect(screen.getByTestId("where").textContent).toBe("/dashboard");
      await act(async () => vi.advanceTimersByTimeAsync(INDUCTION_REPLAY_DELAY_MS - 1));
      expect(asked).not.toHaveBeenCalled();
      await act(async () => vi.advanceTimersByTimeAsync(1));
      expect(asked).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener(TRIGGER_ONBOARDING_EVENT, asked);
    }
  });
});
