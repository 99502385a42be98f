import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from "react-router";
import { toast } from "sonner";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { FrameProviders, MARKET_READY, SIGNED_IN, loadLazyParts, renderInFrame, resetFrameProviders } from "../test/frame";
import App from "./App";
import { MINIMUM_LOADING_MS } from "./Shell";
import { useTheme } from "./ThemeProvider";

beforeAll(loadLazyParts);

describe("route table", () => {
  it('replaces "/" with "/dashboard" so going back skips "/"', async () => {
    vi.useFakeTimers();
    installFakeBackend();
    resetFrameProviders();
    let navigate: NavigateFunction = () => undefined;
    const Probe = () => {
      navigate = useNavigate();
      return <output data-testid="path">{useLocation().pathname}</output>;
    };
    render(
      <MemoryRouter initialEntries={["/previous", "/"]} initialIndex={1}>
        <FrameProviders auth={SIGNED_IN} marketData={MARKET_READY}>
          <App />
        </FrameProviders>
        <Probe />
      </MemoryRouter>,
    );
    await act(async () => vi.advanceTimersByTimeAsync(MINIMUM_LOADING_MS));
    expect(screen.getByRole("main")).toBeInTheDocument();
    expect(screen.getByTestId("path")).toHaveTextContent("/dashboard");

    await act(async () => navigate(-1));
    expect(screen.getByTestId("path")).toHaveTextContent("/previous");
  });
});

describe("toast host", () => {
  it("draws toasts in the current theme and follows a change of theme", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installFakeBackend();
    localStorage.setItem("theme", "dark");
    const ThemeSwitch = () => {
      const { theme, toggleTheme } = useTheme();
      return <button onClick={toggleTheme}>{`theme ${theme}`}</button>;
    };
    renderInFrame(
      <>
        <App />
        <ThemeSwitch />
      </>,
      { path: "/dashboard" },
    );
    act(() => void toast("Saved"));
    const host = await screen.findByText("Saved").then((text) => text.closest("[data-sonner-toaster]"));
    expect(host).toHaveAttribute("data-sonner-theme", "dark");
    fireEvent.click(screen.getByRole("button", { name: "theme dark" }));
    expect(host).toHaveAttribute("data-sonner-theme", "light");
    act(() => toast.dismiss());
  });
});
