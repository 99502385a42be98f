import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { PROMPTS } from "./prompts";
import { BLINK_MS, ERASE_MS, HOLD_MS, TYPE_MS, TypewriterPrompt } from "./TypewriterPrompt";

const shown = (container: HTMLElement) => container.querySelector("[data-typewriter]")!.textContent!.replace(/\|$/, "");
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
/** Steps one timer at a time: each character is its own timeout, set after the render before it. */
const step = (ms: number, times: number) => {
  for (let i = 0; i < times; i += 1) advance(ms);
};

describe("TypewriterPrompt", () => {
  it("types each prompt at 40 ms a character, holds it 2.5 s, erases at 20 ms a character, and cycles 1 to 5 and back to 1", () => {
    vi.useFakeTimers();
    const { container } = render(<TypewriterPrompt />);
    expect(shown(container)).toBe("\u201c\u201d");
    for (const prompt of [...PROMPTS, PROMPTS[0]]) {
      step(TYPE_MS, 3);
      expect(shown(container)).toBe(`\u201c${prompt.slice(0, 3)}\u201d`);
      step(TYPE_MS, prompt.length - 3);
      expect(shown(container)).toBe(`\u201c${prompt}\u201d`);
      advance(HOLD_MS - 1);
      expect(shown(container)).toBe(`\u201c${prompt}\u201d`);
      advance(1);
      step(ERASE_MS, 1);
      expect(shown(container)).toBe(`\u201c${prompt.slice(0, -1)}\u201d`);
      step(ERASE_MS, prompt.length - 1);
      expect(shown(container)).toBe("\u201c\u201d");
    }
  });

  it("blinks the caret every 500 ms, hidden from assistive technology", () => {
    vi.useFakeTimers();
    const { container } = render(<TypewriterPrompt />);
    const caret = () => container.querySelector("[data-caret]")!;
    expect(caret()).toHaveAttribute("data-caret", "on");
    expect(caret()).toHaveAttribute("aria-hidden", "true");
    advance(BLINK_MS);
    expect(caret()).toHaveAttribute("data-caret", "off");
    advance(BLINK_MS);
    expect(caret()).toHaveAttribute("data-caret", "on");
  });
});
