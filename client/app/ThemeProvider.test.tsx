import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ThemeProvider, useTheme } from "./ThemeProvider";
import { toggledTheme } from "./theme";
import { fillLocalStorage } from "../test/storageFaults";

const root = document.documentElement;

// The palettes as the built client carries them: the rules of index.css from the colour
// variables up to the Tailwind-only directives.
beforeAll(() => {
  const css = readFileSync(join(__dirname, "index.css"), "utf8");
  const palettes = css.slice(css.indexOf(":root,"), css.indexOf("@custom-variant"));
  const style = document.createElement("style");
  style.textContent = palettes;
  document.head.append(style);
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout"] });
});
afterEach(() => {
  root.className = "";
  root.removeAttribute("style");
});

const variable = (name: string) => getComputedStyle(root).getPropertyValue(name).trim();
const nextFrames = (n: number) => act(async () => vi.advanceTimersByTimeAsync(16 * n));

function ThemeButton() {
  const { theme, toggleTheme, setTheme } = useTheme();
  return (
    <>
      <button type="button" onClick={toggleTheme}>
        {theme}
      </button>
      <button type="button" onClick={() => setTheme("dark")}>
        dark please
      </button>
    </>
  );
}

function mount() {
  return render(
    <ThemeProvider>
      <ThemeButton />
    </ThemeProvider>,
  );
}

describe("theme", () => {
  it.each([
    ["nothing stored", null, "light"],
    ["a stored dark theme", "dark", "dark"],
    ["a stored light theme", "light", "light"],
    ["an unknown stored value", "sepia", "light"],
  ])("starts from %s as %s", (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem("theme", stored);
    mount();
    expect(screen.getByRole("button", { name: expected })).toBeInTheDocument();
    expect(root.classList.contains(expected)).toBe(true);
    expect(localStorage.getItem("theme")).toBe(expected);
  });

  it.each([
    ["light", { background: "0 0% 100%", foreground: "222.2 84% 4.9%", primary: "222.2 47.4% 11.2%", "muted-foreground": "215.4 16.3% 46.9%" }],
    ["dark", { background: "0 0% 7%", foreground: "0 0% 98%", primary: "0 0% 98%", "muted-foreground": "0 0% 60%" }],
  ])("puts the %s palette's variables on the root", (theme, expected) => {
    localStorage.setItem("theme", theme);
    mount();
    for (const [name, value] of Object.entries(expected)) expect(variable(`--${name}`)).toBe(value);
    // Market colours are the same in both themes.
    expect(variable("--rise")).toBe("142.1 70.6% 45.3%");
    expect(variable("--fall")).toBe("0 84.2% 60.2%");
  });

  it("switches every colour at once: transitions are off until two frames after the change", async () => {
    mount();
    await nextFrames(2);
    expect(root.classList.contains("no-transitions")).toBe(false);

    await act(async () => screen.getByRole("button", { name: "light" }).click());
    expect(root.classList.contains("dark")).toBe(true);
    expect(root.classList.contains("light")).toBe(false);
    expect(root.classList.contains("no-transitions")).toBe(true);
    expect(variable("--background")).toBe("0 0% 7%");
    expect(localStorage.getItem("theme")).toBe("dark");

    await nextFrames(1);
    expect(root.classList.contains("no-transitions")).toBe(true);
    await nextFrames(1);
    expect(root.classList.contains("no-transitions")).toBe(false);
  });

  it("lets a newer change take over the pending end of an older one", async () => {
    mount();
    await nextFrames(2);
    await act(async () => screen.getByRole("button", { name: "light" }).click());
    await nextFrames(1);
    await act(async () => screen.getByRole("button", { name: "dark" }).click());
    expect(root.classList.contains("light")).toBe(true);
    // The older change's second frame would fall here; the newer change still holds transitions off.
    await nextFrames(1);
    expect(root.classList.contains("no-transitions")).toBe(true);
    await nextFrames(1);
    expect(root.classList.contains("no-transitions")).toBe(false);
  });

  it("setTheme takes a theme name", async () => {
    mount();
    await act(async () => screen.getByRole("button", { name: "dark please" }).click());
    expect(screen.getByRole("button", { name: "dark" })).toBeInTheDocument();
  });

  it("keeps working with a full local storage", async () => {
    fillLocalStorage();
    mount();
    await act(async () => screen.getByRole("button", { name: "light" }).click());
    expect(root.classList.contains("dark")).toBe(true);
  });

  it.each([
    ["light", "dark"],
    ["dark", "light"],
    ["sepia", "light"],
    [undefined, "light"],
  ])("toggling %s gives %s", (from, to) => {
    expect(toggledTheme(from)).toBe(to);
  });

  it("fails with a clear message outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => useTheme())).toThrow("useTheme must be used within ThemeProvider");
  });
});
