import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { BrowserRouter, useLocation, useNavigate } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AI_LOCK_MARKER, AIGenerationProvider, useAIGeneration } from "./AIGenerationProvider";

function Probe() {
  const { isGenerating, setGenerating } = useAIGeneration();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  return (
    <>
      <p data-testid="path">{pathname}</p>
      <p data-testid="lock">{String(isGenerating)}</p>
      <button onClick={() => setGenerating(true)}>start</button>
      <button onClick={() => setGenerating(false)}>stop</button>
      <button onClick={() => navigate("/ai/risk")}>to risk</button>
    </>
  );
}

function renderAt(path: string) {
  window.history.replaceState(null, "", path);
  render(
    <BrowserRouter>
      <AIGenerationProvider>
        <Probe />
      </AIGenerationProvider>
    </BrowserRouter>,
  );
  fireEvent.click(screen.getByText("to risk"));
  expect(screen.getByTestId("path")).toHaveTextContent("/ai/risk");
}

const path = () => screen.getByTestId("path").textContent;

async function back() {
  await act(async () => {
    window.history.back();
    await new Promise((resolve) => setTimeout(resolve, 20));
  });
}

function pressCtrl(key: string, modifier: "ctrlKey" | "metaKey" = "ctrlKey") {
  const event = new KeyboardEvent("keydown", { key, [modifier]: true, bubbles: true, cancelable: true });
  document.body.dispatchEvent(event);
  return event;
}

afterEach(() => window.history.replaceState(null, "", "/"));

describe("generation lock", () => {
  it("outside the provider reads false with a setter that does nothing", () => {
    function Outside() {
      const { isGenerating, setGenerating } = useAIGeneration();
      setGenerating(true);
      return <p>{String(isGenerating)}</p>;
    }
    render(<Outside />);
    expect(screen.getByText("false")).toBeInTheDocument();
  });

  it("keeps back steps on the page while generating, and lets them go once it ends", async () => {
    renderAt("/dashboard");
    const lengthBefore = window.history.length;
    fireEvent.click(screen.getByText("start"));
    expect(window.history.length).toBe(lengthBefore + 1);
    expect(window.history.state).toEqual({ [AI_LOCK_MARKER]: true });
    expect(window.location.pathname).toBe("/ai/risk");

    await back();
    await back();
    expect(path()).toBe("/ai/risk");
    expect(window.history.state).toEqual({ [AI_LOCK_MARKER]: true });

    fireEvent.click(screen.getByText("stop"));
    // The entries pushed while locked stay: the first step back lands on the page itself.
    await back();
    expect(path()).toBe("/ai/risk");
    await back();
    await waitFor(() => expect(path()).toBe("/dashboard"));
  });

  it.each([
    ["Ctrl+K (command palette)", "k", "ctrlKey"],
    ["Ctrl+C (copy)", "c", "ctrlKey"],
    ["Meta+V (paste)", "v", "metaKey"],
    ["Ctrl+R (reload)", "r", "ctrlKey"],
  ] as const)("swallows %s before any other handler while generating", (_name, key, modifier) => {
    renderAt("/dashboard");
    const bodyHandler = vi.fn();
    const windowCaptureAddedLater = vi.fn();
    document.body.addEventListener("keydown", bodyHandler);

    expect(pressCtrl(key, modifier).defaultPrevented).toBe(false);
    expect(bodyHandler).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByText("start"));
    window.addEventListener("keydown", windowCaptureAddedLater, true);
    const swallowed = pressCtrl(key, modifier);
    expect(swallowed.defaultPrevented).toBe(true);
    expect(bodyHandler).toHaveBeenCalledTimes(1);
    expect(windowCaptureAddedLater).not.toHaveBeenCalled();

    fireEvent.click(screen.getByText("stop"));
    expect(pressCtrl(key, modifier).defaultPrevented).toBe(false);
    expect(bodyHandler).toHaveBeenCalledTimes(2);
    document.body.removeEventListener("keydown", bodyHandler);
    window.removeEventListener("keydown", windowCaptureAddedLater, true);
  });

  it("lets keys without Ctrl or Meta through while generating", () => {
    renderAt("/dashboard");
    fireEvent.click(screen.getByText("start"));
    const typed = new KeyboardEvent("keydown", { key: "k", shiftKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(typed);
    expect(typed.defaultPrevented).toBe(false);
  });

  it("asks for confirmation before leaving only while generating", () => {
    renderAt("/dashboard");
    const unload = () => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(unload()).toBe(false);
    fireEvent.click(screen.getByText("start"));
    expect(unload()).toBe(true);
    fireEvent.click(screen.getByText("stop"));
    expect(unload()).toBe(false);
  });

  it("is one flag, not a counter: a second start and one stop clear it", () => {
    renderAt("/dashboard");
    const lengthBefore = window.history.length;
    fireEvent.click(screen.getByText("start"));
    fireEvent.click(screen.getByText("start"));
    expect(window.history.length).toBe(lengthBefore + 1);
    fireEvent.click(screen.getByText("stop"));
    expect(screen.getByTestId("lock")).toHaveTextContent("false");
    fireEvent.click(screen.getByText("start"));
    expect(window.history.length).toBe(lengthBefore + 2);
  });
});
