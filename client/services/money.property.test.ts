// Properties of money display over generated amounts, rates and options: it never throws, never
// shows "NaN" or "Infinity", and the digits it shows are the converted amount, rounded.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { CURRENCIES, formatMoney, fractionDigits, SYMBOLS, type CurrencyCode } from "./money";

const currency = fc.constantFrom(...CURRENCIES);
const anyNumber = fc.oneof(fc.double(), fc.integer(), fc.constantFrom(NaN, Infinity, -Infinity, 0, -0));
const rates = fc.record({ USD: fc.constant(1), INR: anyNumber, EUR: anyNumber, JPY: anyNumber, GBP: anyNumber });
const options = fc.record(
  {
    notation: fc.constantFrom("standard" as const, "compact" as const),
    minimumFractionDigits: anyNumber,
    maximumFractionDigits: anyNumber,
    showSign: fc.boolean(),
  },
  { requiredKeys: [] },
);

/** The number a standard-notation text shows: "-$1,234.50" -> -1234.5. */
function shown(text: string, code: CurrencyCode): number {
  const plain = text.replace(/^\+/, "").replace(SYMBOLS[code], "").replace(/,/g, "");
  return Number(plain);
}

describe("money display on generated input", () => {
  it("throws nothing, writes no NaN or Infinity, and a missing or out-of-range amount as a dash", () => {
    fc.assert(
      fc.property(anyNumber, currency, rates, options, (amount, code, rateMap, opts) => {
        const text = formatMoney(amount, code, rateMap, opts);
        expect(text).not.toMatch(/NaN|Infinity|undefined/);
        const rate = Number.isFinite(rateMap[code]) ? rateMap[code] : 1;
        // No amount, or one that a rate carries out of range, shows as a dash; any other has digits.
        if (!Number.isFinite(amount * rate)) expect(text).toBe("—");
        else expect(text).toMatch(/\d/);
      }),
      { numRuns: 1000 },
    );
  });

  it("shows the converted amount rounded to the currency's decimals, with its sign", () => {
    const rate = fc.double({ min: 0.001, max: 1000, noNaN: true });
    const amount = fc.double({ min: -1e9, max: 1e9, noNaN: true });
    fc.assert(
      fc.property(amount, currency, rate, fc.boolean(), (usd, code, r, showSign) => {
        const rateMap = { USD: 1, INR: r, EUR: r, JPY: r, GBP: r };
        const converted = usd * (code === "USD" ? 1 : r);
        const text = formatMoney(usd, code, rateMap, { showSign });
        const { max } = fractionDigits(code);
        expect(Math.abs(shown(text, code) - converted)).toBeLessThanOrEqual(0.5 * 10 ** -max + Math.abs(converted) * 1e-12);
        expect(text.includes(SYMBOLS[code])).toBe(true);
        const rounded = Number(converted.toFixed(max));
        if (showSign && converted > 0) expect(text.startsWith("+")).toBe(true);
        if (rounded < 0) expect(text.startsWith("-")).toBe(true);
      }),
      { numRuns: 1000 },
    );
  });
});
