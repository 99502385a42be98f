import { AlertTriangle } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAIGeneration } from "../../../app/AIGenerationProvider";
import { Spinner } from "../../../app/Spinner";
import { isPlainObject } from "../../../services/cacheEntry";
import { workspaceService } from "../../../services/workspaceService";
import { computeAll } from "./formula";
import { WorkspaceAIPanel } from "./WorkspaceAIPanel";
import { WorkspaceGrid } from "./WorkspaceGrid";
import { WorkspaceStore } from "./workspaceStore";

export const EMPTY_REPLY_TEXT = "The AI returned an empty response. Please try again.";
export const FAILED_REPLY_TEXT = "An error occurred while communicating with the AI. Please try again.";

/** The query the page sends on its own when another page sends a stock to the workspace. */
export function arrivalQuery(symbol: string, intent: unknown): string {
  return intent === "model-signal"
    ? `Import data for ${symbol} and show me the active signals.`
    : `Import market data and set up a trading model for ${symbol}.`;
}

/**
 * The request the page makes on its own when it was opened with a stock (`symbol`, `intent`,
 * `context` in the navigation state): once the workspace is loaded and no other request runs. The
 * state is replaced with an empty one first, so going back and forth does not send it again.
 */
function useArrivalRequest(store: WorkspaceStore, ready: boolean) {
  const location = useLocation();
  const navigate = useNavigate();
  const { isGenerating, setGenerating } = useAIGeneration();
  const handled = useRef<string | null>(null);

  useEffect(() => {
    const state: unknown = location.state;
    if (!ready || isGenerating || !isPlainObject(state)) return;
    const symbol = typeof state.symbol === "string" ? state.symbol.trim().toUpperCase() : "";
    if (symbol === "" || handled.current === location.key) return;
    handled.current = location.key;
    navigate(`${location.pathname}${location.search}${location.hash}`, { replace: true, state: {} });

    const query = arrivalQuery(symbol, state.intent);
    const context = isPlainObject(state.context) ? state.context : {};
    // The question and the two failure texts wait for the next change to be saved.
    const history = store.addUserMessage(query, { save: false });
    setGenerating(true);
    void (async () => {
      try {
        const answer = await workspaceService.ask({ query, grid: store.document.cells, messages: history, context });
        if (answer.kind === "reply") {
          store.applyAI(answer.reply);
        } else if (answer.kind === "empty") {
          store.addAssistantMessage(EMPTY_REPLY_TEXT, { save: false });
        } else {
          console.error("Workspace auto AI error", answer.reason);
          store.addAssistantMessage(FAILED_REPLY_TEXT, { save: false });
        }
      } finally {
        setGenerating(false);
      }
    })();
  }, [ready, isGenerating, location, navigate, store, setGenerating]);
}

/** Saves what is not saved yet when the page is left or the window goes away. */
function useSaveOnLeave(store: WorkspaceStore) {
  useEffect(() => {
    const flush = () => {
      if (store.hasUnsavedChanges) store.saveNow({ keepalive: true });
    };
    window.addEventListener("pagehide", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      flush();
    };
  }, [store]);
}

function LoadFailure({ reason, onRetry, onStartEmpty }: { reason: string; onRetry(): void; onStartEmpty(): void }) {
  const [confirming, setConfirming] = useState(false);
  return (
    <div role="alert" className="m-auto flex max-w-md flex-col items-center gap-4 rounded-lg border border-border p-8 text-center">
      <AlertTriangle className="size-8 text-fall" />
      <div>
        <h2 className="text-lg font-semibold">The workspace could not be loaded</h2>
        <p className="mt-1 text-sm text-muted-foreground">{reason} Nothing has been changed or saved.</p>
      </div>
      {confirming ? (
        <div className="flex flex-col items-center gap-3">
          <p className="text-sm">
            Start with an empty workspace? Your first change then <strong>replaces the workspace stored on the server</strong>.
          </p>
          <div className="flex gap-2">
            <button type="button" onClick={onStartEmpty} className="rounded-md bg-fall px-3 py-1.5 text-sm text-white">
              Replace stored workspace
            </button>
            <button type="button" onClick={() => setConfirming(false)} className="rounded-md border border-border px-3 py-1.5 text-sm">
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <div className="flex gap-2">
          <button type="button" onClick={onRetry} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground">
            Retry
          </button>
          <button type="button" onClick={() => setConfirming(true)} className="rounded-md border border-border px-3 py-1.5 text-sm">
            Start empty
          </button>
        </div>
      )}
    </div>
  );
}

/** The workspace: the spreadsheet beside the Quant Assistant. */
export function WorkspacePage() {
  const [store] = useState(() => new WorkspaceStore());
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const { isGenerating } = useAIGeneration();
  const [panelShown, setPanelShown] = useState(true);
  const { document, load } = snapshot;
  const computed = useMemo(() => computeAll(document.cells), [document.cells]);

  useEffect(() => {
    void store.load();
  }, [store]);
  useSaveOnLeave(store);
  useArrivalRequest(store, load.phase === "ready");

  return (
    <motion.div
      id="induction-workspace"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.3 }}
      className="flex h-full min-h-[32rem] flex-col gap-4 px-6 py-6"
    >
      <div>
        <h1 className="text-3xl">Workspace</h1>
        <p className="mt-1 text-sm text-muted-foreground">Computational modeling layer</p>
      </div>
      {load.phase === "loading" ? (
        <div data-workspace-loading="" className="flex flex-1 items-center justify-center">
          <Spinner size="lg" />
        </div>
      ) : load.phase === "failed" ? (
        <LoadFailure reason={load.reason} onRetry={() => void store.load()} onStartEmpty={() => store.startEmpty()} />
      ) : (
        <div className="flex min-h-0 flex-1">
          <div className="min-w-0 transition-[width] duration-300" style={{ width: panelShown ? "70%" : "100%" }}>
            <WorkspaceGrid
              store={store}
              document={document}
              computed={computed}
              saveStatus={snapshot.save}
              saveFailure={snapshot.saveFailure}
              locked={isGenerating}
              panelShown={panelShown}
              onTogglePanel={() => setPanelShown((shown) => !shown)}
            />
          </div>
          <div
            data-assistant-column=""
            inert={!panelShown}
            className={`min-w-0 overflow-hidden transition-[width,padding] duration-300 ${panelShown ? "pl-4" : "pl-0"}`}
            style={{ width: panelShown ? "30%" : "0%" }}
          >
            <WorkspaceAIPanel store={store} messages={document.messages} />
          </div>
        </div>
      )}
    </motion.div>
  );
}
