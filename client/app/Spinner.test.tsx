import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Spinner } from "./Spinner";

describe("Spinner", () => {
  it.each([
    ["sm", "size-3"],
    ["md", "size-4"],
    [undefined, "size-4"],
    ["lg", "size-6"],
  ] as const)("size %s is drawn as %s, a ring in the primary colour open on one side, hidden from assistive technology", (size, sizeClass) => {
    const { container } = render(<Spinner size={size} className="ml-2" />);
    const ring = container.firstElementChild!;
    expect(ring).toHaveClass(sizeClass, "animate-spin", "rounded-full", "border-primary", "border-t-transparent", "ml-2");
    expect(ring).toHaveAttribute("aria-hidden", "true");
  });
});
