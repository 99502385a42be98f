import { describe, expect, it } from "vitest";
import {
  INITIAL_FIELDS,
  buildCallInput,
  displayToUsdRate,
  isCheckableSymbol,
  priceInDisplayCurrency,
  quantityOf,
  validatePrices,
  type SignalFormFields,
  type SignalMode,
  type TypeLabel,
} from "./signalForm";

describe("validatePrices", () => {
  const prices = (type: TypeLabel, entry: string, target: string, stop: string, quantity = "1") => ({ type, entry, target, stop, quantity });

  it.each([
    ["no entry", prices("Buy", "", "110", "90"), "signal", "Invalid entry price"],
    ["entry 0", prices("Buy", "0", "110", "90"), "signal", "Invalid entry price"],
    ["a negative entry", prices("Sell", "-5", "1", "2"), "signal", "Invalid entry price"],
    ["no target", prices("Buy", "100", "", "90"), "signal", "Target and stop loss required"],
    ["no stop", prices("Hold", "100", "110", ""), "signal", "Target and stop loss required"],
    ["a stop of 0", prices("Buy", "100", "110", "0"), "signal", "Must be greater than zero"],
    ["a negative target on a hold", prices("Hold", "100", "-1", "90"), "signal", "Must be greater than zero"],
    ["a buy with the target at the entry", prices("Buy", "100", "100", "90"), "signal", "Target must be above entry"],
    ["a buy with the stop at the entry", prices("Buy", "100", "110", "100"), "signal", "Stop must be below entry"],
    ["a sell with the target above the entry", prices("Sell", "100", "101", "110"), "signal", "Target must be below entry"],
    ["a sell with the stop at the entry", prices("Sell", "100", "90", "100"), "signal", "Stop must be above entry"],
    ["a good buy", prices("Buy", "100", "110", "95"), "signal", null],
    ["a good sell", prices("Sell", "100", "90", "105"), "signal", null],
    ["a hold with both sides anywhere", prices("Hold", "100", "90", "120"), "signal", null],
    ["a negative quantity", prices("Buy", "100", "110", "95", "-5"), "signal", "Quantity must be above zero"],
    ["a quantity of 0 (becomes 1)", prices("Buy", "100", "110", "95", "0"), "signal", null],
    ["an empty quantity (becomes 1)", prices("Buy", "100", "110", "95", ""), "signal", null],
    ["a position without target or stop", prices("Buy", "100", "", ""), "position", null],
    ["a position without an entry", prices("Buy", "", "", ""), "position", "Invalid entry price"],
    ["a position of -2 shares", prices("Sell", "50", "", "", "-2"), "position", "Quantity must be above zero"],
  ] as [string, ReturnType<typeof prices>, SignalMode, string | null][])("%s: %s", (_label, fields, mode, expected) => {
    expect(validatePrices(fields, mode)).toBe(expected);
  });
});

describe("isCheckableSymbol", () => {
  it.each([
    ["AAPL", true],
    ["  MSFT ", true],
    ["ABCDEFGHIJ", true],
    ["ABCDEFGHIJK", false],
    ["BRK.B", false],
    ["X1", false],
    ["aapl", false],
    ["", false],
  ])("%j → %s", (symbol, expected) => {
    expect(isCheckableSymbol(symbol)).toBe(expected);
  });
});

describe("currency conversion", () => {
  const rates = { USD: 1, INR: 83, JPY: 150, EUR: 0.9 };

  it.each([
    ["a US dollar price shown in rupees", 100, "USD", "INR", rates, 8300],
    ["a price without currency counts as US dollars", 100, undefined, "JPY", rates, 15000],
    ["a lower-case currency code", 100, "usd", "EUR", rates, 90],
    ["a euro price in yen", 90, "EUR", "JPY", rates, 15000],
    ["the same currency stays", 100, "INR", "INR", rates, 100],
    ["no rates: unconverted", 100, "USD", "INR", null, 100],
    ["no rate for the stock's currency: unconverted", 100, "GBP", "INR", rates, 100],
    ["a missing display rate counts as 1", 166, "INR", "GBP", { INR: 83 }, 2],
  ] as const)("%s", (_label, price, currency, display, table, expected) => {
    expect(priceInDisplayCurrency(price, currency, display, table)).toBeCloseTo(expected, 9);
  });

  it.each([
    ["USD", null, 1],
    ["INR", rates, 83],
    ["JPY", rates, 150],
    ["INR", null, null],
    ["INR", { USD: 1, INR: 0 }, null],
    ["GBP", rates, null],
  ] as const)("%s with %o divides by %s", (display, table, expected) => {
    expect(displayToUsdRate(display, table)).toBe(expected);
  });
});

describe("buildCallInput", () => {
  const fields: SignalFormFields = {
    ...INITIAL_FIELDS,
    symbol: "AAPL",
    type: "Sell",
    horizon: "Long",
    entry: "200",
    target: "180",
    stop: "220",
    quantity: "2.5",
  };

  it("maps the labels, divides the prices by the rate and fills the defaults", () => {
    expect(buildCallInput(fields, 2)).toEqual({
      symbol: "AAPL",
      callType: "SELL",
      entryPrice: 100,
      targetPrice: 90,
      stopLoss: 110,
      timeHorizon: "LONG",
      reasoning: "",
      quantity: 2.5,
      portfolioId: "default-portfolio",
    });
  });

  it.each([
    ["0", 1],
    ["", 1],
    ["2.5", 2.5],
    ["7", 7],
  ])("quantity %j is handed on as %d", (text, expected) => {
    expect(quantityOf(text)).toBe(expected);
  });

  it("in position mode target and stop are no numbers", () => {
    const input = buildCallInput({ ...fields, target: "", stop: "" }, 1);
    expect(input.targetPrice).toBeNaN();
    expect(input.stopLoss).toBeNaN();
  });
});
