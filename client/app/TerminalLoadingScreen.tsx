import { useEffect, useState } from "react";
import { Spinner } from "./Spinner";

export const LOADING_MESSAGES = [
  "Initializing kernel",
  "Establishing secure websockets",
  "Loading market data pipelines",
  "Decrypting asset streams",
  "Mounting quantitative models",
  "Allocating memory heaps",
  "Fetching real-time tickers",
  "Synchronizing order books",
  "Warming up neural protocols",
  "Bypassing sub-routine delays",
  "Connecting to exchange nodes",
  "Generating alpha matrices",
  "Finalizing environment setup",
] as const;

const MESSAGE_INTERVAL_MS = 150;
const DOT_INTERVAL_MS = 400;

/** The loading face: a large spinner over a line of terminal-style status text. */
export function TerminalLoadingScreen() {
  const [messageIndex, setMessageIndex] = useState(0);
  const [dots, setDots] = useState(0);

  useEffect(() => {
    const messages = setInterval(() => setMessageIndex((i) => (i + 1) % LOADING_MESSAGES.length), MESSAGE_INTERVAL_MS);
    const dotTimer = setInterval(() => setDots((d) => (d + 1) % 4), DOT_INTERVAL_MS);
    return () => {
      clearInterval(messages);
      clearInterval(dotTimer);
    };
  }, []);

  return (
    <div role="status" className="terminal-backdrop flex flex-1 flex-col items-center justify-center gap-6">
      {/* Assistive technology hears "Loading" once, not a new line every 150 ms. */}
      <span className="sr-only">Loading</span>
      <Spinner size="lg" className="size-12 border-[3px]" />
      <p data-loading-line="" aria-hidden="true" className="font-mono text-xs tracking-wide text-muted-foreground">
        <span className="text-rise">&gt;</span> {LOADING_MESSAGES[messageIndex]}
        <span className="inline-block w-[3ch] text-left">{".".repeat(dots)}</span>
      </p>
    </div>
  );
}
