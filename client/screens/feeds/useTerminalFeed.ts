import { useEffect, useState } from "react";
import { terminalService, type TerminalFeed } from "../../services/terminalService";

/** The terminal asks for its stream again this often while it is shown. */
export const TERMINAL_POLL_MS = 10_000;

export type FetchFeed = (stream: string) => Promise<TerminalFeed>;

const fetchStream: FetchFeed = (stream) => terminalService.getSignals({ stream });

interface Held {
  stream: string;
  feed: TerminalFeed | null;
  /** The feed as JSON, to tell an unchanged answer from a new one. */
  text: string;
}

/**
 * The feed of `stream`, fetched when the stream is chosen and then every 10 seconds while the
 * window shows the page. Null until the chosen stream's first answer (the page's loading state).
 *
 * - A tick that comes while the previous request still runs is skipped, so slow answers never pile
 *   up requests; the rhythm of the ticks stays the same.
 * - While the window is hidden nothing is fetched; on its return the feed is fetched at once and
 *   the ticks start again.
 * - After a change of stream or leaving the page, answers still on their way are dropped.
 * - An answer equal to the feed shown keeps the feed as it is, so the table is not drawn again.
 */
export function useTerminalFeed(stream: string, fetchFeed: FetchFeed = fetchStream): TerminalFeed | null {
  const [held, setHeld] = useState<Held>({ stream, feed: null, text: "" });

  useEffect(() => {
    let live = true;
    let inFlight = false;
    let timer: ReturnType<typeof setInterval> | null = null;

    setHeld((current) => (current.stream === stream && current.feed === null ? current : { stream, feed: null, text: "" }));

    const poll = () => {
      if (inFlight) return;
      inFlight = true;
      fetchFeed(stream)
        .then((feed) => {
          if (!live) return;
          const text = JSON.stringify(feed);
          setHeld((current) => (current.stream === stream && current.text === text ? current : { stream, feed, text }));
        })
        .catch((failure: unknown) => console.warn("[TerminalPage] Signal poll failed:", failure))
        .finally(() => {
          inFlight = false;
        });
    };
    const startTicks = () => {
      timer ??= setInterval(poll, TERMINAL_POLL_MS);
    };
    const stopTicks = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    const onVisibilityChange = () => {
      if (document.visibilityState === "hidden") {
        stopTicks();
      } else if (timer === null) {
        poll();
        startTicks();
      }
    };

    poll();
    if (document.visibilityState !== "hidden") startTicks();
    document.addEventListener("visibilitychange", onVisibilityChange);
    return () => {
      live = false;
      stopTicks();
      document.removeEventListener("visibilitychange", onVisibilityChange);
    };
  }, [stream, fetchFeed]);

  return held.stream === stream ? held.feed : null;
}
