import { AnimatePresence, motion } from "motion/react";
import { useInduction } from "./InductionProvider";
import { InductionTooltip } from "./InductionTooltip";
import { InductionWelcome } from "./InductionWelcome";

const FADE = { duration: 0.25, ease: "easeOut" } as const;

/**
 * The tour's overlay: nothing while closed; the welcome screen or the step card while open, the
 * old face fading out before the new one fades in.
 */
export function InductionSystem() {
  const { isOpen, state } = useInduction();
  const face = !isOpen ? null : state === "welcome" ? "welcome" : state === "tour" ? "tour" : null;
  return (
    <AnimatePresence mode="wait">
      {face && (
        <motion.div key={face} className="relative z-[900]" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={FADE}>
          {face === "welcome" ? <InductionWelcome /> : <InductionTooltip />}
        </motion.div>
      )}
    </AnimatePresence>
  );
}
