import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { isInHost } from "./host";
import { UPDATE_CHECK_INTERVAL_MS, updateService, type UpdateInfo, type UpdateService, type UpdateStatus } from "./updateService";

export interface UpdateState {
  status: UpdateStatus;
  updateInfo: UpdateInfo | null;
  error: string | null;
  checkForUpdates: () => Promise<void>;
  installUpdate: () => Promise<void>;
  applyAndRelaunch: () => Promise<void>;
}

export const UpdateContext = createContext<UpdateState | null>(null);

export function useUpdate(): UpdateState {
  const state = useContext(UpdateContext);
  if (!state) throw new Error("useUpdate must be used within UpdateProvider");
  return state;
}

const messageOf = (failure: unknown, fallback: string) => (failure instanceof Error && failure.message !== "" ? failure.message : fallback);

/**
 * The update state the interface shows. Inside the desktop host it checks once at mount and every
 * four hours after (a page in a plain browser has no updater: it checks only when asked, and is
 * told so); the settings page's update box and the sidebar's dot read it.
 */
export function UpdateProvider({ children, service = updateService }: { children: ReactNode; service?: UpdateService }) {
  const [status, setStatus] = useState<UpdateStatus>("idle");
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [error, setError] = useState<string | null>(null);

  const checkForUpdates = useCallback(async () => {
    setStatus("checking");
    setError(null);
    try {
      const info = await service.checkForUpdates();
      if (info) {
        setUpdateInfo(info);
        setStatus("available");
      } else {
        setStatus("uptodate");
      }
    } catch (failure) {
      setError(messageOf(failure, "Failed to check for updates"));
      setStatus("error");
    }
  }, [service]);

  const installUpdate = useCallback(async () => {
    setStatus("downloading");
    setError(null);
    try {
      await service.downloadAndInstall();
      // "Ready" only when the service really installed. When it had nothing to install (a later
      // check found no offer, or an install already runs), the box shows what the service holds.
      setStatus(service.getStatus());
      setError(service.getError());
      setUpdateInfo(service.getInfo());
    } catch (failure) {
      setError(messageOf(failure, "Failed to download update"));
      setStatus("error");
    }
  }, [service]);

  const applyAndRelaunch = useCallback(() => service.applyAndRelaunch(), [service]);

  useEffect(() => {
    if (!isInHost()) return;
    void checkForUpdates();
    const timer = setInterval(() => void checkForUpdates(), UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [checkForUpdates]);

  const value = useMemo<UpdateState>(
    () => ({ status, updateInfo, error, checkForUpdates, installUpdate, applyAndRelaunch }),
    [status, updateInfo, error, checkForUpdates, installUpdate, applyAndRelaunch],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}
