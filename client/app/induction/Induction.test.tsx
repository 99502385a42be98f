import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { Route, Routes, useLocation } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_DOCS_URL, DEFAULT_SUPPORT_EMAIL } from "../../services/config";
import { installFakeBackend } from "../../test/fakeBackend";
import { LockSwitch, renderInFrame, skipMotionAnimations } from "../../test/frame";
import { INDUCTION_REPLAY_DELAY_MS, SettingsPage } from "../settings/SettingsPage";
import { Sidebar } from "../Sidebar";
import { InductionProvider, inductionReducer, useInduction, type InductionTour } from "./InductionProvider";
import { InductionSystem } from "./InductionSystem";
import { INDUCTION_STEPS, WELCOME_DELAY_MS } from "./steps";

const STATUS_KEY = "orvantide:induction_status";

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

/** The frame's pieces the tour touches: the sidebar with its help menu, a few pages and the overlay. */
function renderTour({ path = "/stocks", status }: { path?: string; status?: string } = {}) {
  if (status !== undefined) localStorage.setItem(STATUS_KEY, status);
  installFakeBackend();
  return renderInFrame(
    <InductionProvider>
      <Sidebar />
      <main>
        <Routes>
          <Route path="/dashboard" element={<div id="induction-dashboard">Dashboard page</div>} />
          <Route path="/settings" element={<SettingsPage />} />
          <Route path="*" element={null} />
        </Routes>
      </main>
      <Where />
      <InductionSystem />
    </InductionProvider>,
    { path },
  );
}

const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const press = (element: HTMLElement) => act(async () => void fireEvent.click(element));
const where = () => screen.getByTestId("where").textContent;
const welcome = () => screen.queryByRole("dialog", { name: "Welcome to Orvantide" });
const card = () => document.querySelector<HTMLElement>("[data-induction-card]");
const cardButton = (name: string) => within(card()!).getByRole("button", { name });
const supportButton = () => screen.getByRole("button", { name: "Support" });
const helpMenu = () => screen.queryByRole("menu", { name: "Help & Support" });

skipMotionAnimations();

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

describe("the welcome at start", () => {
  it.each([
    ["nothing stored", undefined, true],
    ["the tour completed", "complete", false],
    ["an unknown stored value", "completed", true],
    ["an empty stored value", "", true],
  ])("with %s the welcome shows 1.5 s after the frame appears: %s", async (_name, status, greeted) => {
    renderTour({ status });
    await advance(WELCOME_DELAY_MS - 1);
    expect(welcome()).toBeNull();
    await advance(1);
    expect(welcome() !== null).toBe(greeted);
    await advance(60_000);
    expect(welcome() !== null).toBe(greeted);
  });

  it("shows the logo, the headline and the two choices; Enter Workspace stores the status and stays on the page", async () => {
    renderTour({ path: "/stocks" });
    await advance(WELCOME_DELAY_MS);
    const dialog = welcome()!;
    expect(within(dialog).getByAltText("Orvantide Logo")).toHaveAttribute("src", "/logo-dark.png");
    expect(within(dialog).getByText("Your institutional trading protocol, engineered for high-signal intelligence and speed.")).toBeInTheDocument();
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Start Induction" }));

    await press(within(dialog).getByRole("button", { name: "Enter Workspace" }));
    await advance(0);
    expect(welcome()).toBeNull();
    expect(localStorage.getItem(STATUS_KEY)).toBe("complete");
    expect(where()).toBe("/stocks");
  });
});

describe("the guided tour", () => {
  it("walks the dashboard, workspace, AI tools and news impact, goes back, and stores the status on Complete", async () => {
    renderTour({ path: "/stocks" });
    await advance(WELCOME_DELAY_MS);
    await press(within(welcome()!).getByRole("button", { name: "Start Induction" }));
    await advance(0);
    expect(welcome()).toBeNull();
    expect(where()).toBe("/dashboard");
    expect(within(card()!).getByRole("heading", { name: "Intelligence Hub" })).toBeInTheDocument();
    expect(within(card()!).queryByRole("button", { name: "Back" })).toBeNull();
    expect(card()!.querySelectorAll("[data-step-dot]")).toHaveLength(5);
    expect(card()!.querySelector('[data-step-dot="current"]')).toBe(card()!.querySelectorAll("[data-step-dot]")[0]);

    const visited: [string | null, string | null | undefined][] = [];
    for (let i = 1; i < INDUCTION_STEPS.length; i++) {
      await press(cardButton("Continue"));
      await advance(0);
      visited.push([where(), within(card()!).getByRole("heading").textContent]);
    }
    expect(visited).toEqual([
      ["/workspace", "Computational Layer"],
      ["/ai", "Neural protocols"],
      ["/ai/news-impact", "Global Sentiment Correlation"],
      ["/ai/news-impact", "Protocol Support"],
    ]);
    // The pages of the middle steps carry no element for the step here; the card works all the same.
    expect(cardButton("Complete")).toBeInTheDocument();
    expect(localStorage.getItem(STATUS_KEY)).toBeNull();

    await press(cardButton("Complete"));
    await advance(0);
    expect(card()).toBeNull();
    expect(localStorage.getItem(STATUS_KEY)).toBe("complete");
    expect(where()).toBe("/ai/news-impact");
  });

  it("Back from the second step returns to the dashboard; the rest of the window stays usable", async () => {
    renderTour({ path: "/stocks" });
    await advance(WELCOME_DELAY_MS);
    await press(within(welcome()!).getByRole("button", { name: "Start Induction" }));
    await press(cardButton("Continue"));
    await advance(0);
    expect(where()).toBe("/workspace");
    await press(cardButton("Back"));
    await advance(0);
    expect(where()).toBe("/dashboard");
    expect(within(card()!).getByRole("heading", { name: "Intelligence Hub" })).toBeInTheDocument();

    // No layer covers the page: the card is the only piece of the tour on screen.
    expect(document.querySelector("[data-induction-welcome]")).toBeNull();
    await press(within(screen.getByRole("complementary", { name: "Sidebar" })).getByRole("link", { name: "Whale Watch" }));
    expect(where()).toBe("/whales");
    expect(card()).not.toBeNull();
  });

  it.each<[string, InductionTour, Parameters<typeof inductionReducer>[1], Partial<InductionTour>]>([
    ["Back on the first step stays there", { state: "tour", currentStep: 0, isOpen: true }, "prev", { currentStep: 0 }],
    ["Continue on the last step stays there", { state: "tour", currentStep: 4, isOpen: true }, "next", { currentStep: 4 }],
    ["a late greeting after a replay changes nothing", { state: "tour", currentStep: 2, isOpen: true }, "greet", { state: "tour", currentStep: 2 }],
    ["a replay starts from the welcome and the first step", { state: "complete", currentStep: 3, isOpen: false }, "replay", { state: "welcome", currentStep: 0, isOpen: true }],
  ])("%s", (_name, tour, action, expected) => {
    expect(inductionReducer(tour, action)).toMatchObject(expected);
  });

  it("useInduction outside its provider says so", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Reader() {
      useInduction();
      return null;
    }
    expect(() => render(<Reader />)).toThrow("useInduction must be used within InductionProvider");
  });
});

describe("replaying the tour", () => {
  it("the help menu opens from Support, closes on Support and on a press outside, and replays the tour", async () => {
    renderTour({ status: "complete" });
    await advance(WELCOME_DELAY_MS);

    await press(supportButton());
    const menu = helpMenu()!;
    expect(supportButton()).toHaveAttribute("aria-expanded", "true");
    expect(within(menu).getByRole("menuitem", { name: "Documentation" })).toHaveAttribute("href", DEFAULT_DOCS_URL);
    expect(within(menu).getByRole("menuitem", { name: "Documentation" })).toHaveAttribute("target", "_blank");
    expect(within(menu).getByRole("menuitem", { name: "Contact Support" })).toHaveAttribute("href", `mailto:${DEFAULT_SUPPORT_EMAIL}`);

    // A press on Support itself is not "outside": its click toggles the menu shut.
    fireEvent.mouseDown(supportButton());
    expect(helpMenu()).not.toBeNull();
    await press(supportButton());
    expect(helpMenu()).toBeNull();

    await press(supportButton());
    fireEvent.mouseDown(screen.getByTestId("where"));
    await advance(0);
    expect(helpMenu()).toBeNull();

    await press(supportButton());
    await press(within(helpMenu()!).getByRole("menuitem", { name: "Replay Induction" }));
    await advance(0);
    expect(helpMenu()).toBeNull();
    expect(welcome()).not.toBeNull();
    await press(within(welcome()!).getByRole("button", { name: "Start Induction" }));
    await advance(0);
    expect(within(card()!).getByRole("heading", { name: "Intelligence Hub" })).toBeInTheDocument();
  });

  it("Settings' Start Induction shows the dashboard and then the welcome, though the tour was completed", async () => {
    renderTour({ path: "/settings", status: "complete" });
    await advance(WELCOME_DELAY_MS);
    await press(screen.getByRole("button", { name: "Start Induction" }));
    expect(where()).toBe("/dashboard");
    expect(welcome()).toBeNull();
    await advance(INDUCTION_REPLAY_DELAY_MS);
    expect(welcome()).not.toBeNull();
    expect(where()).toBe("/dashboard");
  });

  it("while an AI generation runs, neither the Support button nor the tour's steps lead away", async () => {
    installFakeBackend();
    renderInFrame(
      <InductionProvider>
        <LockSwitch />
        <Sidebar />
        <Where />
        <InductionSystem />
      </InductionProvider>,
      { path: "/stocks" },
    );
    await press(supportButton());
    expect(helpMenu()).not.toBeNull();
    await press(within(helpMenu()!).getByRole("menuitem", { name: "Replay Induction" }));
    await press(within(welcome()!).getByRole("button", { name: "Start Induction" }));
    await press(cardButton("Continue"));
    await advance(0);
    expect(where()).toBe("/workspace");

    await press(screen.getByLabelText("lock"));
    expect(supportButton()).toBeDisabled();
    expect(cardButton("Back")).toBeDisabled();
    expect(cardButton("Continue")).toBeDisabled();
    await press(screen.getByLabelText("lock"));
    await press(cardButton("Continue"));
    await advance(0);
    expect(where()).toBe("/ai");
  });
});
