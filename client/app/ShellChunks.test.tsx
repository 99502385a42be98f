// The working frame's code comes in a chunk of its own; here that chunk cannot be loaded.
import { act, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { renderInFrame } from "../test/frame";
import { MINIMUM_LOADING_MS, Shell } from "./Shell";

vi.mock("./WorkingFrame", () => {
  throw new TypeError("Failed to fetch dynamically imported module");
});

describe("a working frame whose code cannot load", () => {
  it("leaves the title bar and a notice instead of loading for ever", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installFakeBackend();
    renderInFrame(<Shell />);
    await act(async () => vi.advanceTimersByTimeAsync(MINIMUM_LOADING_MS));
    expect(screen.getByRole("alert")).toHaveTextContent("The window could not be shown.");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("button", { name: "Close" })).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("[Frame] Failed to load the working frame:", expect.anything());
  });
});
