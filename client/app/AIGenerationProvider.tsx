import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

/**
 * The generation lock: one application-wide flag that is on while an AI request runs. Pages that
 * send an AI request set it before sending and clear it when the request ends, whatever the
 * outcome; the frame reads it to keep the user on the page that asked.
 *
 * It is a single value, not a counter: a request that ends clears it even if another started.
 */
export interface AIGenerationState {
  isGenerating: boolean;
  setGenerating: (value: boolean) => void;
}

/** The marker on the history entries the lock pushes. */
export const AI_LOCK_MARKER = "__aiLock";

export const AIGenerationContext = createContext<AIGenerationState>({
  isGenerating: false,
  setGenerating: () => undefined,
});

export function useAIGeneration(): AIGenerationState {
  return useContext(AIGenerationContext);
}

function pushLockEntry() {
  window.history.pushState({ [AI_LOCK_MARKER]: true }, "", window.location.href);
}

/**
 * While the lock is on: back and forward steps land on a fresh entry of the same page, leaving or
 * reloading asks for confirmation, and every Ctrl or Meta key press is swallowed in the capturing
 * phase before any other handler (command palette, copy and paste, reload) can see it.
 */
function useLockWhileGenerating(isGenerating: boolean) {
  useEffect(() => {
    if (!isGenerating) return;

    pushLockEntry();
    const onHistoryStep = () => pushLockEntry();
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
      return "";
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };

    window.addEventListener("popstate", onHistoryStep);
    window.addEventListener("beforeunload", onBeforeUnload);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("popstate", onHistoryStep);
      window.removeEventListener("beforeunload", onBeforeUnload);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [isGenerating]);
}

export function AIGenerationProvider({ children }: { children: ReactNode }) {
  const [isGenerating, setGenerating] = useState(false);
  useLockWhileGenerating(isGenerating);
  const value = useMemo(() => ({ isGenerating, setGenerating }), [isGenerating]);
  return <AIGenerationContext.Provider value={value}>{children}</AIGenerationContext.Provider>;
}
