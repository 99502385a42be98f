import { Children, cloneElement, type MouseEvent, type ReactElement } from "react";
import { Spinner } from "../Spinner";
import { useAppAuth } from "./AuthProvider";

type Clickable = ReactElement<{ onClick?: (event: MouseEvent<HTMLElement>) => void }>;

/** Wraps one element: a click starts the browser sign-in, then runs the element's own click action. */
export function SignInButton({ children }: { children: Clickable }) {
  const { isLoaded, openSignIn } = useAppAuth();
  if (!isLoaded) return <Spinner size="sm" />;
  const child = Children.only(children);
  return cloneElement(child, {
    onClick: (event: MouseEvent<HTMLElement>) => {
      void openSignIn?.();
      child.props.onClick?.(event);
    },
  });
}

/** Wraps one element: a click signs out, then runs the element's own click action. */
export function SignOutButton({ children }: { children: Clickable }) {
  const { isLoaded, signOut } = useAppAuth();
  if (!isLoaded) return <Spinner size="sm" />;
  const child = Children.only(children);
  return cloneElement(child, {
    onClick: async (event: MouseEvent<HTMLElement>) => {
      await signOut?.();
      child.props.onClick?.(event);
    },
  });
}
