import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LOADING_MESSAGES, TerminalLoadingScreen } from "./TerminalLoadingScreen";

describe("TerminalLoadingScreen", () => {
  it("advances the message every 150 ms, wrapping after the last, and cycles 0 to 3 dots every 400 ms", () => {
    vi.useFakeTimers();
    render(<TerminalLoadingScreen />);
    const line = () => screen.getByRole("status").querySelector("[data-loading-line]")?.textContent ?? "";
    expect(line()).toBe(`> ${LOADING_MESSAGES[0]}`);

    act(() => vi.advanceTimersByTime(150));
    expect(line()).toBe(`> ${LOADING_MESSAGES[1]}`);

    act(() => vi.advanceTimersByTime(250)); // 400 ms: message 2, one dot
    expect(line()).toBe(`> ${LOADING_MESSAGES[2]}.`);

    act(() => vi.advanceTimersByTime(1200)); // 1600 ms: message 10, four dot steps wrap to none
    expect(line()).toBe(`> ${LOADING_MESSAGES[10]}`);

    act(() => vi.advanceTimersByTime(350)); // 1950 ms: 13 steps wrap to the first message
    expect(line()).toBe(`> ${LOADING_MESSAGES[0]}`);
  });

  it("tells assistive technology once that it is loading, while the line keeps changing", () => {
    vi.useFakeTimers();
    render(<TerminalLoadingScreen />);
    const status = screen.getByRole("status");
    expect(status).toHaveTextContent(/^Loading/);
    act(() => vi.advanceTimersByTime(1000));
    // What a screen reader reads of the live region: everything not hidden from it.
    const spoken = [...status.querySelectorAll("*")]
      .filter((el) => el.children.length === 0 && !el.closest('[aria-hidden="true"]'))
      .map((el) => el.textContent)
      .join("");
    expect(spoken).toBe("Loading");
  });
});
