// Theme names and the switch on the document's root element. No React here.
import { LOCAL_KEYS, localStore } from "../services/storage";

export const THEMES = ["light", "dark"] as const;
export type Theme = (typeof THEMES)[number];
export const DEFAULT_THEME: Theme = "light";

/** Put on the root element while the theme changes, so every colour switches at once. */
export const NO_TRANSITIONS_CLASS = "no-transitions";

/** The logo picture drawn on each theme's background. */
export const THEME_LOGOS: Record<Theme, string> = {
  light: "/logo-dark.png",
  dark: "/logo.png",
};

export function isTheme(value: unknown): value is Theme {
  return value === "light" || value === "dark";
}

/** "light" becomes "dark"; anything else becomes "light". */
export function toggledTheme(theme: unknown): Theme {
  return theme === "light" ? "dark" : "light";
}

export function readStoredTheme(): Theme {
  const stored = localStore.read(LOCAL_KEYS.theme);
  return isTheme(stored) ? stored : DEFAULT_THEME;
}

/**
 * Switches the root element to `theme` with transitions off, stores the choice, and turns
 * transitions back on two animation frames later. Returns the cancel of that pending step, so a
 * newer change can take it over.
 */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): () => void {
  root.classList.add(NO_TRANSITIONS_CLASS);
  root.classList.remove(...THEMES);
  root.classList.add(theme);
  root.style.colorScheme = theme;
  localStore.write(LOCAL_KEYS.theme, theme);

  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => root.classList.remove(NO_TRANSITIONS_CLASS));
  });
  return () => cancelAnimationFrame(frame);
}
