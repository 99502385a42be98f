import * as Dialog from "@radix-ui/react-dialog";
import { Check, Pencil, Plus, Star, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { useCurrency } from "../../app/CurrencyProvider";
import { useMarketData } from "../../app/MarketDataProvider";
import { Tooltip } from "../../app/Tooltip";
import type { CallInput } from "../../services/callsService";
import { marketStocksService } from "../../services/marketStocksService";
import { MAX_PORTFOLIOS, PORTFOLIOS_UPDATED, portfolioService, type Portfolio, type Position } from "../../services/portfolioService";
import { usePortfolio, type ValuationRecord } from "../../services/portfolioValuation";
import { SESSION_KEYS, sessionStore } from "../../services/storage";
import { ConfirmDialog } from "./ConfirmDialog";
import { CreateSignalModal } from "./CreateSignalModal";
import { PositionsTable } from "./PositionsTable";

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** Runs a change of the portfolios; a failure (a limit, storage refusing) shows its message. */
function attempt(change: () => void, success: string): boolean {
  try {
    change();
    toast.success(success);
    return true;
  } catch (failure) {
    toast.error(messageOf(failure));
    return false;
  }
}

function usePortfolios(): Portfolio[] {
  const [portfolios, setPortfolios] = useState<Portfolio[]>(() => portfolioService.getPortfolios());
  useEffect(() => {
    const reload = () => setPortfolios(portfolioService.getPortfolios());
    reload();
    portfolioService.addEventListener(PORTFOLIOS_UPDATED, reload);
    return () => portfolioService.removeEventListener(PORTFOLIOS_UPDATED, reload);
  }, []);
  return portfolios;
}

/** The positions of a portfolio as the valuation reads them. */
function valuationRecords(positions: Position[]): ValuationRecord[] {
  return positions.map((p) => ({ id: p.id, symbol: p.symbol, entryPrice: p.entryPrice, quantity: p.quantity, callType: p.side, status: p.status, createdAt: p.createdAt }));
}

/**
 * The portfolio tracker: up to three portfolios kept on this machine, their positions valued with
 * the latest prices in the display currency, and positions added through the signal dialog.
 */
export function PortfolioPage() {
  const portfolios = usePortfolios();
  const { snapshot } = useMarketData();
  const { formatCurrency } = useCurrency();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [removing, setRemoving] = useState<Position | null>(null);
  const [adding, setAdding] = useState(false);

  const shown = portfolios.find((p) => p.id === selectedId) ?? portfolios.find((p) => p.isPrimary) ?? portfolios[0];
  useEffect(() => {
    if (shown && shown.id !== selectedId) setSelectedId(shown.id);
  }, [shown, selectedId]);

  // The command palette's "Add Holding" leaves this flag before it comes here.
  useEffect(() => {
    if (sessionStore.read(SESSION_KEYS.openAddHolding) === null) return;
    sessionStore.remove(SESSION_KEYS.openAddHolding);
    setAdding(true);
  }, []);

  const positions = shown?.positions;
  const records = useMemo(() => valuationRecords(positions ?? []), [positions]);
  const { positions: valued, summary } = usePortfolio(records, snapshot);

  if (!shown) return null;

  const addPosition = async (input: CallInput) => {
    try {
      portfolioService.addPosition(shown.id, input.symbol, input.entryPrice, input.quantity || 1, input.callType);
    } catch (failure) {
      toast.error("Failed to add asset");
      throw failure;
    }
    // The new position is valued once its price is in the cached stock list.
    void marketStocksService
      .getStock(input.symbol)
      .then(() => portfolioService.announce())
      .catch(() => undefined);
  };

  const saveRename = () => {
    if (!renaming) return;
    const name = renaming.text.trim();
    if (name === "") return;
    if (attempt(() => portfolioService.updatePortfolio(renaming.id, { name }), "Portfolio renamed")) setRenaming(null);
  };

  const step = (position: Position, delta: number) => {
    const next = Math.max(0, position.quantity + delta);
    if (next === 0) {
      setRemoving(position);
      return;
    }
    try {
      portfolioService.updatePosition(shown.id, position.id, { quantity: next });
    } catch (failure) {
      toast.error(messageOf(failure));
    }
  };

  const returns = summary.totalCapitalDeployed > 0 ? ((summary.totalPnL / summary.totalCapitalDeployed) * 100).toFixed(2) : "0.00";

  return (
    <div className="mx-auto flex h-full max-w-[80rem] flex-col gap-6 px-8 py-8">
      <header className="flex flex-wrap items-end gap-x-8 gap-y-4">
        <div>
          <h1 className="text-4xl">Portfolio</h1>
          <p className="mt-1 text-sm text-muted-foreground">Wealth Management Engine</p>
        </div>

        <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2">
          <div role="tablist" aria-label="Portfolios" className="flex flex-wrap items-center gap-1 rounded-xl border border-border bg-secondary/30 p-1">
            {portfolios.map((portfolio) =>
              renaming?.id === portfolio.id ? (
                <RenameField key={portfolio.id} text={renaming.text} onText={(text) => setRenaming({ id: portfolio.id, text })} onSave={saveRename} onCancel={() => setRenaming(null)} />
              ) : (
                <button
                  key={portfolio.id}
                  type="button"
                  role="tab"
                  aria-selected={portfolio.id === shown.id}
                  onClick={() => setSelectedId(portfolio.id)}
                  className={`flex items-center gap-1.5 rounded-lg px-3 py-1.5 text-sm transition-colors ${
                    portfolio.id === shown.id ? "bg-foreground text-background" : "text-muted-foreground hover:bg-accent hover:text-foreground"
                  }`}
                >
                  {portfolio.isPrimary && <Star aria-label="Primary" className="size-3.5 fill-current" />}
                  {portfolio.name}
                </button>
              ),
            )}
          </div>
          {portfolios.length < MAX_PORTFOLIOS && (
            <Tooltip content="Create new portfolio">
              <IconButton label="Create new portfolio" onClick={() => setCreating(true)}>
                <Plus className="size-4" aria-hidden="true" />
              </IconButton>
            </Tooltip>
          )}
          <IconButton label="Rename portfolio" onClick={() => setRenaming({ id: shown.id, text: shown.name })}>
            <Pencil className="size-4" aria-hidden="true" />
          </IconButton>
          {!shown.isPrimary && (
            <Tooltip content="Set as primary">
              <IconButton label="Set as primary" onClick={() => attempt(() => portfolioService.updatePortfolio(shown.id, { isPrimary: true }), "Set as primary portfolio")}>
                <Star className="size-4" aria-hidden="true" />
              </IconButton>
            </Tooltip>
          )}
          {portfolios.length > 1 && (
            <IconButton label="Delete portfolio" danger onClick={() => setDeleting(true)}>
              <Trash2 className="size-4" aria-hidden="true" />
            </IconButton>
          )}
        </div>

        <button
          type="button"
          onClick={() => setAdding(true)}
          className="inline-flex h-9 items-center gap-2 rounded-lg bg-primary px-4 text-sm font-medium text-primary-foreground transition-opacity hover:opacity-90"
        >
          <Plus className="size-4" aria-hidden="true" />
          Add Position
        </button>
      </header>

      <section aria-label="Summary" className="grid grid-cols-3 gap-4">
        <SummaryTile label="Total Value" value={formatCurrency(summary.totalValue)} />
        <SummaryTile label="Unrealized P&L" value={formatCurrency(summary.unrealizedPnL, { showSign: true })} tone={summary.unrealizedPnL >= 0 ? "rise" : "fall"} />
        <SummaryTile label="Returns" value={`${returns}%`} tone={summary.totalPnL >= 0 ? "rise" : "fall"} />
      </section>

      <PositionsTable
        valued={valued}
        positions={shown.positions}
        onStep={step}
        onRemove={(position) => setRemoving(position)}
      />

      <footer className="flex flex-wrap items-center justify-between gap-4 border-t border-border pt-3 font-mono text-xs text-muted-foreground">
        <span>Portfolio ID: {shown.id}</span>
        <span>Allocated Capital: {formatCurrency(summary.totalCapitalDeployed)}</span>
        <span>Integrity: 100% (LOCAL)</span>
      </footer>

      <NewPortfolioDialog
        open={creating}
        onOpenChange={setCreating}
        onCreate={(name) => {
          try {
            const created = portfolioService.createPortfolio(name);
            setSelectedId(created.id);
            setCreating(false);
            toast.success("Portfolio created");
          } catch (failure) {
            toast.error(messageOf(failure));
          }
        }}
      />

      <ConfirmDialog
        open={deleting}
        onOpenChange={setDeleting}
        title="Delete Portfolio?"
        confirmLabel="Delete Forever"
        onConfirm={() => attempt(() => portfolioService.deletePortfolio(shown.id), "Portfolio deleted")}
      >
        This will permanently delete <strong className="text-foreground">{shown.name}</strong> and all stocks contained within it. This action cannot be undone.
      </ConfirmDialog>

      <ConfirmDialog
        open={removing !== null}
        onOpenChange={(open) => !open && setRemoving(null)}
        title="Remove Position?"
        confirmLabel="Remove"
        onConfirm={() => removing && attempt(() => portfolioService.deletePosition(shown.id, removing.id), "Position removed")}
      >
        Are you sure you want to remove this stock from your portfolio?
      </ConfirmDialog>

      <CreateSignalModal open={adding} onClose={() => setAdding(false)} onCommit={addPosition} mode="position" title="Add Position" submitLabel="Track Asset" />
    </div>
  );
}

function IconButton({ label, onClick, danger = false, children }: { label: string; onClick: () => void; danger?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      className={`flex size-8 items-center justify-center rounded-lg text-muted-foreground transition-colors ${
        danger ? "hover:bg-fall/15 hover:text-fall" : "hover:bg-accent hover:text-foreground"
      }`}
    >
      {children}
    </button>
  );
}

function RenameField({ text, onText, onSave, onCancel }: { text: string; onText: (text: string) => void; onSave: () => void; onCancel: () => void }) {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") onSave();
    if (event.key === "Escape") onCancel();
  };
  return (
    <span className="flex items-center gap-1 px-1">
      <input
        autoFocus
        aria-label="Portfolio name"
        value={text}
        onChange={(e) => onText(e.target.value)}
        onKeyDown={onKeyDown}
        className="h-8 w-40 rounded-md border border-border bg-background px-2 text-sm outline-none focus:border-foreground/40"
      />
      <IconButton label="Save name" onClick={onSave}>
        <Check className="size-4" aria-hidden="true" />
      </IconButton>
      <IconButton label="Cancel renaming" onClick={onCancel}>
        <X className="size-4" aria-hidden="true" />
      </IconButton>
    </span>
  );
}

function SummaryTile({ label, value, tone }: { label: string; value: string; tone?: "rise" | "fall" }) {
  const color = tone === "rise" ? "text-rise" : tone === "fall" ? "text-fall" : "text-foreground";
  return (
    <div className="rounded-xl border border-border bg-secondary/20 px-5 py-4">
      <p className="text-xs font-medium uppercase tracking-wider text-muted-foreground">{label}</p>
      <p data-summary={label} className={`mt-2 font-mono text-2xl ${color}`}>
        {value}
      </p>
    </div>
  );
}

function NewPortfolioDialog({ open, onOpenChange, onCreate }: { open: boolean; onOpenChange: (open: boolean) => void; onCreate: (name: string) => void }) {
  const [name, setName] = useState("");
  useEffect(() => {
    if (open) setName("");
  }, [open]);
  const create = () => {
    const trimmed = name.trim();
    if (trimmed !== "") onCreate(trimmed);
  };
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-[200] bg-black/60 backdrop-blur-[2px]" />
        <Dialog.Content
          aria-describedby={undefined}
          className="fixed left-1/2 top-1/2 z-[201] w-[min(24rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 rounded-2xl border border-border bg-background p-6 text-foreground shadow-2xl focus:outline-none"
        >
          <Dialog.Title className="text-2xl">New Portfolio</Dialog.Title>
          <label htmlFor="portfolio-name" className="mt-5 block text-xs font-medium uppercase tracking-wider text-muted-foreground">
            Portfolio Name
          </label>
          <input
            id="portfolio-name"
            autoFocus
            value={name}
            placeholder="e.g. Growth Strategy"
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && create()}
            className="mt-1.5 w-full rounded-lg border border-border bg-secondary/40 px-3 py-2 text-sm outline-none focus:border-foreground/40"
          />
          <div className="mt-6 flex justify-end gap-2">
            <Dialog.Close className="rounded-lg px-4 py-2 text-sm text-muted-foreground transition-colors hover:bg-accent hover:text-foreground">Cancel</Dialog.Close>
            <button type="button" onClick={create} className="rounded-lg bg-primary px-4 py-2 text-sm font-medium text-primary-foreground transition-opacity hover:opacity-90">
              Create
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
