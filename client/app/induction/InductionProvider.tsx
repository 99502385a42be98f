import { createContext, useCallback, useContext, useEffect, useMemo, useReducer, type ReactNode } from "react";
import { LOCAL_KEYS, localStore } from "../../services/storage";
import { INDUCTION_COMPLETE, INDUCTION_STEPS, TRIGGER_ONBOARDING_EVENT, WELCOME_DELAY_MS } from "./steps";

export type InductionFace = "idle" | "welcome" | "tour" | "complete";

export interface InductionTour {
  state: InductionFace;
  /** Index into `INDUCTION_STEPS`. */
  currentStep: number;
  isOpen: boolean;
}

export interface InductionState extends InductionTour {
  startTour: () => void;
  nextStep: () => void;
  prevStep: () => void;
  skipTour: () => void;
  completeTour: () => void;
  replayTour: () => void;
}

type Action = "greet" | "start" | "next" | "prev" | "finish" | "replay";

const LAST_STEP = INDUCTION_STEPS.length - 1;

export function inductionReducer(tour: InductionTour, action: Action): InductionTour {
  switch (action) {
    case "greet":
      // Only a tour nobody has touched yet: a replay or start before the delay has already opened it.
      return tour.state === "idle" ? { ...tour, state: "welcome", isOpen: true } : tour;
    case "start":
      return { state: "tour", currentStep: 0, isOpen: true };
    case "next":
      return { ...tour, currentStep: Math.min(LAST_STEP, tour.currentStep + 1) };
    case "prev":
      return { ...tour, currentStep: Math.max(0, tour.currentStep - 1) };
    case "finish":
      return { ...tour, state: "complete", isOpen: false };
    case "replay":
      return { state: "welcome", currentStep: 0, isOpen: true };
  }
}

/**
 * "complete" means seen. Absent means not seen; so does anything else found under the key (another
 * version's value, a hand edit): that user gets the welcome once and, on finishing or skipping,
 * the stored value becomes "complete".
 */
function seenBefore(): boolean {
  return localStore.read(LOCAL_KEYS.inductionStatus) === INDUCTION_COMPLETE;
}

function initialTour(): InductionTour {
  return { state: seenBefore() ? "complete" : "idle", currentStep: 0, isOpen: false };
}

export const InductionContext = createContext<InductionState | null>(null);

export function useInduction(): InductionState {
  const state = useContext(InductionContext);
  if (!state) throw new Error("useInduction must be used within InductionProvider");
  return state;
}

/**
 * The onboarding tour's state for the working frame's life. A user who has not finished or skipped
 * the tour is greeted 1.5 s after the frame appears; the window event "orvantide:trigger-onboarding"
 * brings the welcome back at any time.
 */
export function InductionProvider({ children }: { children: ReactNode }) {
  const [tour, dispatch] = useReducer(inductionReducer, undefined, initialTour);

  useEffect(() => {
    if (tour.state !== "idle") return;
    const timer = setTimeout(() => dispatch("greet"), WELCOME_DELAY_MS);
    return () => clearTimeout(timer);
    // Only the start decides whether to greet; later changes of state never schedule it again.
  }, []);

  useEffect(() => {
    const replay = () => dispatch("replay");
    window.addEventListener(TRIGGER_ONBOARDING_EVENT, replay);
    return () => window.removeEventListener(TRIGGER_ONBOARDING_EVENT, replay);
  }, []);

  const finish = useCallback(() => {
    dispatch("finish");
    localStore.write(LOCAL_KEYS.inductionStatus, INDUCTION_COMPLETE, (failure) =>
      console.warn("[Induction] Could not store the tour status:", failure),
    );
  }, []);

  const value = useMemo<InductionState>(
    () => ({
      ...tour,
      startTour: () => dispatch("start"),
      nextStep: () => dispatch("next"),
      prevStep: () => dispatch("prev"),
      skipTour: finish,
      completeTour: finish,
      replayTour: () => dispatch("replay"),
    }),
    [tour, finish],
  );

  return <InductionContext.Provider value={value}>{children}</InductionContext.Provider>;
}
