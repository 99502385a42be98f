import { describe, expect, it } from "vitest";
import {
  canAssess,
  formatNumber,
  moneyAfterCurrencyChange,
  moneyFromTyped,
  moneyFromUsd,
  priceInDisplayCurrency,
  validateRisk,
  type RiskInputs,
} from "./riskForm";

const VALID: RiskInputs = { symbol: "AAPL", capital: "10000", entry: "100", target: "120", stop: "90", direction: "Buy" };
const RATES = { USD: 1, INR: 83, EUR: 0.9, JPY: 150 };

describe("validateRisk", () => {
  it.each<[string, Partial<RiskInputs>, Record<string, string>]>([
    ["a valid buy", {}, {}],
    ["a valid sell", { direction: "Sell", target: "80", stop: "110" }, {}],
    ["everything empty", { symbol: " ", capital: "", entry: "", target: "", stop: "" }, {
      symbol: "Symbol is required",
      capital: "Account capital is required",
      entry: "Entry price is required",
      target: "Target price is required",
      stop: "Stop loss is required",
    }],
    ["a long symbol", { symbol: " ABCDEFGHIJK " }, { symbol: "Symbol too long (max 10 characters)" }],
    ["ten characters", { symbol: "ABCDEFGHIJ" }, {}],
    ["zero capital", { capital: "0" }, { capital: "Account capital must be greater than 0" }],
    ["capital that is no number", { capital: "abc" }, { capital: "Account capital must be greater than 0" }],
    ["capital too high", { capital: "1000000001" }, { capital: "Account capital seems too high" }],
    ["an entry too high", { entry: "1000001", target: "1000002", stop: "999999" }, { entry: "Entry price seems too high" }],
    ["a negative entry", { entry: "-5" }, { entry: "Entry price must be greater than 0", stop: "Stop loss too far (>50%)" }],
    ["a zero target", { target: "0" }, { target: "Target must be greater than entry" }],
    ["a zero stop", { stop: "0" }, { stop: "Stop loss too far (>50%)" }],
    ["a buy with the target below", { target: "95" }, { target: "Target must be greater than entry" }],
    ["a buy with the stop above", { stop: "105" }, { stop: "Stop loss must be less than entry" }],
    ["a sell with the target above", { direction: "Sell", target: "120", stop: "110" }, { target: "Target must be less than entry" }],
    ["a sell with the stop below", { direction: "Sell", target: "80", stop: "90" }, { stop: "Stop loss must be greater than entry" }],
    ["a stop at the entry", { stop: "100" }, { stop: "Stop loss cannot equal entry" }],
    ["a hold with the target at the entry", { direction: "Hold", target: "100" }, { target: "Target cannot equal entry" }],
    ["a stop more than half away", { stop: "40" }, { stop: "Stop loss too far (>50%)" }],
    ["a stop exactly half away", { stop: "50" }, {}],
  ])("%s", (_name, change, expected) => {
    expect(validateRisk({ ...VALID, ...change })).toEqual(expected);
  });
});

describe("canAssess", () => {
  it.each<[Partial<RiskInputs>, boolean]>([
    [{}, true],
    // Enabled, yet refused on pressing: the stop is too far.
    [{ stop: "40" }, true],
    [{ symbol: "" }, false],
    [{ capital: "" }, false],
    [{ capital: "-1" }, false],
    [{ target: "100" }, false],
    [{ direction: "Sell" }, false],
    [{ direction: "Sell", target: "80", stop: "110" }, true],
    [{ direction: "Hold", target: "100", stop: "100" }, true],
  ])("%j gives %j", (change, expected) => expect(canAssess({ ...VALID, ...change })).toBe(expected));
});

describe("money fields and the display currency", () => {
  it("opens a portfolio of 10,000 dollars at 830000 rupees, and shows 10000 in dollars", () => {
    const inr = moneyFromUsd(10_000, "INR", RATES);
    expect(inr.text).toBe("830000");
    expect(moneyAfterCurrencyChange(inr, "INR", "USD", RATES).text).toBe("10000");
  });

  it("converts 5000 typed in euros to 5555.56 dollars", () => {
    const typed = moneyFromTyped("5000", "EUR", RATES);
    expect(typed.usd).toBe(5555.555556);
    expect(moneyAfterCurrencyChange(typed, "EUR", "USD", RATES).text).toBe("5555.56");
  });

  it("goes round the currencies without drifting", () => {
    let field = moneyFromTyped("189.37", "USD", RATES);
    for (const [from, to] of [["USD", "JPY"], ["JPY", "INR"], ["INR", "EUR"], ["EUR", "USD"]]) field = moneyAfterCurrencyChange(field, from, to, RATES);
    expect(field.text).toBe("189.37");
  });

  it.each([
    ["an empty field", { text: "", usd: null }, { text: "", usd: null }],
    ["a number without a dollar value", { text: "830", usd: null }, { text: "10", usd: 10 }],
  ])("converts %s through dollars", (_name, field, expected) => {
    expect(moneyAfterCurrencyChange(field, "INR", "USD", RATES)).toEqual(expected);
  });

  it("leaves the amount as it is without rates, and counts missing rates as 1 when typing", () => {
    expect(moneyAfterCurrencyChange({ text: "830", usd: null }, "INR", "USD", null)).toEqual({ text: "830", usd: null });
    expect(moneyFromTyped("500", "GBP", RATES)).toEqual({ text: "500", usd: 500 });
    expect(moneyFromTyped("500", "INR", { ...RATES, INR: 0 })).toEqual({ text: "500", usd: null });
    expect(moneyFromTyped("", "INR", RATES)).toEqual({ text: "", usd: null });
  });

  it.each([
    [200, "USD", "INR", 16600],
    [200, "USD", "USD", 200],
    [16600, "INR", "USD", 200],
    [200, "CHF", "INR", 200],
    [189.456, "USD", "USD", 189.46],
  ])("prices %j %s in %s as %j", (price, quote, display, expected) => {
    expect(priceInDisplayCurrency(price, quote, display, RATES)).toBe(expected);
  });

  it("formats with grouping and at most two decimals", () => {
    expect(formatNumber(1234.5)).toBe("1,234.5");
    expect(formatNumber(1234.567)).toBe("1,234.57");
    expect(formatNumber(12)).toBe("12");
  });
});
