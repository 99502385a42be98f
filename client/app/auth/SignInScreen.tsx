import { useEffect, useState } from "react";
import { AUTH_COMPLETE_EVENT } from "../../services/desktopAuthService";
import { Spinner } from "../Spinner";
import { useAppAuth } from "./AuthProvider";

/**
 * Shown while signed out. "Authenticate" opens the backend's sign-in page in the browser; the screen
 * then waits until the sign-in completes or the user cancels (cancelling does not stop the browser
 * flow: a link that arrives later still signs the user in).
 */
export function SignInScreen() {
  const { isLoaded, openSignIn } = useAppAuth();
  const [waiting, setWaiting] = useState(false);

  useEffect(() => {
    const stopWaiting = () => setWaiting(false);
    window.addEventListener(AUTH_COMPLETE_EVENT, stopWaiting);
    return () => window.removeEventListener(AUTH_COMPLETE_EVENT, stopWaiting);
  }, []);

  const authenticate = () => {
    setWaiting(true);
    void openSignIn?.();
  };

  return (
    <div className="terminal-backdrop relative flex flex-1 flex-col items-center justify-center px-6">
      <div className="flex w-full max-w-sm flex-col items-center">
        <h1 aria-label="ORVANTIDE" className="text-center text-5xl tracking-[0.18em] text-foreground sm:text-6xl">
          ORVANT<span className="text-primary/80">IDE</span>
        </h1>
        <p className="mt-3 text-sm font-light tracking-wide text-muted-foreground">Intelligent Market Analysis.</p>

        <div className="mt-10 w-full rounded-2xl border border-border/80 bg-secondary/40 p-6 shadow-[0_24px_80px_-24px_rgb(0_0_0/0.8)] backdrop-blur-md">
          <button
            type="button"
            onClick={authenticate}
            disabled={!isLoaded || waiting}
            className="flex h-11 w-full items-center justify-center gap-2 rounded-lg bg-primary text-sm font-medium text-primary-foreground transition hover:bg-primary/90 disabled:cursor-not-allowed disabled:opacity-60"
          >
            {waiting ? (
              <>
                <Spinner size="sm" className="border-primary-foreground border-t-transparent" />
                Opening browser...
              </>
            ) : (
              "Authenticate"
            )}
          </button>
          {waiting && (
            <div className="mt-4 flex flex-col items-center gap-3">
              <p className="text-center text-xs text-muted-foreground">Complete sign-in in your browser, then return here</p>
              <button
                type="button"
                onClick={() => setWaiting(false)}
                className="rounded-md px-3 py-1 text-xs text-muted-foreground transition hover:bg-accent hover:text-accent-foreground"
              >
                Cancel
              </button>
            </div>
          )}
        </div>
      </div>

      <footer className="absolute bottom-6 flex items-center gap-3 font-mono text-[11px] tracking-widest text-muted-foreground/80">
        <span>April 2026</span>
        <span aria-hidden="true" className="h-3 w-px bg-border" />
        <span>Windows Desktop</span>
      </footer>
    </div>
  );
}
