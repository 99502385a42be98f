import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  AUTH_COMPLETE_EVENT,
  AUTH_SUCCESS_EVENT,
  desktopAuthService,
  type DesktopAuthService,
} from "../../services/desktopAuthService";
import { LOCAL_KEYS, localStore } from "../../services/storage";

export interface AppAuth {
  /** The session is usable. */
  isSignedIn: boolean;
  /** The start-up check of the stored session has finished. */
  isLoaded: boolean;
  getToken: () => Promise<string | null>;
  /** The client holds no user profile. */
  user: null;
  openSignIn: (() => Promise<void>) | null;
  signOut: (() => Promise<void>) | null;
}

const outsideProvider: AppAuth = {
  isSignedIn: false,
  isLoaded: false,
  getToken: async () => null,
  user: null,
  openSignIn: null,
  signOut: null,
};

export const AuthContext = createContext<AppAuth>(outsideProvider);

export function useAppAuth(): AppAuth {
  return useContext(AuthContext);
}

export function AuthProvider({ children, service = desktopAuthService }: { children: ReactNode; service?: DesktopAuthService }) {
  const [isSignedIn, setIsSignedIn] = useState(false);
  const [isLoaded, setIsLoaded] = useState(false);

  useEffect(() => {
    let active = true;
    // A sign-in or sign-out heard while the start-up check runs is newer than the check's answer.
    let heardNewer = false;

    const unsubscribe = service.subscribe((signedIn) => {
      heardNewer = true;
      setIsSignedIn(signedIn);
      setIsLoaded(true);
    });

    void (async () => {
      const valid = service.isAuthenticated() ? await service.validateSession() : false;
      if (!active || heardNewer) return;
      setIsSignedIn(valid);
      setIsLoaded(true);
    })();

    const onAuthSuccess = () => {
      setIsSignedIn(true);
      window.dispatchEvent(new Event(AUTH_COMPLETE_EVENT));
    };
    window.addEventListener(AUTH_SUCCESS_EVENT, onAuthSuccess);

    const tokenSource = () => service.getToken();
    window.__orvantide_getToken = tokenSource;

    return () => {
      active = false;
      unsubscribe();
      window.removeEventListener(AUTH_SUCCESS_EVENT, onAuthSuccess);
      if (window.__orvantide_getToken === tokenSource) delete window.__orvantide_getToken;
    };
  }, [service]);

  const openSignIn = useCallback(async () => {
    try {
      await service.initiateAuth();
    } catch (failure) {
      console.error("[AuthProvider] Failed to initiate auth:", failure);
    }
  }, [service]);

  const signOut = useCallback(async () => {
    // The onboarding tour greets whoever signs in next.
    localStore.remove(LOCAL_KEYS.inductionStatus);
    await service.signOut();
    setIsSignedIn(false);
  }, [service]);

  const getToken = useCallback(() => service.getToken(), [service]);

  const value = useMemo<AppAuth>(
    () => ({ isSignedIn, isLoaded, getToken, user: null, openSignIn, signOut }),
    [isSignedIn, isLoaded, getToken, openSignIn, signOut],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
