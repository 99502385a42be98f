import { useVirtualizer } from "@tanstack/react-virtual";
import { Plus, RefreshCw, Search } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { Spinner } from "../../app/Spinner";
import { Tooltip } from "../../app/Tooltip";
import { CALLS_CREATE_FAILED, callsEventBus, callsService, type CallInput } from "../../services/callsService";
import { globalCallsService } from "../../services/globalCallsService";
import { emit, isLocalId, LOCAL_ID_PREFIX } from "../../services/localFirstStore";
import { SIGNALS_CREATE_FAILED, SIGNALS_UPDATED, signalsEventBus, signalsService, type Signal } from "../../services/signalsService";
import { SESSION_KEYS, sessionStore } from "../../services/storage";
import { CallCard } from "./CallCard";
import { CreateSignalModal } from "./CreateSignalModal";
import { CustomSelect } from "./CustomSelect";
import {
  NO_FILTERS,
  SORT_LABELS,
  SORT_OPTIONS,
  STATUS_OPTIONS,
  TIME_LABELS,
  TIME_OPTIONS,
  TYPE_OPTIONS,
  callKey,
  mergeCalls,
  selectCalls,
  type HubCall,
  type HubFilters,
  type HubSort,
} from "./marketHub";

export const REFRESH_COOLDOWN_MS = 10_000;
const COOLDOWN_STEP_MS = 1000;
export const POST_FAILED_MESSAGE = "Failed to post signal. Please try again.";

/** A card's height before it is measured; cards with reasoning grow beyond it. */
const ESTIMATED_CARD_PX = 196;
const CARD_GAP_PX = 12;

/** The user's own signals as listed: they are the user's, so the author reads "you". */
function ownSignals(signals: Signal[]): HubCall[] {
  return signals.map((signal) => ({ ...signal, authorId: "you" }));
}

interface HubList {
  calls: HubCall[];
  /** Ids of the user's own calls (those the calls and signals stores hold). */
  own: ReadonlySet<string>;
}

/**
 * The feed first, then the user's calls from the calls store and from the signals store (where a
 * signal posted here waits for the backend), duplicates dropped. If the stores fail, the feed
 * alone; if that fails too, nothing.
 */
async function loadHubList(fresh: boolean): Promise<HubList> {
  try {
    const [feed, calls, signals] = await Promise.all([
      globalCallsService.getGlobalCalls({ fresh }),
      callsService.getCalls(),
      signalsService.getSignals(),
    ]);
    const own = new Set<string>();
    for (const call of [...calls, ...signals]) if (typeof call.id === "string") own.add(call.id);
    return { calls: mergeCalls(feed, calls, ownSignals(signals)), own };
  } catch (failure) {
    console.error("[ExplorePage] Could not read the calls store:", failure);
    try {
      return { calls: await globalCallsService.getGlobalCalls(), own: new Set() };
    } catch {
      return { calls: [], own: new Set() };
    }
  }
}

function useHubList() {
  const [list, setList] = useState<HubList>({ calls: [], own: new Set() });
  const [loading, setLoading] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const latest = useRef(0);
  const live = useRef(true);

  const load = useCallback(async (fresh = false) => {
    const run = ++latest.current;
    setLoading(true);
    const next = await loadHubList(fresh);
    // Loads overlap when events come quickly; the last one started decides what shows.
    if (!live.current || run !== latest.current) return;
    setList(next);
    setLoading(false);
    setLoaded(true);
  }, []);

  useEffect(() => {
    live.current = true;
    void load();
    const reload = () => void load();
    signalsEventBus.addEventListener(SIGNALS_UPDATED, reload);
    callsEventBus.addEventListener("calls:updated", reload);
    return () => {
      live.current = false;
      signalsEventBus.removeEventListener(SIGNALS_UPDATED, reload);
      callsEventBus.removeEventListener("calls:updated", reload);
    };
  }, [load]);

  return { list, setList, loading, loaded, load };
}

function useCooldown(): [number, () => void] {
  const [cooldown, setCooldown] = useState(0);
  const counting = cooldown > 0;
  useEffect(() => {
    if (!counting) return;
    const timer = setInterval(() => setCooldown((ms) => Math.max(0, ms - COOLDOWN_STEP_MS)), COOLDOWN_STEP_MS);
    return () => clearInterval(timer);
  }, [counting]);
  return [cooldown, () => setCooldown(REFRESH_COOLDOWN_MS)];
}

/** A post that the backend did not take stays local; the user hears of it here. */
function usePostFailureToast() {
  useEffect(() => {
    const tell = () => toast.error(POST_FAILED_MESSAGE);
    signalsEventBus.addEventListener(SIGNALS_CREATE_FAILED, tell);
    callsEventBus.addEventListener(CALLS_CREATE_FAILED, tell);
    return () => {
      signalsEventBus.removeEventListener(SIGNALS_CREATE_FAILED, tell);
      callsEventBus.removeEventListener(CALLS_CREATE_FAILED, tell);
    };
  }, []);
}

/**
 * The Market Hub: the community's calls with the user's own, searched, filtered and sorted; new
 * signals posted through the signal dialog. It owns no storage: the calls feed and the calls and
 * signals stores hold everything it shows.
 */
export function ExplorePage() {
  const { list, setList, loading, loaded, load } = useHubList();
  const [cooldown, startCooldown] = useCooldown();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [filters, setFilters] = useState<HubFilters>(NO_FILTERS);
  const [sort, setSort] = useState<HubSort>("newest");
  const [closing, setClosing] = useState<ReadonlySet<string>>(new Set());
  usePostFailureToast();

  // The command palette's "Post Signal" leaves this flag before it comes here.
  useEffect(() => {
    if (sessionStore.read(SESSION_KEYS.openPostSignal) === null) return;
    sessionStore.remove(SESSION_KEYS.openPostSignal);
    setDialogOpen(true);
  }, []);

  const refresh = () => {
    if (loading || cooldown > 0) return;
    startCooldown();
    void load(true);
  };

  const post = async (input: CallInput) => {
    const now = Date.now();
    const head: HubCall = {
      id: `${LOCAL_ID_PREFIX}${now}`,
      symbol: input.symbol,
      callType: input.callType,
      entryPrice: input.entryPrice,
      targetPrice: input.targetPrice,
      stopLoss: input.stopLoss,
      timeHorizon: input.timeHorizon,
      reasoning: input.reasoning,
      status: "ACTIVE",
      createdAt: now,
      authorId: "you",
    };
    setList((current) => ({ ...current, calls: [head, ...current.calls] }));
    emit(signalsEventBus, SIGNALS_UPDATED);
    try {
      await signalsService.createSignal(input);
    } catch (failure) {
      console.error("Failed to post signal", failure);
      toast.error(POST_FAILED_MESSAGE);
      setList((current) => ({ ...current, calls: current.calls.filter((call) => call !== head) }));
      emit(signalsEventBus, SIGNALS_UPDATED);
    }
  };

  const close = async (id: string) => {
    setClosing((ids) => new Set(ids).add(id));
    try {
      await callsService.closeCall(id);
      toast.success("Signal closed");
      await load(true);
    } catch {
      toast.error("Failed to close signal");
    } finally {
      setClosing((ids) => {
        const next = new Set(ids);
        next.delete(id);
        return next;
      });
    }
  };

  const visible = useMemo(() => selectCalls(list.calls, filters, sort, Date.now()), [list.calls, filters, sort]);
  const setFilter = <K extends keyof HubFilters>(key: K, value: HubFilters[K]) => setFilters((f) => ({ ...f, [key]: value }));

  return (
    <div className="mx-auto flex h-full max-w-[72rem] flex-col px-8 pt-8">
      <header className="flex items-end justify-between gap-6">
        <div>
          <h1 className="text-4xl">Market Signals</h1>
          <p className="mt-1 text-sm text-muted-foreground">Global market intelligence and sentiment stream</p>
        </div>
        <div className="flex items-center gap-2">
          <Tooltip content={cooldown > 0 ? `Cooldown (${Math.ceil(cooldown / 1000)}s)` : "Refresh data"}>
            <button
              type="button"
              aria-label="Refresh data"
              disabled={loading || cooldown > 0}
              onClick={refresh}
              className="flex size-9 items-center justify-center rounded-lg border border-border text-muted-foreground transition-colors hover:bg-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-40"
            >
              <RefreshCw className={`size-4 ${loading && loaded ? "animate-spin" : ""}`} aria-hidden="true" />
            </button>
          </Tooltip>
          <button
            type="button"
            onClick={() => setDialogOpen(true)}
            className="inline-flex h-9 items-center gap-2 rounded-lg bg-primary px-4 text-sm font-medium text-primary-foreground transition-opacity hover:opacity-90"
          >
            <Plus className="size-4" aria-hidden="true" />
            Post Signal
          </button>
        </div>
      </header>

      <div className="mt-6 flex items-center gap-2" role="search">
        <label className="relative flex min-w-0 flex-1 items-center">
          <Search className="pointer-events-none absolute left-3 size-4 text-muted-foreground" aria-hidden="true" />
          <input
            type="search"
            aria-label="Search by symbol"
            placeholder="Search by symbol..."
            value={filters.search}
            onChange={(e) => setFilter("search", e.target.value)}
            className="h-9 w-full rounded-lg border border-border bg-secondary/40 pl-9 pr-3 text-sm outline-none placeholder:text-muted-foreground/70 focus:border-foreground/40"
          />
        </label>
        <CustomSelect ariaLabel="Type" className="w-32" value={filters.type} onChange={(v) => setFilter("type", v)} options={TYPE_OPTIONS} placeholder="All types" />
        <CustomSelect ariaLabel="Status" className="w-32" value={filters.status} onChange={(v) => setFilter("status", v)} options={STATUS_OPTIONS} placeholder="All status" />
        <CustomSelect ariaLabel="Time" className="w-32" value={filters.time} onChange={(v) => setFilter("time", v)} options={TIME_OPTIONS} labels={TIME_LABELS} placeholder="All time" />
        <span className="w-4" />
        <CustomSelect ariaLabel="Sort" className="w-32" value={sort} onChange={setSort} options={SORT_OPTIONS} labels={SORT_LABELS} placeholder="Newest" />
      </div>

      <CallList calls={visible} loading={loading && !loaded} own={list.own} closing={closing} onClose={(id) => void close(id)} />

      <CreateSignalModal open={dialogOpen} onClose={() => setDialogOpen(false)} onCommit={post} />
    </div>
  );
}

function CallList({
  calls,
  loading,
  own,
  closing,
  onClose,
}: {
  calls: HubCall[];
  loading: boolean;
  own: ReadonlySet<string>;
  closing: ReadonlySet<string>;
  onClose: (id: string) => void;
}) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const getItemKey = useCallback((index: number) => callKey(calls[index] ?? {}), [calls]);
  const virtualizer = useVirtualizer({
    count: loading ? 0 : calls.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ESTIMATED_CARD_PX,
    gap: CARD_GAP_PX,
    overscan: 6,
    getItemKey,
  });

  return (
    <div ref={scrollRef} data-hub-scroll="" className="mt-5 min-h-0 flex-1 overflow-y-auto pb-8">
      {loading ? (
        <div className="flex flex-col items-center justify-center gap-3 py-24 text-sm text-muted-foreground">
          <Spinner size="lg" />
          Loading signals...
        </div>
      ) : calls.length === 0 ? (
        <div className="flex flex-col items-center justify-center gap-1 py-24 text-center">
          <p className="text-lg">No market calls yet</p>
          <p className="text-sm text-muted-foreground">Try adjusting filters or check back later.</p>
        </div>
      ) : (
        <div role="list" aria-label="Market calls" className="relative" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const call = calls[item.index];
            const id = typeof call.id === "string" ? call.id : null;
            const closable = id !== null && own.has(id) && call.status === "ACTIVE" && !isLocalId(id);
            return (
              <div
                key={item.key}
                role="listitem"
                data-index={item.index}
                ref={virtualizer.measureElement}
                className="absolute left-0 top-0 w-full"
                style={{ transform: `translateY(${item.start}px)` }}
              >
                <CallCard call={call} onClose={closable ? () => onClose(id) : undefined} closing={id !== null && closing.has(id)} />
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
