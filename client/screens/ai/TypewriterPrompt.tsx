import { useEffect, useState } from "react";
import { PROMPTS } from "./prompts";

/** Milliseconds per character typed, per character removed, the pause on a whole prompt, and the caret's blink. */
export const TYPE_MS = 40;
export const ERASE_MS = 20;
export const HOLD_MS = 2500;
export const BLINK_MS = 500;

type Phase = "typing" | "holding" | "erasing";

/**
 * Types each example prompt out, holds it, removes it again and moves to the next, round and
 * round, between quotation marks and ahead of a blinking caret.
 */
export function TypewriterPrompt() {
  const [index, setIndex] = useState(0);
  const [length, setLength] = useState(0);
  const [phase, setPhase] = useState<Phase>("typing");
  const [caretOn, setCaretOn] = useState(true);
  const prompt = PROMPTS[index];

  useEffect(() => {
    if (phase === "typing") {
      if (length === prompt.length) {
        setPhase("holding");
        return;
      }
      const timer = window.setTimeout(() => setLength((n) => n + 1), TYPE_MS);
      return () => window.clearTimeout(timer);
    }
    if (phase === "holding") {
      const timer = window.setTimeout(() => setPhase("erasing"), HOLD_MS);
      return () => window.clearTimeout(timer);
    }
    if (length === 0) {
      setIndex((i) => (i + 1) % PROMPTS.length);
      setPhase("typing");
      return;
    }
    const timer = window.setTimeout(() => setLength((n) => n - 1), ERASE_MS);
    return () => window.clearTimeout(timer);
  }, [phase, length, prompt.length]);

  useEffect(() => {
    const timer = window.setInterval(() => setCaretOn((on) => !on), BLINK_MS);
    return () => window.clearInterval(timer);
  }, []);

  return (
    <span data-typewriter="" className="font-mono text-sm text-muted-foreground">
      &ldquo;{prompt.slice(0, length)}&rdquo;
      <span aria-hidden="true" data-caret={caretOn ? "on" : "off"} className={caretOn ? "opacity-100" : "opacity-0"}>
        |
      </span>
    </span>
  );
}
