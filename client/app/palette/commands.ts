// The command palette's entries: the fixed commands and those built from what the user typed. Each
// command says what it does as data (`effect`); the palette carries it out. No React here.
import { CURRENCIES, type CurrencyCode } from "../../services/money";
import { SESSION_KEYS, type SessionKey } from "../../services/storage";
import type { Theme } from "../theme";

export type CommandSection = "Navigation" | "Actions" | "System";

/** What running a command does. */
export type CommandEffect =
  | { kind: "navigate"; to: string; state?: Record<string, string> }
  /** Sets a session-storage flag to "1" for the page at `to`, then goes there. */
  | { kind: "hand-off"; flag: SessionKey; to: string }
  | { kind: "clear-market-cache" }
  | { kind: "toggle-sidebar" }
  | { kind: "open-help" }
  | { kind: "toggle-theme" }
  | { kind: "set-currency"; currency: CurrencyCode };

export interface Command {
  id: string;
  label: string;
  section: CommandSection;
  effect: CommandEffect;
}

/** The order in which the cycling command steps through the display currencies. */
export const CURRENCY_SEQUENCE: readonly CurrencyCode[] = CURRENCIES;

export function nextCurrency(current: CurrencyCode): CurrencyCode {
  const at = CURRENCY_SEQUENCE.indexOf(current);
  return CURRENCY_SEQUENCE[(at + 1) % CURRENCY_SEQUENCE.length];
}

const go = (id: string, label: string, to: string): Command => ({ id, label, section: "Navigation", effect: { kind: "navigate", to } });

const NAVIGATION: readonly Command[] = [
  go("nav-dashboard", "Go to Dashboard", "/dashboard"),
  go("nav-terminal", "Go to Alpha Terminal", "/terminal"),
  go("nav-stocks", "Go to Stocks", "/stocks"),
  go("nav-whales", "Go to Whale Watch", "/whales"),
  go("nav-signals", "Go to Market Hub", "/explore"),
  go("nav-portfolio", "Go to Portfolio", "/portfolio"),
  go("nav-settings", "Go to Settings", "/settings"),
  go("nav-ai-predictor", "Go to Stock Predictor", "/ai/predictor"),
  go("nav-ai-portfolio", "Go to Portfolio Optimization", "/ai/portfolio"),
  go("nav-ai-risk", "Go to Risk Assessment", "/ai/risk"),
  go("nav-ai-patterns", "Go to Pattern Recognition", "/ai/patterns"),
  go("nav-ai-news", "Go to News Impact Analysis", "/ai/news-impact"),
  go("nav-ai-regime", "Go to Market Regime Detection", "/ai/regime"),
  go("nav-ai-options", "Go to Options Strategy Builder", "/ai/options"),
  go("nav-ai-sector", "Go to Sector Rotation Analysis", "/ai/sector-rotation"),
];

const ACTIONS: readonly Command[] = [
  { id: "action-post-signal", label: "Post Signal", section: "Actions", effect: { kind: "hand-off", flag: SESSION_KEYS.openPostSignal, to: "/explore" } },
  { id: "action-add-holding", label: "Add Holding", section: "Actions", effect: { kind: "hand-off", flag: SESSION_KEYS.openAddHolding, to: "/portfolio" } },
  { id: "action-clear-cache", label: "Clear Market Cache", section: "Actions", effect: { kind: "clear-market-cache" } },
];

const SWITCHES: readonly [CurrencyCode, string][] = [
  ["USD", "u"],
  ["INR", "i"],
  ["EUR", "e"],
  ["JPY", "j"],
];

/** The fixed commands; two labels follow the current theme and display currency. */
export function staticCommands(theme: Theme, currency: CurrencyCode): Command[] {
  return [
    ...NAVIGATION,
    ...ACTIONS,
    { id: "system-toggle-sidebar", label: "Toggle Sidebar (Ctrl + B)", section: "System", effect: { kind: "toggle-sidebar" } },
    { id: "system-support", label: "Help & Support", section: "System", effect: { kind: "open-help" } },
    {
      id: "system-toggle-theme",
      label: `Toggle Theme (${theme === "light" ? "Dark" : "Light"})`,
      section: "System",
      effect: { kind: "toggle-theme" },
    },
    {
      id: "system-switch-currency-cycle",
      label: `Switch Currency (→ ${nextCurrency(currency)})`,
      section: "System",
      effect: { kind: "set-currency", currency: nextCurrency(currency) },
    },
    ...SWITCHES.map(([code, key]): Command => ({
      id: `system-switch-${code.toLowerCase()}`,
      label: `Switch to ${code} (sw ${key})`,
      section: "System",
      effect: { kind: "set-currency", currency: code },
    })),
  ];
}

/** The five actions for a stock whose symbol is `x` (upper case). */
function stockCommands(x: string): Command[] {
  const action = (id: string, label: string, effect: CommandEffect): Command => ({ id: `${id}${x}`, label, section: "Actions", effect });
  return [
    action("ctx-analyze-", `Analyze ${x} (Details)`, { kind: "navigate", to: `/stocks/${x}` }),
    action("ctx-predict-", `Predict ${x} (AI Forecast)`, { kind: "navigate", to: "/ai/predict", state: { symbol: x } }),
    action("ctx-workspace-", `Model ${x} in Workspace`, { kind: "navigate", to: "/workspace", state: { symbol: x, intent: "model" } }),
    action("ctx-news-", `News Impact for ${x}`, { kind: "navigate", to: "/ai/news-impact", state: { symbol: x } }),
    action("ctx-risk-", `Risk Profile: ${x}`, { kind: "navigate", to: "/ai/risk", state: { symbol: x } }),
  ];
}

/** One to five characters, a letter first, then letters and digits only: it may be a ticker. */
const TICKER_LIKE = /^[A-Za-z][A-Za-z0-9]{0,4}$/;
/** "predict" or "forecast", white space, then the symbol's letters and digits. */
const PREDICT_QUERY = /^(?:predict|forecast)\s+([A-Za-z0-9]+)/i;

/**
 * The entries for `query`: every fixed command whose label contains the trimmed query (any case);
 * before them the stock actions when the query may be a ticker; before everything a direct forecast
 * when the query reads "predict" or "forecast" and a symbol.
 */
export function commandsFor(query: string, all: readonly Command[]): Command[] {
  const text = query.trim();
  if (text === "") return [...all];
  const lower = text.toLowerCase();
  const entries = all.filter((command) => command.label.toLowerCase().includes(lower));
  if (TICKER_LIKE.test(text)) entries.unshift(...stockCommands(text.toUpperCase()));
  const predict = PREDICT_QUERY.exec(text);
  if (predict) {
    const y = predict[1].slice(0, 5).toUpperCase();
    entries.unshift({
      id: `dynamic-predict-${y}`,
      label: `Predict price for ${y}`,
      section: "Actions",
      effect: { kind: "navigate", to: "/ai/predict", state: { symbol: y } },
    });
  }
  return entries;
}
