// Recent insider filings of one stock, for its detail page. Every failure becomes an empty list.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody } from "./cacheEntry";

export const INSIDER_TRANSACTIONS_PATH = "/api/market/stock/insider-transactions";
export const DEFAULT_INSIDER_LIMIT = 5;

/** One insider filing as the backend gives it; the fields the detail page reads. */
export interface InsiderTransaction {
  /** The insider's name. */
  name?: string;
  /** Shares traded. */
  share?: number;
  /** Signed change of the insider's holding: positive for a purchase, negative for a sale. */
  change?: number;
  transactionDate?: string;
  filingDate?: string;
  [field: string]: unknown;
}

/**
 * The filings inside a parsed answer: with a `success` member, `data` only when it succeeded and
 * is a list; otherwise the body when it is a list, else its `data` when that is a list.
 */
export function unwrapInsiderTransactions(body: unknown): InsiderTransaction[] {
  let list: unknown = null;
  if (isPlainObject(body) && "success" in body) list = body.success === true ? body.data : null;
  else if (Array.isArray(body)) list = body;
  else if (isPlainObject(body)) list = body.data;
  return Array.isArray(list) ? (list.filter(isPlainObject) as InsiderTransaction[]) : [];
}

export const insiderService = {
  /** The latest insider filings of `symbol` (any case), at most `limit`; an empty list on any problem. */
  async getInsiderTransactions(symbol: string, limit: number = DEFAULT_INSIDER_LIMIT): Promise<InsiderTransaction[]> {
    try {
      const query = `symbol=${encodeURIComponent(String(symbol).toUpperCase())}&limit=${encodeURIComponent(String(limit))}`;
      const response = await authFetch(`${INSIDER_TRANSACTIONS_PATH}?${query}`);
      if (!response.ok) return [];
      return unwrapInsiderTransactions(await readJsonBody(response));
    } catch (failure) {
      console.warn("insiderService.getInsiderTransactions failed", failure);
      return [];
    }
  },
};
