import { describe, expect, it, vi } from "vitest";
import { displayLocale, safeLocale } from "./locale";
import { DEFAULT_RATES, convertAmount, formatMoney, fractionDigits, type CurrencyCode, type FormatCurrencyOptions } from "./money";

const at1 = DEFAULT_RATES;
const market = { USD: 1, INR: 83, EUR: 0.92, JPY: 150, GBP: 0.79 };

describe("formatMoney", () => {
  it.each<[number, CurrencyCode, Record<string, number>, FormatCurrencyOptions, string]>([
    [1234.56, "USD", at1, {}, "$1,234.56"],
    [1234.56, "INR", at1, {}, "₹1,234.56"],
    [1234.56, "JPY", at1, {}, "¥1,235"],
    [1234.5, "USD", at1, {}, "$1,234.50"],
    [1234.5, "JPY", market, {}, "¥185,175"],
    [1234.5, "EUR", market, {}, "€1,135.74"],
    [100, "GBP", market, {}, "£79.00"],
    [-3, "USD", at1, { showSign: true }, "-$3.00"],
    [3, "USD", at1, { showSign: true }, "+$3.00"],
    [0, "USD", at1, { showSign: true }, "$0.00"],
    [1_200_000, "USD", at1, { notation: "compact" }, "$1.2M"],
    [1_234_567, "USD", at1, { notation: "compact" }, "$1.23M"],
    [1_234_567, "JPY", at1, { notation: "compact" }, "¥1M"],
    [2_000_000, "USD", at1, { notation: "compact" }, "$2.0M"],
    [1_234_567, "INR", market, { notation: "compact", showSign: true }, "+₹102.47M"],
    [1234.5, "JPY", at1, { minimumFractionDigits: 2 }, "¥1,234.50"],
    [1234.5678, "USD", at1, { maximumFractionDigits: 4 }, "$1,234.5678"],
    [1234.5678, "USD", at1, { minimumFractionDigits: 0, maximumFractionDigits: 0 }, "$1,235"],
    [1.5, "USD", at1, { minimumFractionDigits: 3.9 }, "$1.500"],
    [1.5, "USD", at1, { minimumFractionDigits: -4, maximumFractionDigits: 0 }, "$2"],
    [1.5, "USD", at1, { minimumFractionDigits: Number.NaN }, "$1.50"],
    [1.5, "USD", at1, { maximumFractionDigits: Number.POSITIVE_INFINITY }, "$1.50"],
    [0.1, "USD", at1, { minimumFractionDigits: 50 }, `$0.1${"0".repeat(19)}`],
    [12, "EUR", {}, {}, "€12.00"],
    [12, "EUR", { EUR: Number.NaN }, {}, "€12.00"],
  ])("%d in %s at %o with %o reads %s", (amount, currency, rates, options, expected) => {
    expect(formatMoney(amount, currency, rates, options)).toBe(expected);
  });

  it.each([Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY, "12" as unknown as number, undefined as unknown as number])(
    "writes %s as a dash",
    (amount) => {
      expect(formatMoney(amount, "USD", at1)).toBe("—");
    },
  );

  it("writes an amount that the rate carries beyond any number as a dash, not as infinity", () => {
    expect(formatMoney(1e16, "GBP", { GBP: -1e293 })).toBe("—");
  });
});

describe("fractionDigits", () => {
  it.each<[CurrencyCode, FormatCurrencyOptions, { min: number; max: number }]>([
    ["USD", {}, { min: 2, max: 2 }],
    ["JPY", {}, { min: 0, max: 0 }],
    ["USD", { notation: "compact" }, { min: 1, max: 2 }],
    ["JPY", { notation: "compact" }, { min: 0, max: 0 }],
    ["JPY", { minimumFractionDigits: 2 }, { min: 2, max: 2 }],
    ["EUR", { minimumFractionDigits: 5, maximumFractionDigits: 3 }, { min: 5, max: 5 }],
    ["EUR", { minimumFractionDigits: 25, maximumFractionDigits: 30 }, { min: 20, max: 20 }],
  ])("%s with %o", (currency, options, expected) => {
    expect(fractionDigits(currency, options)).toEqual(expected);
  });
});

describe("convertAmount", () => {
  it.each<[number, CurrencyCode, Record<string, number>, number]>([
    [10, "INR", market, 830],
    [10, "USD", market, 10],
    [10, "GBP", { USD: 1 }, 10],
    [Number.NaN, "INR", market, 0],
    [Number.POSITIVE_INFINITY, "INR", market, 0],
  ])("%d USD in %s", (amount, currency, rates, expected) => {
    expect(convertAmount(amount, currency, rates)).toBeCloseTo(expected);
  });
});

describe("safeLocale", () => {
  it('shows why it exists: Intl refuses the locale "C"', () => {
    expect(() => new Intl.NumberFormat("C")).toThrow(RangeError);
  });

  it.each([
    ["en-US", "en-US"],
    ["de-DE", "de-DE"],
    ["fr", "fr"],
    ["de_DE.UTF-8", "de-DE"],
    ["en_GB@euro", "en-GB"],
    ["C", "en-US"],
    ["C.UTF-8", "en-US"],
    ["POSIX", "en-US"],
    ["", "en-US"],
    ["   ", "en-US"],
    ["i-klingon", "en-US"],
    ["not a locale", "en-US"],
    ["zz-ZZ", "en-US"],
    [null, "en-US"],
    [undefined, "en-US"],
  ])("%j → %s", (candidate, expected) => {
    const locale = safeLocale(candidate);
    expect(locale).toBe(expected);
    expect(() => new Intl.NumberFormat(locale).format(1234.5)).not.toThrow();
  });

  it('falls back to en-US when the web view reports "C", as it does under LANG=C', () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("C");
    expect(displayLocale()).toBe("en-US");
    expect(new Date(0).toLocaleDateString(displayLocale(), { timeZone: "UTC" })).toBe("1/1/1970");
  });

  it("keeps a valid reported locale", () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("de-DE");
    expect(displayLocale()).toBe("de-DE");
  });
});
