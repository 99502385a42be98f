// Company fundamentals for the stock list and the stock detail page. The one distinct failure is
// the backend's rate limit, raised as an error with the message "429" so the page can say so.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody } from "./cacheEntry";

export const FUNDAMENTALS_PATH = "/api/market/fundamentals/";
export const RATE_LIMITED_MESSAGE = "429";

/** The fundamentals record as the backend gives it; the stock list reads `name` and `marketCap` (millions). */
export interface Fundamentals {
  name?: string;
  marketCap?: number | null;
  [field: string]: unknown;
}

/** True for the failure `getFundamentals` raises when the backend limits the rate. */
export function isRateLimited(failure: unknown): boolean {
  return failure instanceof Error && failure.message === RATE_LIMITED_MESSAGE;
}

/** The record inside a parsed body: an envelope's `data`, a body's `data` field, or the body itself. */
export function unwrapFundamentals(body: unknown): Fundamentals | null {
  if (!isPlainObject(body)) return null;
  if ("success" in body) return body.success === true && isPlainObject(body.data) ? (body.data as Fundamentals) : null;
  if ("data" in body) return isPlainObject(body.data) ? (body.data as Fundamentals) : null;
  return body as Fundamentals;
}

export const fundamentalsService = {
  /** The record or null; fails with the message "429" when the backend limits the rate. */
  async getFundamentals(symbol: string): Promise<Fundamentals | null> {
    let response: Response;
    try {
      response = await authFetch(`${FUNDAMENTALS_PATH}${encodeURIComponent(String(symbol).toUpperCase())}`);
    } catch (failure) {
      console.error("[fundamentalsService] Request failed:", failure);
      return null;
    }
    if (response.status === 429) throw new Error(RATE_LIMITED_MESSAGE);
    if (!response.ok) return null;
    try {
      return unwrapFundamentals(await readJsonBody(response));
    } catch (failure) {
      console.error("[fundamentalsService] Unreadable response:", failure);
      return null;
    }
  },
};
