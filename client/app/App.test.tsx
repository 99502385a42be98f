import { act, render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { FrameProviders, MARKET_READY, SIGNED_IN, resetFrameProviders } from "../test/frame";
import App from "./App";
import { MINIMUM_LOADING_MS } from "./Shell";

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
