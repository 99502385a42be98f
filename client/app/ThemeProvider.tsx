import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { applyTheme, isTheme, readStoredTheme, toggledTheme, type Theme } from "./theme";

export interface ThemeState {
  theme: Theme;
  toggleTheme: () => void;
  setTheme: (theme: Theme) => void;
}

export const ThemeContext = createContext<ThemeState | null>(null);

/** Holds the colour theme, keeps it on the document's root element and in local storage. */
export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<Theme>(readStoredTheme);

  // Before paint, so the first frame already has the stored theme's colours.
  useLayoutEffect(() => applyTheme(theme), [theme]);

  const toggleTheme = useCallback(() => setThemeState(toggledTheme), []);
  const setTheme = useCallback((next: Theme) => {
    if (isTheme(next)) setThemeState(next);
  }, []);

  const value = useMemo(() => ({ theme, toggleTheme, setTheme }), [theme, toggleTheme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeState {
  const state = useContext(ThemeContext);
  if (!state) throw new Error("useTheme must be used within ThemeProvider");
  return state;
}
