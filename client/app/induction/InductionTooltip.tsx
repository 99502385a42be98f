import { useEffect } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAIGeneration } from "../AIGenerationProvider";
import { useInduction } from "./InductionProvider";
import { INDUCTION_STEPS } from "./steps";

/** How long a step waits for its page element to appear (a page still loading) before giving up. */
const ANCHOR_WAIT_MS = 4000;

/**
 * Brings the element a step introduces into view once its page has drawn it. A page that never
 * draws it (not built, a narrow window) leaves the view alone: the card works without it.
 */
function useScrollToAnchor(elementId: string | undefined) {
  useEffect(() => {
    if (!elementId) return;
    const reveal = () => {
      const anchor = document.getElementById(elementId);
      if (!anchor) return false;
      anchor.scrollIntoView?.({ block: "start", behavior: "smooth" });
      return true;
    };
    if (reveal()) return;
    const observer = new MutationObserver(() => {
      if (reveal()) stop();
    });
    const timer = setTimeout(() => stop(), ANCHOR_WAIT_MS);
    const stop = () => {
      observer.disconnect();
      clearTimeout(timer);
    };
    observer.observe(document.body, { childList: true, subtree: true });
    return stop;
  }, [elementId]);
}

/**
 * The step card, in the window's bottom-right corner. It takes the pointer only for itself: the
 * rest of the window stays usable while the tour goes from page to page.
 */
export function InductionTooltip() {
  const { currentStep, nextStep, prevStep, completeTour } = useInduction();
  // Stepping leads to other pages, which must wait while an AI request holds the user on its page.
  const { isGenerating } = useAIGeneration();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const step = INDUCTION_STEPS[currentStep] ?? INDUCTION_STEPS[0];
  const last = currentStep >= INDUCTION_STEPS.length - 1;

  useEffect(() => {
    if (step.page && step.page !== pathname) navigate(step.page);
    // Only a change of step moves the user; wandering off during a step is theirs to do.
  }, [currentStep]);
  useScrollToAnchor(step.elementId);

  return (
    <section
      role="dialog"
      aria-label={step.title}
      data-induction-card=""
      className="fixed right-8 bottom-8 z-[900] w-[22rem] rounded-2xl border border-border bg-background p-5 text-foreground shadow-2xl"
    >
      <p className="font-mono text-[10px] tracking-widest text-muted-foreground">
        STEP {currentStep + 1} / {INDUCTION_STEPS.length}
      </p>
      <h2 className="mt-2 text-2xl">{step.title}</h2>
      <p className="mt-2 text-sm leading-relaxed text-muted-foreground">{step.description}</p>
      <div className="mt-5 flex items-center justify-between">
        <span className="flex items-center gap-1.5" aria-hidden="true">
          {INDUCTION_STEPS.map((s, i) => (
            <span
              key={s.title}
              data-step-dot={i === currentStep ? "current" : ""}
              className={`h-1.5 rounded-full transition-all ${i === currentStep ? "w-6 bg-primary" : "w-1.5 bg-muted-foreground/30"}`}
            />
          ))}
        </span>
        <span className="flex items-center gap-2">
          {currentStep > 0 && (
            <button
              type="button"
              onClick={prevStep}
              disabled={isGenerating}
              className="rounded-lg px-3 py-1.5 text-sm text-muted-foreground transition-colors enabled:hover:bg-accent enabled:hover:text-accent-foreground disabled:opacity-50"
            >
              Back
            </button>
          )}
          <button
            type="button"
            onClick={last ? completeTour : nextStep}
            disabled={isGenerating && !last}
            className="rounded-lg bg-primary px-4 py-1.5 text-sm text-primary-foreground transition-opacity enabled:hover:opacity-90 disabled:opacity-50"
          >
            {last ? "Complete" : "Continue"}
          </button>
        </span>
      </div>
    </section>
  );
}
