// The one request function for backend traffic: full URL from a backend path, bearer token from
// the session's token source, a fresh request id, and a request.start / request.end (or
// request.failed) log record around every call. Status and body are the caller's business.
import { appLogger } from "./appLogger";
import { API_BASE } from "./config";
import { createRequestId } from "./requestId";

declare global {
  interface Window {
    /** Token source installed by the session provider while it is mounted. */
    __orvantide_getToken?: () => Promise<string | null | undefined> | string | null | undefined;
  }
}

const SCOPE = "apiClient";

function isRequestObject(input: RequestInfo | URL): input is Request {
  return typeof input !== "string" && !(input instanceof URL);
}

async function readToken(requestId: string): Promise<string | null> {
  const source = window.__orvantide_getToken;
  if (typeof source !== "function") return null;
  try {
    const token = await source();
    return typeof token === "string" ? token : null;
  } catch (failure) {
    appLogger.warn(SCOPE, "getToken failed", { requestId, reason: String(failure) });
    return null;
  }
}

export async function authFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const requestId = createRequestId("api");
  const token = await readToken(requestId);
  const requestObject = isRequestObject(input) ? input : null;

  // A request object keeps its own headers and method unless init overrides them.
  const headers = new Headers(init?.headers ?? requestObject?.headers);
  if (!headers.has("Accept")) headers.set("Accept", "application/json");
  if (token) headers.set("Authorization", `Bearer ${token}`);
  headers.set("X-Request-Id", requestId);

  const target: RequestInfo | URL = typeof input === "string" && input.startsWith("/api") ? `${API_BASE}${input}` : input;
  const method = (init?.method ?? requestObject?.method ?? "GET").toUpperCase();
  const endpoint = requestObject ? "RequestObject" : String(target);
  const meta = { requestId, method, endpoint };

  appLogger.info(SCOPE, "request.start", meta);
  let response: Response;
  try {
    response = await fetch(target, { ...init, method, headers });
  } catch (failure) {
    appLogger.error(SCOPE, "request.failed", { ...meta, reason: String(failure) });
    throw failure;
  }
  appLogger.info(SCOPE, "request.end", { ...meta, statusCode: response.status });
  return response;
}
