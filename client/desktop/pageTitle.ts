// The title bar's page title for a route path. The first matching row wins; other paths have none.

const EXACT_TITLES: Readonly<Record<string, string>> = {
  "/dashboard": "Dashboard",
  "/terminal": "Alpha Terminal",
  "/stocks": "Market View",
  "/whales": "Whale Watch",
  "/explore": "Market Hub",
  "/ai": "Neural Bots",
  "/portfolio": "Portfolio Management",
  "/settings": "System Settings",
  "/workspace": "Computational Workspace",
};

/** The AI tools by their path segment below "/ai/". */
export const AI_TOOL_NAMES: Readonly<Record<string, string>> = {
  predictor: "Stock Prediction",
  predict: "Stock Prediction",
  portfolio: "Portfolio Optimization",
  risk: "Risk Assessment",
  patterns: "Pattern Recognition",
  "news-impact": "News Impact Analysis",
  regime: "Market Regime",
  options: "Options Strategy",
  "sector-rotation": "Sector Rotation",
};

/** The third segment of a path ("/stocks/aapl" -> "aapl"), as written. */
function thirdSegment(path: string): string {
  return path.split("/")[2] ?? "";
}

export function pageTitleFor(path: string): string | null {
  // Own properties only: a path such as "/constructor" must not find an inherited member.
  if (Object.hasOwn(EXACT_TITLES, path)) return EXACT_TITLES[path];
  if (path.startsWith("/stocks/")) return `Market View > ${thirdSegment(path)}`;
  if (path.startsWith("/ai/")) {
    const segment = thirdSegment(path);
    return `Neural Bots > ${Object.hasOwn(AI_TOOL_NAMES, segment) ? AI_TOOL_NAMES[segment] : segment}`;
  }
  return null;
}
