import { useCallback, useEffect, useRef, useState } from "react";

/** Skeletons stay this long after a load has finished, so fast answers do not flicker. */
export const SKELETON_TAIL_MS = 300;

/**
 * Runs `load` on first display and on every `reload()`. `loading` is true while it runs and for
 * 300 ms after; a newer load supersedes an older one, and nothing is set after unmounting.
 */
export function useTailedLoad(load: (isCurrent: () => boolean) => Promise<void>): { loading: boolean; reload: () => void } {
  const [loading, setLoading] = useState(true);
  const generation = useRef(0);
  const loadRef = useRef(load);
  loadRef.current = load;

  const reload = useCallback(() => {
    const mine = ++generation.current;
    const isCurrent = () => generation.current === mine;
    setLoading(true);
    void loadRef
      .current(isCurrent)
      .catch(() => undefined)
      .then(() => new Promise((resolve) => setTimeout(resolve, SKELETON_TAIL_MS)))
      .then(() => {
        if (isCurrent()) setLoading(false);
      });
  }, []);

  useEffect(() => {
    reload();
    return () => {
      generation.current++;
    };
  }, [reload]);

  return { loading, reload };
}
