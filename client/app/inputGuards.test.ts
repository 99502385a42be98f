import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installInputGuards } from "./inputGuards";

let remove: () => void;
beforeEach(() => {
  remove = installInputGuards(document);
});
afterEach(() => remove());

/** Dispatches on the body and reports whether the default was prevented and the event reached the window. */
function fire(event: Event): { prevented: boolean; propagated: boolean } {
  let propagated = false;
  const seen = () => {
    propagated = true;
  };
  window.addEventListener(event.type, seen);
  document.body.dispatchEvent(event);
  window.removeEventListener(event.type, seen);
  return { prevented: event.defaultPrevented, propagated };
}

const key = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "shiftKey" | "altKey", boolean>> = {}) =>
  new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });

describe("keyboard guards", () => {
  it.each([
    ["Ctrl+=", key("=", { ctrlKey: true })],
    ["Ctrl+-", key("-", { ctrlKey: true })],
    ["Ctrl+0", key("0", { ctrlKey: true })],
    ["Ctrl++", key("+", { ctrlKey: true, shiftKey: true })],
    ["Meta+=", key("=", { metaKey: true })],
    ["Ctrl+J", key("j", { ctrlKey: true })],
    ["Ctrl+F", key("f", { ctrlKey: true })],
    ["Ctrl+P", key("p", { ctrlKey: true })],
    ["Ctrl+S", key("s", { ctrlKey: true })],
    ["Ctrl+U", key("u", { ctrlKey: true })],
    ["Ctrl+Shift+U (capital)", key("U", { ctrlKey: true, shiftKey: true })],
    ["Meta+P", key("p", { metaKey: true })],
    ["Ctrl+Shift+I", key("I", { ctrlKey: true, shiftKey: true })],
    ["Meta+Shift+i", key("i", { metaKey: true, shiftKey: true })],
    ["F5", key("F5")],
    ["Shift+F5", key("F5", { shiftKey: true })],
    ["Ctrl+R", key("r", { ctrlKey: true })],
    ["Ctrl+Shift+R", key("R", { ctrlKey: true, shiftKey: true })],
    ["Meta+R", key("r", { metaKey: true })],
  ])("%s is prevented and still propagates", (_name, event) => {
    expect(fire(event)).toEqual({ prevented: true, propagated: true });
  });

  it.each([
    ["Ctrl+K (command palette)", key("k", { ctrlKey: true })],
    ["Ctrl+B (sidebar)", key("b", { ctrlKey: true })],
    ["Ctrl+I without Shift", key("i", { ctrlKey: true })],
    ["Shift+I without Ctrl", key("I", { shiftKey: true })],
    ["plain r", key("r")],
    ["plain =", key("=")],
    ["plain 0", key("0")],
    ["Alt+F", key("f", { altKey: true })],
    ["F12", key("F12")],
    ["Ctrl+C", key("c", { ctrlKey: true })],
  ])("%s is left alone", (_name, event) => {
    expect(fire(event)).toEqual({ prevented: false, propagated: true });
  });
});

describe("pointer guards", () => {
  const mouse = (type: string, button: number) => new MouseEvent(type, { button, bubbles: true, cancelable: true });
  // Some DOM implementations ignore modifier keys in the WheelEvent constructor; set it explicitly.
  const wheel = (deltaY: number, ctrlKey: boolean) => {
    const event = new WheelEvent("wheel", { deltaY, ctrlKey, bubbles: true, cancelable: true });
    Object.defineProperty(event, "ctrlKey", { value: ctrlKey });
    return event;
  };
  const mousewheel = (deltaX: number, deltaY: number) =>
    new WheelEvent("mousewheel", { deltaX, deltaY, bubbles: true, cancelable: true });

  it.each([
    ["right-click context menu", true, new MouseEvent("contextmenu", { button: 2, bubbles: true, cancelable: true })],
    ["middle mousedown", true, mouse("mousedown", 1)],
    ["middle mouseup", true, mouse("mouseup", 1)],
    ["middle auxclick", true, mouse("auxclick", 1)],
    ["left mousedown", false, mouse("mousedown", 0)],
    ["right auxclick", false, mouse("auxclick", 2)],
    ["Ctrl+wheel", true, wheel(100, true)],
    ["plain wheel", false, wheel(100, false)],
    ["horizontal mousewheel", true, mousewheel(40, 0)],
    ["vertical mousewheel", false, mousewheel(0, 40)],
  ])("%s: prevented %s, still propagates", (_name, prevented, event) => {
    expect(fire(event)).toEqual({ prevented, propagated: true });
  });

  it("registers the wheel guards as non-passive listeners", () => {
    remove();
    const calls: [string, unknown][] = [];
    const doc = {
      addEventListener: (type: string, _l: unknown, options?: unknown) => calls.push([type, options]),
      removeEventListener: () => undefined,
    } as unknown as Document;
    remove = installInputGuards(doc);
    expect(calls).toContainEqual(["wheel", { passive: false }]);
    expect(calls).toContainEqual(["mousewheel", { passive: false }]);
    remove = installInputGuards(document);
  });
});
