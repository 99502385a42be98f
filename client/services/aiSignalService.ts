// The stock predictor's signal for one stock: the stored one the backend already holds, and a
// fresh generation. Answers are handed on raw; the stock page's signal panel reads them.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody } from "./cacheEntry";

export const AI_SIGNAL_PATH = "/api/ai/signal/";
export const STOCK_PREDICTOR_PATH = "/api/ai/stock-predictor";
export const SIGNAL_TIMEFRAME = "medium";
export const SIGNAL_BOT_ID = "stock-predictor-v1";

/** A signal as the backend answers it: the raw signal and whether it came from storage, and when. */
export interface RawSignalAnswer {
  signal: unknown;
  cached: boolean;
  cachedAt: unknown;
}

/** The lookup address: the symbol upper-cased and encoded, the medium horizon of the predictor. */
export function signalLookupPath(symbol: string): string {
  return `${AI_SIGNAL_PATH}${encodeURIComponent(String(symbol).toUpperCase())}?timeframe=${SIGNAL_TIMEFRAME}&botId=${SIGNAL_BOT_ID}`;
}

function cacheFieldsOf(data: unknown): Pick<RawSignalAnswer, "cached" | "cachedAt"> {
  if (!isPlainObject(data)) return { cached: false, cachedAt: undefined };
  return { cached: data.cached === true, cachedAt: data.cachedAt ?? undefined };
}

/** Why a generation failed, as the caller reports it. */
export class SignalRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly responseText: string,
  ) {
    super(message);
    this.name = "SignalRequestError";
  }
}

export const aiSignalService = {
  /**
   * The signal the backend has stored for `symbol`, or null: a refused request, a body that is not
   * JSON, a body without `success` true or without a `signal`, and any failure all give null.
   */
  async lookupStoredSignal(symbol: string): Promise<RawSignalAnswer | null> {
    try {
      const response = await authFetch(signalLookupPath(symbol));
      if (!response.ok) return null;
      const body = await readJsonBody(response);
      if (!isPlainObject(body) || body.success !== true || !isPlainObject(body.data)) return null;
      if (body.data.signal === undefined || body.data.signal === null) return null;
      return { signal: body.data.signal, ...cacheFieldsOf(body.data) };
    } catch {
      return null;
    }
  },

  /**
   * Asks the stock predictor for a fresh signal. A refused request fails with a
   * `SignalRequestError` carrying the status and the first 300 characters of the answer; an
   * answer that is not JSON gives a null signal. `abort` cancels the request.
   */
  async generateSignal(symbol: string, abort?: AbortSignal): Promise<RawSignalAnswer> {
    const response = await authFetch(STOCK_PREDICTOR_PATH, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ symbol: String(symbol).trim().toUpperCase(), timeframe: SIGNAL_TIMEFRAME }),
      signal: abort,
    });
    if (!response.ok) {
      const text = await response.text().catch(() => "");
      throw new SignalRequestError(`Server error (${response.status})`, response.status, text.slice(0, 300));
    }
    let body: unknown = null;
    try {
      body = await readJsonBody(response);
    } catch (failure) {
      // Only text that is not JSON counts as no answer; a read cut off by the abort stays a failure.
      if (!(failure instanceof SyntaxError)) throw failure;
    }
    const data = isPlainObject(body) ? body.data : undefined;
    const signal = isPlainObject(data) && data.signal !== undefined && data.signal !== null ? data.signal : body;
    return { signal, ...cacheFieldsOf(data) };
  },
};
