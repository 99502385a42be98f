import { Spinner } from "../app/Spinner";
import { useUpdate } from "./UpdateProvider";

const BUTTON =
  "inline-flex h-9 items-center justify-center rounded-lg bg-primary px-4 text-sm font-medium text-primary-foreground transition hover:bg-primary/90 disabled:cursor-not-allowed disabled:opacity-60";
const LINK_BUTTON = "text-sm text-muted-foreground underline-offset-4 transition hover:text-foreground hover:underline";

/** The update box of the settings page: what the update state is and the one step the user can take. */
export function UpdateControls() {
  const { status, updateInfo, error, checkForUpdates, installUpdate, applyAndRelaunch } = useUpdate();
  const check = () => void checkForUpdates();

  let content;
  if (status === "uptodate") {
    content = (
      <>
        <p className="text-sm">Your application is up to date</p>
        <button type="button" className={LINK_BUTTON} onClick={check}>
          Check again
        </button>
      </>
    );
  } else if (status === "available" && updateInfo) {
    content = (
      <>
        <div className="min-w-0 flex-1">
          <p className="text-sm font-medium">
            New Update: <span data-update-version="">{updateInfo.version}</span>
          </p>
          {updateInfo.body !== "" && (
            <p className="truncate text-xs text-muted-foreground" title={updateInfo.body}>
              {updateInfo.body}
            </p>
          )}
        </div>
        <button type="button" className={BUTTON} onClick={() => void installUpdate()}>
          Update Now
        </button>
      </>
    );
  } else if (status === "downloading") {
    content = (
      <p className="flex items-center gap-2 text-sm" role="status">
        <Spinner size="sm" />
        Downloading update...
      </p>
    );
  } else if (status === "ready") {
    content = (
      <>
        <p className="text-sm">Update ready to install</p>
        <button type="button" className={BUTTON} onClick={() => void applyAndRelaunch()}>
          Restart
        </button>
      </>
    );
  } else if (status === "error") {
    content = (
      <>
        <p className="min-w-0 flex-1 break-words text-sm text-fall" role="alert">
          Error: {error}
        </p>
        <button type="button" className={LINK_BUTTON} onClick={check}>
          Try check again
        </button>
      </>
    );
  } else {
    const checking = status === "checking";
    content = (
      <button type="button" className={BUTTON} onClick={check} disabled={checking}>
        {checking ? "Checking..." : "Check for updates"}
      </button>
    );
  }

  return (
    <div data-update-status={status} className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-border bg-secondary/40 px-4 py-3">
      {content}
    </div>
  );
}
