import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { skipMotionAnimations } from "../../test/frame";
import { PatternRecognitionPage, readDetectedPattern, togglePattern, validatePatterns } from "./PatternRecognitionPage";
import { renderTool, settle } from "./testKit";

skipMotionAnimations();
beforeEach(() => {
  vi.useFakeTimers();
});

const ENDPOINT = "/api/ai/pattern-recognition";

describe("PatternRecognitionPage form", () => {
  it.each([
    ["", [], { symbol: "Symbol is required", patterns: "Select at least one pattern" }],
    [" ", ["Bull Flag"], { symbol: "Symbol is required" }],
    ["AAPL", [], { patterns: "Select at least one pattern" }],
    ["AAPL", ["Bull Flag"], {}],
  ])("validates %j with %j", (symbol, selected, expected) => expect(validatePatterns(symbol, selected)).toEqual(expected));

  it("toggles patterns in the order of selection", () => {
    let selected: string[] = [];
    for (const p of ["Bull Flag", "Double Top", "Bull Flag", "Cup & Handle"]) selected = togglePattern(selected, p);
    expect(selected).toEqual(["Double Top", "Cup & Handle"]);
  });

  it("enables the scan only with a symbol and a pattern, and Reset restores everything", () => {
    renderTool(<PatternRecognitionPage />, { path: "/ai/patterns" });
    const scan = screen.getByRole("button", { name: "Scan Patterns" });
    fireEvent.change(screen.getByLabelText("Symbol"), { target: { value: "tsla" } });
    expect(scan).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Cup & Handle" }));
    expect(scan).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "1M" }));
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(screen.getByLabelText("Symbol")).toHaveValue("");
    expect(screen.getByRole("button", { name: "1D" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Cup & Handle" })).toHaveAttribute("aria-pressed", "false");
  });
});

describe("PatternRecognitionPage result", () => {
  it.each([
    ["Cup & Handle", { name: "Cup & Handle", direction: "Bullish", confidence: 75 }],
    [{ name: "Bear Flag", direction: "Bearish" }, { name: "Bear Flag", direction: "Bearish", confidence: 0 }],
    [{ confidence: 61 }, { name: "Unknown Pattern", direction: "Neutral", confidence: 61 }],
  ])("reads the pattern %j", (entry, expected) => expect(readDetectedPattern(entry)).toEqual(expected));

  it("colours the action and the dots, prices the levels in dollars whatever the display currency", async () => {
    renderTool(<PatternRecognitionPage />, {
      path: "/ai/patterns",
      currency: "INR",
      routes: {
        [ENDPOINT]: {
          json: {
            success: true,
            data: {
              suggestedAction: "Bearish",
              supportLevel: 182.456,
              resistanceLevel: 199,
              detectedPatterns: ["Cup & Handle", { name: "Double Top", direction: "Bearish", confidence: 68.5 }, { name: "Wedge" }],
              interpretation: "Sellers defend 199.",
            },
          },
        },
      },
    });
    fireEvent.change(screen.getByLabelText("Symbol"), { target: { value: "aapl" } });
    fireEvent.click(screen.getByRole("button", { name: "Double Top" }));
    fireEvent.click(screen.getByRole("button", { name: "Scan Patterns" }));
    await settle();
    expect(document.querySelector('[data-stat="Suggested Action"] p:last-child')).toHaveClass("text-fall");
    expect(document.querySelector('[data-stat="Support Level"]')).toHaveTextContent("$182.46");
    expect(document.querySelector('[data-stat="Resistance Level"]')).toHaveTextContent("$199.00");
    const rows = [...document.querySelectorAll("[data-pattern-row]")];
    expect(rows.map((r) => r.textContent)).toEqual(["Cup & HandleBullish75%", "Double TopBearish68.5%", "WedgeNeutral0%"]);
    expect(rows.map((r) => r.querySelector("[data-dot]")!.getAttribute("data-dot"))).toEqual(["rise", "fall", "plain"]);
    expect(screen.getByText("Sellers defend 199.")).toBeInTheDocument();
  });

  it("says when nothing was found", async () => {
    renderTool(<PatternRecognitionPage />, {
      path: "/ai/patterns",
      routes: { [ENDPOINT]: { json: { success: true, data: { suggestedAction: "Hold", detectedPatterns: [] } } } },
    });
    fireEvent.change(screen.getByLabelText("Symbol"), { target: { value: "aapl" } });
    fireEvent.click(screen.getByRole("button", { name: "Bull Flag" }));
    fireEvent.click(screen.getByRole("button", { name: "Scan Patterns" }));
    await settle();
    expect(screen.getByText("No patterns detected")).toBeInTheDocument();
    expect(document.querySelector('[data-stat="Suggested Action"] p:last-child')).not.toHaveClass("text-rise", "text-fall");
  });
});
