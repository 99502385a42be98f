import { describe, expect, it } from "vitest";
import { pageTitleFor, pageTitlePartsFor } from "./pageTitle";

describe("title bar page titles", () => {
  it.each([
    ["/dashboard", "Dashboard"],
    ["/terminal", "Alpha Terminal"],
    ["/stocks", "Market View"],
    ["/stocks/AAPL", "Market View > AAPL"],
    ["/stocks/brk.b", "Market View > brk.b"],
    ["/stocks/", "Market View > "],
    ["/whales", "Whale Watch"],
    ["/explore", "Market Hub"],
    ["/ai", "Neural Bots"],
    ["/ai/predictor", "Neural Bots > Stock Prediction"],
    ["/ai/predict", "Neural Bots > Stock Prediction"],
    ["/ai/portfolio", "Neural Bots > Portfolio Optimization"],
    ["/ai/risk", "Neural Bots > Risk Assessment"],
    ["/ai/patterns", "Neural Bots > Pattern Recognition"],
    ["/ai/news-impact", "Neural Bots > News Impact Analysis"],
    ["/ai/regime", "Neural Bots > Market Regime"],
    ["/ai/options", "Neural Bots > Options Strategy"],
    ["/ai/sector-rotation", "Neural Bots > Sector Rotation"],
    ["/ai/quantum-oracle", "Neural Bots > quantum-oracle"],
    ["/ai/constructor", "Neural Bots > constructor"],
    ["/portfolio", "Portfolio Management"],
    ["/settings", "System Settings"],
    ["/workspace", "Computational Workspace"],
  ])("%s reads %j", (path, title) => {
    expect(pageTitleFor(path)).toBe(title);
  });

  it.each(["/", "/dashboard/", "/Dashboard", "/stocksx", "/aix", "/constructor", "/toString", "/unknown"])("%s has no title", (path) => {
    expect(pageTitleFor(path)).toBeNull();
  });

  // The bar draws its own words in capitals; what the path wrote is shown in the case it was written.
  it.each([
    ["/stocks/aapl", "aapl"],
    ["/stocks/BRK.B", "BRK.B"],
    ["/ai/quantum-oracle", "quantum-oracle"],
    ["/ai/risk", null],
    ["/stocks", null],
    ["/dashboard", null],
  ])("%s keeps %j as written", (path, asWritten) => {
    const title = pageTitlePartsFor(path)!;
    expect(title.asWritten).toBe(asWritten);
    if (asWritten !== null) expect(title.text.endsWith(asWritten)).toBe(true);
  });
});
