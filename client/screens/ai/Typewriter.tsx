import { useEffect, useRef, useState } from "react";

/**
 * Types `text` out one character per `stepMs`, then tells `onComplete`; a new text starts again
 * from empty.
 */
export function Typewriter({ text, stepMs = 15, onComplete }: { text: string; stepMs?: number; onComplete?: () => void }) {
  const [shown, setShown] = useState({ text, length: 0 });
  const completed = useRef(onComplete);
  completed.current = onComplete;
  const length = shown.text === text ? shown.length : 0;

  useEffect(() => {
    if (length >= text.length) {
      completed.current?.();
      return;
    }
    const timer = window.setTimeout(() => setShown({ text, length: length + 1 }), stepMs);
    return () => window.clearTimeout(timer);
  }, [text, length, stepMs]);

  return (
    <span data-typewriter-text="" aria-label={text}>
      {text.slice(0, length)}
    </span>
  );
}
