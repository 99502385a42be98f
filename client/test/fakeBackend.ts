import { vi } from "vitest";

export interface RecordedRequest {
  url: string;
  path: string;
  method: string;
  headers: Headers;
  body: unknown;
  signal?: AbortSignal;
}

/** What a route answers: a response, a JSON body with a status, or a network failure. */
export type Answer = Response | { status?: number; json?: unknown; text?: string } | { networkError: true };
type Route = (request: RecordedRequest) => Answer | Promise<Answer>;

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

/** Settles as `answer` does, or rejects with an AbortError once `signal` aborts, as `fetch` does. */
function abortable<T>(answer: Promise<T>, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return answer;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    signal.addEventListener("abort", () => reject(abortError()), { once: true });
    answer.then(resolve, reject);
  });
}

const NOT_FOUND: Answer = { status: 404, json: { error: "not found" } };

export interface FakeBackendOptions {
  /** A request whose signal aborts fails with an AbortError, even while its route is still answering, as with `fetch`. */
  honourAbort?: boolean;
}

/**
 * Replaces `fetch` with a small in-memory backend keyed by path. Unknown paths answer 404;
 * `requests` records every call (the body parsed as JSON when it is JSON).
 */
export function installFakeBackend(routes: Record<string, Route | Answer> = {}, { honourAbort = false }: FakeBackendOptions = {}) {
  const requests: RecordedRequest[] = [];
  const table = new Map(Object.entries(routes));

  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    let body: unknown = init.body;
    if (typeof init.body === "string") {
      try {
        body = JSON.parse(init.body);
      } catch {
        body = init.body;
      }
    }
    const request: RecordedRequest = {
      url,
      path: new URL(url, "http://placeholder").pathname,
      method: (init.method ?? "GET").toUpperCase(),
      headers: new Headers(init.headers),
      body,
      signal: init.signal ?? undefined,
    };
    requests.push(request);
    const route = table.get(request.path);
    const answer = honourAbort
      ? await abortable(Promise.resolve(typeof route === "function" ? route(request) : (route ?? NOT_FOUND)), init.signal)
      : typeof route === "function"
        ? await route(request)
        : (route ?? NOT_FOUND);
    if (answer instanceof Response) return answer;
    if ("networkError" in answer) throw new TypeError("Failed to fetch");
    const status = answer.status ?? 200;
    if (answer.text !== undefined) return new Response(answer.text, { status });
    return new Response(JSON.stringify(answer.json ?? {}), { status, headers: { "Content-Type": "application/json" } });
  });
  vi.stubGlobal("fetch", fetchMock);

  return {
    requests,
    fetchMock,
    route(path: string, answer: Route | Answer) {
      table.set(path, answer);
    },
    requestsTo(path: string) {
      return requests.filter((r) => r.path === path);
    },
  };
}
