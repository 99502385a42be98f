import { act, render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from "react-router";
import { describe, expect, it } from "vitest";
import App from "./App";

describe("route table", () => {
  it('replaces "/" with "/dashboard" so going back skips "/"', async () => {
    let navigate: NavigateFunction = () => undefined;
    const Probe = () => {
      navigate = useNavigate();
      return <output data-testid="path">{useLocation().pathname}</output>;
    };
    render(
      <MemoryRouter initialEntries={["/previous", "/"]} initialIndex={1}>
        <App />
        <Probe />
      </MemoryRouter>,
    );
    expect(await screen.findByRole("heading", { name: "Dashboard" })).toBeInTheDocument();
    expect(screen.getByTestId("path")).toHaveTextContent("/dashboard");

    await act(async () => navigate(-1));
    expect(screen.getByTestId("path")).toHaveTextContent("/previous");
  });
});
