import { fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { skipMotionAnimations } from "../../test/frame";
import { MarketRegimePage, readIndicator, validateRegime } from "./MarketRegimePage";
import { renderTool, settle } from "./testKit";

skipMotionAnimations();
beforeEach(() => {
  vi.useFakeTimers();
});

const ENDPOINT = "/api/ai/market-regime";

describe("MarketRegimePage", () => {
  it.each([
    [null, { index: "Market/Index selection is required" }],
    ["Dow Jones", {}],
  ] as const)("validates the index %j", (index, expected) => expect(validateRegime(index)).toEqual(expected));

  it.each([
    ["VIX", { name: "VIX", status: "Active" }],
    [{ name: "Breadth" }, { name: "Breadth", status: "Neutral" }],
    [{ status: "Bearish" }, { name: "Unknown", status: "Bearish" }],
    [null, { name: "Unknown", status: "Neutral" }],
  ])("reads the indicator %j", (entry, expected) => expect(readIndicator(entry)).toEqual(expected));

  it("needs an index, resets to 3M, and shows the regime with its indicators", async () => {
    const { fake } = renderTool(<MarketRegimePage />, {
      path: "/ai/regime",
      routes: {
        [ENDPOINT]: {
          json: {
            success: true,
            cached: true,
            generatedAt: "2025-06-02T15:30:00Z",
            data: {
              regime: "Bull Trend",
              confidence: 72,
              indicators: ["VIX", { name: "50/200 MA", status: "Bullish" }, { name: "Breadth" }],
              historicalComparison: "Like mid-2017.",
              positioning: "Stay long, trim laggards.",
            },
          },
        },
      },
    });
    const detect = screen.getByRole("button", { name: "Detect Regime" });
    expect(detect).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "1Y" }));
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(screen.getByRole("button", { name: "3M" })).toHaveAttribute("aria-pressed", "true");

    fireEvent.click(screen.getByRole("button", { name: "S&P 500" }));
    fireEvent.click(detect);
    await settle();
    expect(fake.requestsTo(ENDPOINT)[0].body).toEqual({ timeframe: "3M", marketIndex: "S&P 500" });
    expect(document.querySelector('[data-stat="Identified Regime"]')).toHaveTextContent("Bull Trend");
    expect(document.querySelector('[data-stat="Confidence Level"]')).toHaveTextContent("72%");
    const rows = document.querySelectorAll("[data-indicator]");
    expect([...rows].map((r) => r.textContent)).toEqual(["VIXActive", "50/200 MABullish", "BreadthNeutral"]);
    expect(within(screen.getByRole("region", { name: "Historical Comparison" })).getByText("Like mid-2017.")).toBeInTheDocument();
    expect(within(screen.getByRole("region", { name: "Recommended Positioning" })).getByText("Stay long, trim laggards.")).toBeInTheDocument();
    expect(screen.getByText("For educational purposes only. Not financial advice.")).toBeInTheDocument();
  });
});
