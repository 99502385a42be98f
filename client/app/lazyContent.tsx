// Parts of the interface whose code arrives after the window's first paint: the working frame and
// each page are chunks of their own. While one loads, or if it fails, only the place it fills says
// so; the title bar stays, so the frameless window can always be moved and closed.
import { Component, lazy, useEffect, useState, type ComponentType, type LazyExoticComponent, type ReactNode } from "react";
import { Spinner } from "./Spinner";

/**
 * Parts whose code failed to arrive; each entry readies a fresh fetch. A failure boundary that
 * clears its failure (the user went to another page) runs them, so coming back fetches again.
 */
const failedParts = new Set<() => void>();

function retryFailedParts() {
  for (const retry of failedParts) retry();
  failedParts.clear();
}

/**
 * A component exported as `name` by the module `load` fetches, fetched when it first renders. When
 * the fetch fails (the connection dropped, the server was away) it is fetched again at the next
 * showing after its failure boundary clears: a plain lazy component keeps the failure for the life
 * of the page.
 */
export function lazyNamed<Name extends string>(load: () => Promise<Record<Name, ComponentType>>, name: Name): ComponentType {
  const attempt = (): LazyExoticComponent<ComponentType> =>
    lazy(async () => {
      try {
        return { default: (await load())[name] };
      } catch (failure) {
        failedParts.add(() => {
          current = attempt();
        });
        throw failure;
      }
    });
  let current = attempt();
  return function LazyPart() {
    const Current = current;
    return <Current />;
  };
}

/** How long a page's code may take to arrive before the content area shows a spinner. */
export const PAGE_SPINNER_DELAY_MS = 400;

/**
 * The content area while a page's code loads: empty at first, so the usual quick load (the code
 * comes from the program itself) shows nothing, then a small spinner.
 */
export function PageLoading() {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setSlow(true), PAGE_SPINNER_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div aria-busy="true" data-page-loading="" className="flex h-full min-h-40 items-center justify-center">
      {slow && <Spinner size="lg" />}
    </div>
  );
}

/** A short notice in place of a part that could not be shown. */
export function FailureNotice({ title, hint }: { title: string; hint: string }) {
  return (
    <div role="alert" className="flex min-h-40 flex-1 flex-col items-center justify-center gap-2 px-6 text-center">
      <p className="text-sm text-foreground">{title}</p>
      <p className="text-xs text-muted-foreground">{hint}</p>
    </div>
  );
}

interface FailureBoundaryProps {
  /** Shown instead of the children once they fail to load or render. */
  fallback: ReactNode;
  /** A new value (the path, for pages) clears the failure and tries the children again. */
  resetKey?: string;
  children: ReactNode;
}

interface FailureBoundaryState {
  resetKey?: string;
  failed: boolean;
}

/** Keeps a failure of a lazily loaded part inside that part's place. */
export class FailureBoundary extends Component<FailureBoundaryProps, FailureBoundaryState> {
  state: FailureBoundaryState = { resetKey: this.props.resetKey, failed: false };

  static getDerivedStateFromError(): Partial<FailureBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: FailureBoundaryProps, state: FailureBoundaryState): Partial<FailureBoundaryState> | null {
    if (props.resetKey === state.resetKey) return null;
    if (state.failed) retryFailedParts();
    return { resetKey: props.resetKey, failed: false };
  }

  componentDidCatch(failure: unknown) {
    console.error("[Frame] Failed to show a part of the window:", failure);
  }

  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
