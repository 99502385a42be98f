import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { AuthContext, type AppAuth } from "./AuthProvider";
import { SignInButton, SignOutButton } from "./SessionButtons";

function session(overrides: Partial<AppAuth>): AppAuth {
  return {
    isSignedIn: false,
    isLoaded: true,
    getToken: async () => null,
    user: null,
    openSignIn: async () => undefined,
    signOut: async () => undefined,
    ...overrides,
  };
}

describe("session buttons", () => {
  it.each([
    ["SignInButton", SignInButton],
    ["SignOutButton", SignOutButton],
  ])("%s shows a spinner instead of its child until the session has loaded", (_name, Wrapper) => {
    const { container } = render(
      <AuthContext.Provider value={session({ isLoaded: false })}>
        <Wrapper>
          <button type="button">Go</button>
        </Wrapper>
      </AuthContext.Provider>,
    );
    expect(screen.queryByRole("button", { name: "Go" })).toBeNull();
    expect(container.querySelector("[data-spinner]")).toHaveAttribute("aria-hidden", "true");
  });

  it("SignInButton starts the sign-in, then runs the child's own action", async () => {
    const order: string[] = [];
    const openSignIn = vi.fn(async () => void order.push("openSignIn"));
    render(
      <AuthContext.Provider value={session({ openSignIn })}>
        <SignInButton>
          <button type="button" onClick={() => order.push("child")}>
            Sign in
          </button>
        </SignInButton>
      </AuthContext.Provider>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(order).toEqual(["openSignIn", "child"]);
  });

  it("SignOutButton finishes the sign-out before the child's own action", async () => {
    const order: string[] = [];
    let finish: () => void = () => undefined;
    const signOut = vi.fn(() => new Promise<void>((resolve) => (finish = () => (order.push("signed out"), resolve()))));
    render(
      <AuthContext.Provider value={session({ isSignedIn: true, signOut })}>
        <SignOutButton>
          <button type="button" onClick={() => order.push("child")}>
            Leave
          </button>
        </SignOutButton>
      </AuthContext.Provider>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Leave" }));
    expect(order).toEqual([]);
    finish();
    await vi.waitFor(() => expect(order).toEqual(["signed out", "child"]));
  });
});
