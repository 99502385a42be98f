// The client's side of the desktop host. This is the only module that touches the marker object
// `window.__ORVANTIDE_HOST__`, which the host's page script defines before any page script runs.
// Outside the host (the plain browser build) window operations do nothing, URLs open in a new
// tab, and commands, events and relaunch reject.

export type Unlisten = () => void;

/** What the host's page script defines. Every promise rejects with the host's error text. */
export interface HostMarker {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  window: {
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    hide(): Promise<void>;
    startDragging(): Promise<void>;
  };
  openUrl(url: string): Promise<void>;
  relaunch(): Promise<void>;
  platform: string;
  arch: string;
}

declare global {
  interface Window {
    __ORVANTIDE_HOST__?: HostMarker;
  }
}

/** A rejection of the host, carrying its error text as the message. */
export class HostError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "HostError";
  }
}

function marker(): HostMarker | undefined {
  const value = typeof window === "undefined" ? undefined : window.__ORVANTIDE_HOST__;
  return value && typeof value === "object" ? value : undefined;
}

function requireMarker(what: string): HostMarker {
  const host = marker();
  if (!host) throw new HostError(`${what} is only available inside the desktop host`);
  return host;
}

/** The host rejects with plain text; callers get an Error with that text as its message. */
async function call<T>(operation: () => Promise<T>): Promise<T> {
  try {
    return await operation();
  } catch (failure) {
    throw failure instanceof Error ? failure : new HostError(String(failure));
  }
}

export function isInHost(): boolean {
  return marker() !== undefined;
}

export function invoke<T = unknown>(cmd: string, args?: object): Promise<T> {
  return call(async () => (await requireMarker(`command ${cmd}`).invoke(cmd, args)) as T);
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return call(() => requireMarker(`event ${event}`).listen(event, (payload) => handler(payload as T)));
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return call(() => requireMarker(`event ${event}`).emit(event, payload));
}

type WindowOperation = keyof HostMarker["window"];

function windowOperation(name: WindowOperation): () => Promise<void> {
  return () => {
    const host = marker();
    return host ? call(() => host.window[name]()) : Promise.resolve();
  };
}

/** Operations on the host window "main"; no-ops in a browser. */
export const hostWindow: Record<WindowOperation, () => Promise<void>> = {
  minimize: windowOperation("minimize"),
  toggleMaximize: windowOperation("toggleMaximize"),
  hide: windowOperation("hide"),
  startDragging: windowOperation("startDragging"),
};

/** The addresses the host opens in the default browser: web, mail and phone links. */
const OPENABLE_URL = /^((mailto:\w+)|(tel:\w+)|(https?:\/\/\w+)).+/;

/**
 * Whether `url` is a web page (http or https) that the allow-list lets out to the browser. Links to
 * outside documents are drawn only for such addresses; anything else stays plain text.
 */
export function isOpenableWebUrl(url: unknown): url is string {
  if (typeof url !== "string" || !/^https?:\/\//.test(url) || !OPENABLE_URL.test(url)) return false;
  try {
    new URL(url);
    return true;
  } catch {
    return false;
  }
}

/**
 * Opens `url` in the system's default browser. Outside the host it opens in a new tab, under the
 * same allow-list: anything else (a "javascript:" or "data:" address) is refused in both.
 */
export function openUrl(url: string): Promise<void> {
  const host = marker();
  if (host) return call(() => host.openUrl(url));
  if (!OPENABLE_URL.test(url)) {
    return Promise.reject(new HostError(`not allowed to open url ${url}: only http://, https://, mailto: and tel: addresses open in the browser`));
  }
  window.open(url, "_blank", "noopener");
  return Promise.resolve();
}

export function relaunch(): Promise<void> {
  return call(() => requireMarker("relaunch").relaunch());
}

/** The host's operating-system platform and architecture, or null in a browser. */
export function hostPlatform(): { platform: string; arch: string } | null {
  const host = marker();
  return host ? { platform: host.platform, arch: host.arch } : null;
}
