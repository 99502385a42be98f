import { LogIn, Play } from "lucide-react";
import { useEffect, useRef } from "react";
import { useTheme } from "../ThemeProvider";
import { THEME_LOGOS } from "../theme";
import { Tooltip } from "../Tooltip";
import { useInduction } from "./InductionProvider";

const ROUND_BUTTON =
  "flex size-14 items-center justify-center rounded-full border border-border transition hover:scale-105 focus-visible:outline-2 focus-visible:outline-offset-4 focus-visible:outline-primary";

/** The welcome screen: a layer over the whole window that offers the tour or goes straight to work. */
export function InductionWelcome() {
  const { theme } = useTheme();
  const { startTour, skipTour } = useInduction();
  const start = useRef<HTMLButtonElement>(null);

  useEffect(() => start.current?.focus(), []);

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Welcome to Orvantide"
      data-induction-welcome=""
      className="fixed inset-0 z-[900] flex flex-col items-center justify-center gap-10 rounded-[var(--radius-window)] bg-background/95 px-8 text-center backdrop-blur-2xl"
    >
      <img src={THEME_LOGOS[theme]} alt="Orvantide Logo" className="h-16 w-auto select-none" draggable={false} />
      <p className="max-w-xl font-display text-3xl leading-snug text-foreground">
        Your institutional trading protocol, engineered for high-signal intelligence and speed.
      </p>
      <div className="flex items-center gap-6">
        <Tooltip content="Start Induction">
          <button ref={start} type="button" aria-label="Start Induction" onClick={startTour} className={`${ROUND_BUTTON} bg-primary text-primary-foreground`}>
            <Play aria-hidden="true" className="ml-0.5 size-5" fill="currentColor" />
          </button>
        </Tooltip>
        <Tooltip content="Enter Workspace">
          <button type="button" aria-label="Enter Workspace" onClick={skipTour} className={`${ROUND_BUTTON} bg-secondary text-secondary-foreground`}>
            <LogIn aria-hidden="true" className="size-5" />
          </button>
        </Tooltip>
      </div>
    </div>
  );
}
