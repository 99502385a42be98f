import { fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AppAuth } from "./auth/AuthProvider";
import { installFakeBackend } from "../test/fakeBackend";
import { LockSwitch, SIGNED_IN, SIGNED_OUT, renderInFrame, tooltipOf } from "../test/frame";
import { settingsShowsUpdateDot, Sidebar, type UpdateStatus } from "./Sidebar";

const LABELS = ["Dashboard", "Alpha Terminal", "Workspace", "Stocks", "Whale Watch", "Market Hub", "Neural Bots", "Portfolio"];
const PATHS = ["/dashboard", "/terminal", "/workspace", "/stocks", "/whales", "/explore", "/ai", "/portfolio"];

function renderSidebar({ path = "/dashboard", auth = SIGNED_IN, updateStatus }: { path?: string; auth?: AppAuth; updateStatus?: UpdateStatus } = {}) {
  installFakeBackend();
  return renderInFrame(
    <>
      <LockSwitch />
      <Sidebar updateStatus={updateStatus} />
    </>,
    { path, auth },
  );
}

const sidebar = () => screen.getByRole("complementary", { name: "Sidebar" });
const entry = (label: string) => within(sidebar()).getByRole("link", { name: label });

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("sidebar entries", () => {
  it("lists the entries in order, then Support and Settings in the footer (sign-out lives on the Settings page)", () => {
    renderSidebar();
    const nav = within(sidebar()).getByRole("navigation", { name: "Main" });
    const links = within(nav).getAllByRole("link");
    expect(links.map((l) => l.getAttribute("aria-label"))).toEqual(LABELS);
    expect(links.map((l) => l.getAttribute("href"))).toEqual(PATHS);
    expect(entry("Settings")).toHaveAttribute("href", "/settings");
    const support = within(sidebar()).getByRole("button", { name: "Support" });
    expect(support).toHaveAttribute("id", "support-menu-trigger");
    expect(tooltipOf(support)).toBe("Help & Support");
    expect(within(sidebar()).queryByRole("button", { name: "Sign out" })).toBeNull();
  });

  it.each([
    ["/dashboard", "Dashboard"],
    ["/ai", "Neural Bots"],
    ["/ai/risk", "Neural Bots"],
    ["/stocks/AAPL", "Stocks"],
    ["/settings", "Settings"],
    ["/aix", null],
    ["/nowhere", null],
  ])("on %s the current entry is %s", (path, label) => {
    renderSidebar({ path });
    const filled = sidebar().querySelectorAll("[data-current-fill]");
    expect(filled.length).toBe(label ? 1 : 0);
    if (label) {
      expect(filled[0].closest("a")).toBe(entry(label));
      expect(entry(label)).toHaveAttribute("aria-current", "page");
    }
  });

  it("moves the fill when the route changes", () => {
    renderSidebar({ path: "/dashboard" });
    fireEvent.click(entry("Whale Watch"));
    expect(sidebar().querySelector("[data-current-fill]")!.closest("a")).toBe(entry("Whale Watch"));
  });
});

describe("locked and signed out", () => {
  it("locks every entry while an AI generation runs, with the lock tooltip, and drops the keyboard focus", () => {
    renderSidebar();
    entry("Stocks").focus();
    expect(document.activeElement).toBe(entry("Stocks"));

    fireEvent.click(screen.getByLabelText("lock"));
    expect(within(sidebar()).queryAllByRole("link", { name: /./ }).filter((l) => l.tagName === "A")).toEqual([]);
    expect(document.activeElement).not.toBe(within(sidebar()).getByRole("link", { name: "Stocks" }));
    expect(document.activeElement === document.body || document.activeElement === null).toBe(true);
    for (const label of [...LABELS, "Settings"]) {
      const locked = within(sidebar()).getByRole("link", { name: label });
      expect(locked).toHaveAttribute("aria-disabled", "true");
      expect(locked).toHaveClass("opacity-50");
      expect(locked.querySelector(".lucide-lock")).not.toBeNull();
      expect(tooltipOf(locked)).toBe("Navigation locked during AI generation");
    }
    expect(within(sidebar()).getByRole("button", { name: "Support" })).toBeDisabled();

    fireEvent.click(screen.getByLabelText("lock"));
    expect(entry("Stocks").tagName).toBe("A");
  });

  it("clicking a locked entry goes nowhere", () => {
    renderSidebar({ path: "/ai/risk" });
    fireEvent.click(screen.getByLabelText("lock"));
    fireEvent.click(within(sidebar()).getByRole("link", { name: "Dashboard" }));
    expect(sidebar().querySelector("[data-current-fill]")!.closest("[aria-label]")).toHaveAttribute("aria-label", "Neural Bots");
  });

  it("dims every entry and makes it inert once the session is known to be signed out", () => {
    renderSidebar({ auth: SIGNED_OUT });
    for (const label of [...LABELS, "Settings"]) {
      const dimmed = within(sidebar()).getByRole("link", { name: label });
      expect(dimmed.tagName).toBe("SPAN");
      expect(dimmed).toHaveAttribute("aria-disabled", "true");
    }
  });

  it("keeps the entries usable while the session is still loading", () => {
    renderSidebar({ auth: { ...SIGNED_OUT, isLoaded: false } });
    expect(entry("Dashboard").tagName).toBe("A");
  });
});

describe("collapsed sidebar", () => {
  it("hides the labels, shows each on hover and stores the choice", () => {
    renderSidebar();
    const toggle = within(sidebar()).getByRole("button", { name: "Collapse Sidebar" });
    expect(tooltipOf(toggle)).toBe("Collapse Sidebar");
    expect(tooltipOf(entry("Market Hub"))).toBeNull();
    fireEvent.click(toggle);

    expect(sidebar()).toHaveClass("w-16");
    expect(localStorage.getItem("sidebar:collapsed")).toBe("true");
    expect(entry("Market Hub")).not.toHaveTextContent("Market Hub");
    expect(tooltipOf(entry("Market Hub"))).toBe("Market Hub");
    const expand = within(sidebar()).getByRole("button", { name: "Expand Sidebar" });
    expect(tooltipOf(expand)).toBe("Expand Sidebar");
    fireEvent.click(expand);
    expect(sidebar()).toHaveClass("w-64");
    expect(entry("Market Hub")).toHaveTextContent("Market Hub");
  });

  /** The lines of the tooltip shown while the pointer is on `element` (none without a tooltip). */
  function tooltipLines(element: HTMLElement): string[] {
    const anchor = element.closest("[data-tooltip-anchor]");
    if (!anchor) return [];
    fireEvent.pointerEnter(anchor);
    const lines = [...document.querySelectorAll('[role="tooltip"] [data-tooltip-line]')].map((line) => line.textContent);
    fireEvent.pointerLeave(anchor);
    return lines;
  }

  const LOCKED = "Navigation locked during AI generation";
  it.each([
    [false, false, "Whale Watch", []],
    [false, true, "Whale Watch", [LOCKED]],
    [false, true, "Settings", [LOCKED]],
    [true, false, "Whale Watch", ["Whale Watch"]],
    [true, false, "Settings", ["Settings"]],
    [true, true, "Whale Watch", ["Whale Watch", LOCKED]],
    [true, true, "Settings", ["Settings (Locked)", LOCKED]],
  ])("collapsed %s, locked %s: hovering %s shows %j", (collapsed, locked, label, lines) => {
    localStorage.setItem("sidebar:collapsed", String(collapsed));
    renderSidebar();
    if (locked) fireEvent.click(screen.getByLabelText("lock"));
    expect(tooltipLines(within(sidebar()).getByRole("link", { name: label }))).toEqual(lines);
  });
});

describe("update dot", () => {
  it.each([
    ["available", true],
    ["ready", true],
    ["idle", false],
    ["checking", false],
    ["downloading", false],
    ["error", false],
    [undefined, false],
  ])("status %s: dot %s", (status, dot) => {
    expect(settingsShowsUpdateDot(status)).toBe(dot);
    renderSidebar({ updateStatus: status });
    expect(entry("Settings").querySelector("[data-update-dot]") !== null).toBe(dot);
  });
});
