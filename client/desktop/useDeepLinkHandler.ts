import { useEffect } from "react";
import { toast } from "sonner";
import { isPlainObject } from "../services/cacheEntry";
import { AUTH_SUCCESS_EVENT, desktopAuthService, type DesktopAuthService } from "../services/desktopAuthService";
import { invoke, isInHost, listen, type Unlisten } from "./host";

/** Delay between a successful exchange and the window event that tells the frame. */
export const AUTH_SUCCESS_DELAY_MS = 500;

/** Characters a one-time token may hold; everything else is removed before the exchange. */
const NOT_TOKEN_CHARACTER = /[^A-Za-z0-9_-]/g;

/** The browser channel on which the backend's token page hands its one-time token to this client. */
export const SIGN_IN_CHANNEL = "orvantide-auth";

/**
 * Completes a browser sign-in with a one-time token: cleaned, then exchanged for a session, with
 * toasts for progress and outcome and AUTH_SUCCESS_EVENT shortly after a success.
 */
async function completeSignIn(rawToken: string, service: DesktopAuthService): Promise<void> {
  const token = rawToken.replace(NOT_TOKEN_CHARACTER, "");
  toast.loading("Completing authentication...");
  const exchanged = await service.exchangeToken(token);
  toast.dismiss();
  if (exchanged) {
    toast.success("Authentication successful!");
    setTimeout(() => window.dispatchEvent(new Event(AUTH_SUCCESS_EVENT)), AUTH_SUCCESS_DELAY_MS);
  } else {
    toast.error("Authentication failed", { description: "The authentication token was invalid or expired." });
  }
}

/**
 * Acts on one link of the orvantide scheme. Only "auth" links with a token do anything: the token
 * is cleaned and exchanged for a session, with toasts for progress and outcome. Never throws.
 */
export async function processDeepLink(link: string, service: DesktopAuthService = desktopAuthService): Promise<void> {
  try {
    const url = new URL(link);
    if (url.protocol !== "orvantide:" || url.hostname !== "auth") return;
    const rawToken = url.searchParams.get("token");
    if (!rawToken) return;
    await completeSignIn(rawToken, service);
  } catch (failure) {
    console.warn("[DeepLink] Failed to parse URL:", withoutLink(failure, link));
  }
}

/**
 * The web view's parse error quotes the whole input, which may hold a sign-in token: the console
 * gets the error with the link cut to its first characters.
 */
function withoutLink(failure: unknown, link: string): unknown {
  if (!(failure instanceof Error) || link === "" || !failure.message.includes(link)) return failure;
  const shown = link.length > 16 ? `${link.slice(0, 16)}…` : link;
  const redacted = new Error(failure.message.split(link).join(shown));
  redacted.name = failure.name;
  return redacted;
}

interface TokenMessage {
  type: "token";
  token: string;
}

function isTokenMessage(data: unknown): data is TokenMessage {
  return isPlainObject(data) && data.type === "token" && typeof data.token === "string" && data.token !== "";
}

/**
 * In a plain browser no host hands links over. When the backend serves this client, its sign-in
 * page shares the client's origin and posts the one-time token on SIGN_IN_CHANNEL (a channel only
 * pages of the same origin reach); each token goes through the same processing as an auth link,
 * and the page hears that it arrived. Answers the function that stops listening.
 */
function listenForBrowserSignIn(): () => void {
  if (typeof BroadcastChannel !== "function") return () => undefined;
  const channel = new BroadcastChannel(SIGN_IN_CHANNEL);
  channel.onmessage = (event: MessageEvent<unknown>) => {
    if (!isTokenMessage(event.data)) return;
    channel.postMessage({ type: "received" });
    void completeSignIn(event.data.token, desktopAuthService);
  };
  return () => channel.close();
}

/**
 * Receives links handed to the desktop host: listens for "deep-link" first, then takes the link the
 * program was started with, so a link handed over while the client starts is not lost (the host
 * keeps links handed over before this listener and sends them as it comes). Each link is acted on
 * once: the same link arriving both as the start link and as an event (opened twice while the
 * program started) signs in once. Runs once for the life of the frame. Outside the host it takes
 * sign-in tokens from the backend's sign-in page in the same browser instead.
 */
export function useDeepLinkHandler(): void {
  useEffect(() => {
    if (!isInHost()) return listenForBrowserSignIn();
    let disposed = false;
    let unlisten: Unlisten | null = null;
    const handled = new Set<string>();
    const handleOnce = async (link: string) => {
      if (handled.has(link)) return;
      handled.add(link);
      await processDeepLink(link);
    };

    void (async () => {
      try {
        const stop = await listen<unknown>("deep-link", async (payload) => {
          await handleOnce(String(payload));
        });
        if (disposed) {
          stop();
          return;
        }
        unlisten = stop;
        const initialLink = await invoke<unknown>("consume_initial_deep_link");
        // The host hands the start link out only once: process it even if the frame left meanwhile.
        if (typeof initialLink === "string" && initialLink !== "") await handleOnce(initialLink);
      } catch (failure) {
        console.warn("[DeepLink] Failed to setup listener:", failure);
      }
    })();

    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);
}
