import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { SidebarProvider, useSidebar } from "./SidebarProvider";

const KEY = "sidebar:collapsed";

function Probe() {
  const { isCollapsed, toggleSidebar, setCollapsed } = useSidebar();
  return (
    <>
      <p data-testid="state">{isCollapsed ? "collapsed" : "expanded"}</p>
      <button onClick={toggleSidebar}>toggle</button>
      <button onClick={() => setCollapsed(true)}>collapse</button>
      <button onClick={() => setCollapsed(false)}>expand</button>
    </>
  );
}

const state = () => screen.getByTestId("state").textContent;

function start(stored: string | null) {
  if (stored !== null) localStorage.setItem(KEY, stored);
  render(
    <SidebarProvider>
      <Probe />
    </SidebarProvider>,
  );
}

/** What another window of the same web view sends after writing the key. */
function storageEvent(key: string | null, newValue: string | null) {
  act(() => {
    window.dispatchEvent(new StorageEvent("storage", { key, newValue }));
  });
}

describe("sidebar state", () => {
  it.each([
    [null, "expanded"],
    ["true", "collapsed"],
    ["false", "expanded"],
    ["yes", "expanded"],
    ["TRUE", "expanded"],
  ])("starts from the stored value %s as %s", (stored, expected) => {
    start(stored);
    expect(state()).toBe(expected);
  });

  it("toggles and sets, storing the text of every new value", () => {
    start(null);
    fireEvent.click(screen.getByText("toggle"));
    expect([state(), localStorage.getItem(KEY)]).toEqual(["collapsed", "true"]);
    fireEvent.click(screen.getByText("toggle"));
    expect([state(), localStorage.getItem(KEY)]).toEqual(["expanded", "false"]);
    fireEvent.click(screen.getByText("collapse"));
    fireEvent.click(screen.getByText("collapse"));
    expect([state(), localStorage.getItem(KEY)]).toEqual(["collapsed", "true"]);
    fireEvent.click(screen.getByText("expand"));
    expect([state(), localStorage.getItem(KEY)]).toEqual(["expanded", "false"]);
  });

  it.each([
    ["another window collapses", "expanded", KEY, "true", "collapsed"],
    ["another window expands", "collapsed", KEY, "false", "expanded"],
    ["another window removes the key", "collapsed", KEY, null, "expanded"],
    ["another key changes", "expanded", "theme", "true", "expanded"],
    ["storage is cleared elsewhere", "collapsed", null, null, "collapsed"],
  ])("applies storage events: %s", (_name, before, key, newValue, after) => {
    start(before === "collapsed" ? "true" : null);
    expect(state()).toBe(before);
    storageEvent(key, newValue);
    expect(state()).toBe(after);
  });

  it("toggles from the value another window set, not from a stale copy", () => {
    start(null);
    storageEvent(KEY, "true");
    fireEvent.click(screen.getByText("toggle"));
    expect([state(), localStorage.getItem(KEY)]).toEqual(["expanded", "false"]);
  });

  it("keeps working when storage refuses writes", () => {
    start(null);
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    try {
      fireEvent.click(screen.getByText("toggle"));
      expect(state()).toBe("collapsed");
    } finally {
      Storage.prototype.setItem = original;
    }
  });

  it("fails clearly outside its provider", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow("useSidebar must be used within SidebarProvider");
    spy.mockRestore();
  });
});
