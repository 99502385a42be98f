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

export interface PageTitle {
  /** The whole title ("Market View > aapl"). */
  text: string;
  /**
   * The end of the title that is the path's own segment, shown exactly as written (a stock symbol,
   * an AI path the tool table does not name); null when every word of the title is the bar's own.
   */
  asWritten: string | null;
}

export function pageTitlePartsFor(path: string): PageTitle | null {
  // Own properties only: a path such as "/constructor" must not find an inherited member.
  if (Object.hasOwn(EXACT_TITLES, path)) return { text: EXACT_TITLES[path], asWritten: null };
  if (path.startsWith("/stocks/")) {
    const segment = thirdSegment(path);
    return { text: `Market View > ${segment}`, asWritten: segment };
  }
  if (path.startsWith("/ai/")) {
    const segment = thirdSegment(path);
    if (Object.hasOwn(AI_TOOL_NAMES, segment)) return { text: `Neural Bots > ${AI_TOOL_NAMES[segment]}`, asWritten: null };
    return { text: `Neural Bots > ${segment}`, asWritten: segment };
  }
  return null;
}

export function pageTitleFor(path: string): string | null {
  return pageTitlePartsFor(path)?.text ?? null;
}
