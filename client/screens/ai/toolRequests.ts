// The analysis tools' backend requests and how their answers and failures are read. No React; every
// request goes through authFetch except the risk assessment's (see `requestRiskAssessment`).
import { appLogger } from "../../services/appLogger";
import { authFetch } from "../../services/authFetch";
import { isPlainObject, readJsonBody } from "../../services/cacheEntry";
import { API_BASE } from "../../services/config";
import { normalizeSignal, type PredictionSignal } from "./predictionSignal";
import { ToolFailure, ToolTimeout, failureText } from "./toolRun";

const JSON_HEADERS = { "Content-Type": "application/json" };

/** The success body of the tools that share one request flow. */
export interface AIToolResponse<T extends object = Record<string, unknown>> {
  data?: T;
  /** The backend served a result it had stored. */
  cached?: boolean;
  /** When the result was made (date-time text). */
  generatedAt?: string;
}

/** The fields of `data` (as received, each possibly missing) with `cached` and `generatedAt`. */
export type ToolResult<T extends object> = Partial<T> & { cached?: boolean; generatedAt?: string };

export const API_ERROR_TEXT = "API Error";
export const INVALID_RESPONSE_TEXT = "Invalid response from server";

async function readJsonOrNull(response: Response): Promise<unknown> {
  try {
    return await readJsonBody(response);
  } catch {
    return null;
  }
}

async function readTextOrEmpty(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    return "";
  }
}

/** The message an error body carries: `error.message`, or `error` itself when it is text. */
function errorMessageOf(body: unknown): string | null {
  if (!isPlainObject(body)) return null;
  const { error } = body;
  if (typeof error === "string" && error.trim() !== "") return error;
  if (isPlainObject(error) && typeof error.message === "string" && error.message.trim() !== "") return error.message;
  return null;
}

function parseJsonText(text: string): { parsed: true; value: unknown } | { parsed: false } {
  try {
    return { parsed: true, value: JSON.parse(text) as unknown };
  } catch {
    return { parsed: false };
  }
}

/**
 * The shared flow's request: POST `body` as JSON to `path`. An unsuccessful answer fails with "API
 * Error"; a successful one gives the fields of its `data` with `cached` and `generatedAt`.
 */
export async function requestAnalysis<T extends object>(path: string, body: unknown, signal?: AbortSignal): Promise<ToolResult<T>> {
  const response = await authFetch(path, { method: "POST", headers: JSON_HEADERS, body: JSON.stringify(body), signal });
  if (!response.ok) throw new ToolFailure(API_ERROR_TEXT);
  let envelope: unknown;
  try {
    envelope = await readJsonBody(response);
  } catch {
    throw new ToolFailure(INVALID_RESPONSE_TEXT);
  }
  const answer = isPlainObject(envelope) ? envelope : {};
  if (answer.success === false) throw new ToolFailure(API_ERROR_TEXT);
  const data = isPlainObject(answer.data) ? (answer.data as Partial<T>) : ({} as Partial<T>);
  const result: ToolResult<T> = { ...data };
  if (typeof answer.cached === "boolean") result.cached = answer.cached;
  if (typeof answer.generatedAt === "string") result.generatedAt = answer.generatedAt;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Stock prediction: its own envelope, a detailed request log and specific failure texts.

export const PREDICTOR_PATH = "/api/ai/stock-predictor";
export const PREDICTOR_TIMEOUT_MS = 30_000;
const PREDICTOR_SCOPE = "StockPrediction";
export const SIGNAL_UNAVAILABLE_TEXT = "AI signal unavailable right now.";
export const MARKET_UNAVAILABLE_TEXT = "Market data unavailable right now.";

export interface PredictionRequest {
  symbol: string;
  timeframe: "short" | "medium" | "long";
}

export const serverErrorText = (status: number) => `Server error (${status})`;

/** Sends one prediction request and reads its answer; every failure is a `ToolFailure` with the page's text. */
export async function requestPrediction(body: PredictionRequest, requestId: string, signal?: AbortSignal): Promise<PredictionSignal> {
  appLogger.info(PREDICTOR_SCOPE, "request.start", { requestId, body });
  const response = await authFetch(PREDICTOR_PATH, { method: "POST", headers: JSON_HEADERS, body: JSON.stringify(body), signal });
  appLogger.info(PREDICTOR_SCOPE, "request.end", { requestId, statusCode: response.status });

  if (response.status === 503) {
    throw new ToolFailure(errorMessageOf(await readJsonOrNull(response)) ?? MARKET_UNAVAILABLE_TEXT);
  }
  if (!response.ok) {
    const text = await readTextOrEmpty(response);
    appLogger.warn(PREDICTOR_SCOPE, "request.non_ok", { requestId, status: response.status, body: text.slice(0, 300) });
    const json = parseJsonText(text);
    if (json.parsed) throw new ToolFailure(errorMessageOf(json.value) ?? serverErrorText(response.status));
    throw new ToolFailure(text.trim() !== "" ? text : serverErrorText(response.status));
  }

  const envelope = await readJsonOrNull(response);
  if (!isPlainObject(envelope) || envelope.success !== true || !isPlainObject(envelope.data) || envelope.data.signal == null) {
    appLogger.warn(PREDICTOR_SCOPE, "empty_signal", { requestId, envelope });
    throw new ToolFailure(SIGNAL_UNAVAILABLE_TEXT);
  }
  const normalized = normalizeSignal(envelope.data.signal);
  appLogger.info(PREDICTOR_SCOPE, "signal.normalized", { requestId, bias: normalized.bias, confidence: normalized.confidence });
  return normalized;
}

/** The text a failed prediction shows; a time-out or an unexpected failure is logged here. */
export function predictionFailureText(failure: unknown, requestId: string): string {
  if (failure instanceof ToolTimeout) {
    appLogger.warn(PREDICTOR_SCOPE, "request.timeout", { requestId });
    return failure.message;
  }
  if (failure instanceof ToolFailure) return failure.message;
  appLogger.error(PREDICTOR_SCOPE, "request.failed", { requestId, reason: failureText(failure, String(failure)) });
  return SIGNAL_UNAVAILABLE_TEXT;
}

// ---------------------------------------------------------------------------------------------
// News impact: a look-up of a stored analysis and a request for a new one.

export type NewsWindow = "24h" | "7d";

export interface NewsSentiment {
  symbol: string;
  bias: string;
  confidence: string;
  /** From 0 to 1. */
  sentiment_score: number | null;
  sentiment_thesis: string;
  signals: string[];
  risks: string[];
  /** Markdown. */
  reasoning: string;
  /** Markdown. */
  outlook_summary: string;
  generatedAt: string | null;
  /** A stored analysis found by the look-up. */
  cached: boolean;
}

export const NEWS_UNAVAILABLE_TEXT = "News analysis unavailable right now.";

const textOf = (value: unknown) => (typeof value === "string" ? value : "");
const textsOf = (value: unknown) => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v.trim() !== "") : []);

/** An analysis as the page shows it, every field of the right type; null when `raw` is no object. */
export function readNewsSentiment(raw: unknown, symbol: string, cached: boolean): NewsSentiment | null {
  if (!isPlainObject(raw)) return null;
  const score = typeof raw.sentiment_score === "number" && Number.isFinite(raw.sentiment_score) ? raw.sentiment_score : null;
  return {
    symbol: textOf(raw.symbol) || symbol,
    bias: textOf(raw.bias),
    confidence: textOf(raw.confidence),
    sentiment_score: score,
    sentiment_thesis: textOf(raw.sentiment_thesis),
    signals: textsOf(raw.signals),
    risks: textsOf(raw.risks),
    reasoning: textOf(raw.reasoning),
    outlook_summary: textOf(raw.outlook_summary),
    generatedAt: typeof raw.generatedAt === "string" ? raw.generatedAt : null,
    cached,
  };
}

const newsPath = (symbol: string) => `/api/ai/news-sentiment/${encodeURIComponent(symbol.trim().toUpperCase())}`;

/**
 * The stored analysis for the symbol and window: the analysis, null when the backend has none,
 * or "unchanged" when the look-up failed (the page then stays as it is).
 */
export async function lookUpNewsSentiment(symbol: string, newsWindow: NewsWindow, signal?: AbortSignal): Promise<NewsSentiment | null | "unchanged"> {
  let response: Response;
  try {
    response = await authFetch(`${newsPath(symbol)}?timeframe=${newsWindow.toLowerCase()}`, { signal });
  } catch {
    return "unchanged";
  }
  if (!response.ok) return "unchanged";
  const body = await readJsonOrNull(response);
  if (!isPlainObject(body) || body.success !== true || !isPlainObject(body.data)) return null;
  return readNewsSentiment(body.data.sentiment, symbol.trim().toUpperCase(), body.data.cached === true);
}

/** A new analysis for the symbol and window; fails with the backend's message or the page's text. */
export async function requestNewsSentiment(symbol: string, newsWindow: NewsWindow, signal?: AbortSignal): Promise<NewsSentiment> {
  const response = await authFetch(newsPath(symbol), {
    method: "POST",
    headers: JSON_HEADERS,
    body: JSON.stringify({ timeframe: newsWindow }),
    signal,
  });
  const body = await readJsonOrNull(response);
  const analysis = isPlainObject(body) && body.success === true ? readNewsSentiment(body.data, symbol.trim().toUpperCase(), false) : null;
  if (!response.ok || !analysis) throw new ToolFailure(errorMessageOf(body) ?? NEWS_UNAVAILABLE_TEXT);
  return analysis;
}

// ---------------------------------------------------------------------------------------------
// Risk assessment: sent straight to the backend with the session's bearer token. It carries no
// request id and stays out of the request log, so it does not use authFetch.

export const RISK_PATH = "/api/ai/risk";
export const RISK_FALLBACK_TEXT = "An error occurred while calculating risk assessment.";

export interface RiskRequest {
  symbol: string;
  entryPrice: number;
  targetPrice: number;
  stopLoss: number;
  capital: number;
  riskTolerance: "low" | "medium" | "high";
}

export interface RiskResult {
  riskRewardRatio: number | null;
  maxPositionSize: number | null;
  capitalAtRiskPercent: number | null;
  maxLossAmount: number | null;
  explanation: string | null;
}

const numberOrNull = (value: unknown) => (typeof value === "number" && !Number.isNaN(value) ? value : null);

/** The figures of a risk answer; the answer may also come wrapped in a `data` envelope. */
export function readRiskResult(body: unknown): RiskResult | null {
  if (!isPlainObject(body)) return null;
  const payload = isPlainObject(body.data) && !("riskRewardRatio" in body) ? body.data : body;
  return {
    riskRewardRatio: numberOrNull(payload.riskRewardRatio),
    maxPositionSize: numberOrNull(payload.maxPositionSize),
    capitalAtRiskPercent: numberOrNull(payload.capitalAtRiskPercent),
    maxLossAmount: numberOrNull(payload.maxLossAmount),
    explanation: typeof payload.explanation === "string" ? payload.explanation : null,
  };
}

export async function requestRiskAssessment(body: RiskRequest, token: string | null, signal?: AbortSignal): Promise<RiskResult> {
  const headers: Record<string, string> = { ...JSON_HEADERS };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${API_BASE}${RISK_PATH}`, { method: "POST", headers, body: JSON.stringify(body), signal });
  if (!response.ok) {
    const text = await readTextOrEmpty(response);
    const json = parseJsonText(text);
    if (json.parsed) {
      const message = isPlainObject(json.value) ? json.value.message : undefined;
      const given = errorMessageOf(json.value) ?? (typeof message === "string" && message.trim() !== "" ? message : null);
      throw new ToolFailure(given ?? serverErrorText(response.status));
    }
    throw new ToolFailure(text.trim() !== "" ? text : serverErrorText(response.status));
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(await response.text());
  } catch {
    throw new ToolFailure(INVALID_RESPONSE_TEXT);
  }
  const result = readRiskResult(parsed);
  if (!result) throw new ToolFailure(INVALID_RESPONSE_TEXT);
  if (result.riskRewardRatio === null && result.maxPositionSize === null && result.capitalAtRiskPercent === null) {
    throw new ToolFailure("No valid risk calculations returned");
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Options strategy: the current price of a stock, read from the bare list the stock path answers.

export const PRICE_NOT_FOUND_TEXT = "Price not found";
export const PRICE_FETCH_FAILED_TEXT = "Error fetching price";

/** The first record's numeric `price`, or null; an unsuccessful answer or a failure throws. */
export async function fetchQuotedPrice(symbol: string): Promise<number | null> {
  const response = await authFetch(`/api/market/stocks/${encodeURIComponent(symbol)}`);
  if (!response.ok) throw new ToolFailure(PRICE_FETCH_FAILED_TEXT);
  const body = await readJsonBody(response);
  if (!Array.isArray(body) || body.length === 0 || !isPlainObject(body[0])) return null;
  const { price } = body[0];
  return typeof price === "number" && Number.isFinite(price) ? price : null;
}
