import { act, render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from "react-router";
import { describe, expect, it, vi } from "vitest";
import App from "./App";
import { AuthContext, type AppAuth } from "./auth/AuthProvider";
import { MINIMUM_LOADING_MS } from "./Shell";

const signedIn: AppAuth = {
  isSignedIn: true,
  isLoaded: true,
  getToken: async () => "session",
  user: null,
  openSignIn: async () => undefined,
  signOut: async () => undefined,
};

describe("route table", () => {
  it('replaces "/" with "/dashboard" so going back skips "/"', async () => {
    vi.useFakeTimers();
    let navigate: NavigateFunction = () => undefined;
    const Probe = () => {
      navigate = useNavigate();
      return <output data-testid="path">{useLocation().pathname}</output>;
    };
    render(
      <MemoryRouter initialEntries={["/previous", "/"]} initialIndex={1}>
        <AuthContext.Provider value={signedIn}>
          <App />
        </AuthContext.Provider>
        <Probe />
      </MemoryRouter>,
    );
    await act(async () => vi.advanceTimersByTimeAsync(MINIMUM_LOADING_MS));
    expect(screen.getByRole("heading", { name: "Dashboard" })).toBeInTheDocument();
    expect(screen.getByTestId("path")).toHaveTextContent("/dashboard");

    await act(async () => navigate(-1));
    expect(screen.getByTestId("path")).toHaveTextContent("/previous");
  });
});
