import { useEffect } from "react";
import { toast } from "sonner";
import { AUTH_SUCCESS_EVENT, desktopAuthService, type DesktopAuthService } from "../services/desktopAuthService";
import { invoke, isInHost, listen, type Unlisten } from "./host";

/** Delay between a successful exchange and the window event that tells the frame. */
export const AUTH_SUCCESS_DELAY_MS = 500;

/** Characters a one-time token may hold; everything else is removed before the exchange. */
const NOT_TOKEN_CHARACTER = /[^A-Za-z0-9_-]/g;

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
  } catch (failure) {
    console.warn("[DeepLink] Failed to parse URL:", failure);
  }
}

/**
 * Receives links handed to the desktop host: listens for "deep-link" first, then takes the link the
 * program was started with, so a link handed over while the client starts is not lost. Runs once
 * for the life of the frame; does nothing outside the host.
 */
export function useDeepLinkHandler(): void {
  useEffect(() => {
    if (!isInHost()) return;
    let disposed = false;
    let unlisten: Unlisten | null = null;

    void (async () => {
      try {
        const stop = await listen<unknown>("deep-link", async (payload) => {
          await processDeepLink(String(payload));
        });
        if (disposed) {
          stop();
          return;
        }
        unlisten = stop;
        const initialLink = await invoke<unknown>("consume_initial_deep_link");
        // The host hands the start link out only once: process it even if the frame left meanwhile.
        if (typeof initialLink === "string" && initialLink !== "") await processDeepLink(initialLink);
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
