import { useEffect, useState } from "react";
import { Tooltip } from "../app/Tooltip";
import { signalState, signalTooltip } from "./signalState";

export const SIGNAL_REFRESH_MS = 5000;

const BAR_HEIGHTS = ["20%", "60%", "100%"] as const;

function browserOnline(): boolean {
  return typeof navigator === "undefined" || navigator.onLine !== false;
}

/**
 * Three bars of rising height that tell how fresh the market data is: all lit within 15 seconds of
 * the last update, two within 45, one after that or while loading, none while the browser is offline.
 */
export function SignalIndicator({ isInitializing, lastUpdated }: { isInitializing: boolean; lastUpdated: number | null }) {
  const [online, setOnline] = useState(browserOnline);
  const [now, setNow] = useState(Date.now);

  useEffect(() => {
    const tick = () => {
      setOnline(browserOnline());
      setNow(Date.now());
    };
    const timer = setInterval(tick, SIGNAL_REFRESH_MS);
    window.addEventListener("online", tick);
    window.addEventListener("offline", tick);
    return () => {
      clearInterval(timer);
      window.removeEventListener("online", tick);
      window.removeEventListener("offline", tick);
    };
  }, []);

  // Inputs that change re-evaluate at once, with the current time.
  useEffect(() => setNow(Date.now()), [isInitializing, lastUpdated]);

  const state = signalState({ online, isInitializing, lastUpdated, now });
  const tooltip = signalTooltip({ online, isInitializing }, state);

  return (
    <Tooltip content={tooltip}>
      <span role="img" aria-label={tooltip} data-signal-level={state.level} className="flex h-3.5 items-end gap-[2px] px-1.5">
        {BAR_HEIGHTS.map((height, i) => (
          <span
            key={height}
            data-lit={i < state.level}
            style={{ height }}
            className={`w-[3px] rounded-[1px] ${i < state.level ? "bg-foreground" : "bg-foreground/20"}`}
          />
        ))}
      </span>
    </Tooltip>
  );
}
