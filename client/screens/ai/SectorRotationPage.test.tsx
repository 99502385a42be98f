import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { skipMotionAnimations } from "../../test/frame";
import { SectorRotationPage } from "./SectorRotationPage";
import { renderTool, settle } from "./testKit";

skipMotionAnimations();
beforeEach(() => {
  vi.useFakeTimers();
});

describe("SectorRotationPage", () => {
  it("shows leaders in green, laggards in red and the win rate to one decimal", async () => {
    renderTool(<SectorRotationPage />, {
      path: "/ai/sector-rotation",
      routes: {
        "/api/ai/sector-rotation": {
          json: {
            success: true,
            data: {
              topSectors: ["Technology", "Communication Services"],
              laggingSectors: ["Utilities"],
              historicalWinRate: 64.27,
              rationale: "Relative strength leads in growth sectors.",
            },
          },
        },
      },
    });
    expect(screen.getByRole("button", { name: "Mid Cycle" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Blend" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "Analyze Sectors" }));
    await settle();
    const chips = (tone: string) => [...document.querySelectorAll(`[data-sector-chip="${tone}"]`)].map((c) => c.textContent);
    expect(chips("rise")).toEqual(["Technology", "Communication Services"]);
    expect(chips("fall")).toEqual(["Utilities"]);
    expect(document.querySelector("[data-win-rate]")).toHaveTextContent("64.3%");
    expect(screen.getByText("Accuracy of sector calls in similar past cycles")).toBeInTheDocument();
    expect(screen.getByText("Relative strength leads in growth sectors.")).toBeInTheDocument();
    // No "Verified Analysis" line without a time of making.
    expect(screen.queryByText(/Verified Analysis/)).toBeNull();
  });

  it("shows the spinner in place of the form while the request runs", async () => {
    renderTool(<SectorRotationPage />, { path: "/ai/sector-rotation", routes: { "/api/ai/sector-rotation": () => new Promise(() => undefined) } });
    fireEvent.click(screen.getByRole("button", { name: "Analyze Sectors" }));
    await settle();
    expect(screen.getByText("Analyzing...")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Recession" })).toBeNull();
  });
});
