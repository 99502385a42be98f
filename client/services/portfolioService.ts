// The user's portfolios: up to three named lists of stock positions, kept on this machine only
// (local storage, nothing goes to the backend). Every change is written at once and announced with
// "portfolios:updated" on the service. A change that storage refuses is not kept: the caller gets
// the failure and the list stays as it was.
import { isPlainObject } from "./cacheEntry";
import { LOCAL_KEYS, localStore } from "./storage";

export const MAX_PORTFOLIOS = 3;
export const DEFAULT_PORTFOLIO_ID = "default-portfolio";
export const DEFAULT_PORTFOLIO_NAME = "Main Portfolio";
export const PORTFOLIOS_UPDATED = "portfolios:updated";

export type PositionSide = "BUY" | "SELL" | "HOLD";

export interface Position {
  id: string;
  /** Upper case. */
  symbol: string;
  /** US dollars. */
  entryPrice: number;
  /** Shares; may be fractional. */
  quantity: number;
  side: PositionSide | (string & {});
  status: string;
  createdAt: number;
}

export interface Portfolio {
  id: string;
  name: string;
  isPrimary: boolean;
  createdAt: number;
  /** Newest first. */
  positions: Position[];
}

export type PortfolioChanges = Partial<Omit<Portfolio, "id" | "positions">>;

const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

function defaultPortfolio(): Portfolio {
  return { id: DEFAULT_PORTFOLIO_ID, name: DEFAULT_PORTFOLIO_NAME, isPrimary: true, createdAt: Date.now(), positions: [] };
}

/**
 * The stored list made usable: elements that are no portfolio (no text id) are dropped, a missing
 * position list becomes empty and positions that are no records are dropped, and exactly one
 * portfolio is primary (the first marked one, else the first). Null when nothing usable is left.
 */
function readStored(value: unknown): Portfolio[] | null {
  if (!Array.isArray(value)) return null;
  const portfolios = value
    .filter((entry): entry is Record<string, unknown> => isPlainObject(entry) && typeof entry.id === "string")
    .map((entry) => ({
      ...entry,
      positions: Array.isArray(entry.positions) ? entry.positions.filter(isPlainObject) : [],
    })) as unknown as Portfolio[];
  if (portfolios.length === 0) return null;
  const primary = Math.max(
    0,
    portfolios.findIndex((p) => p.isPrimary === true),
  );
  return portfolios.map((p, i) => ({ ...p, isPrimary: i === primary }));
}

/** The portfolios and their positions, with change events (the application uses `portfolioService`). */
export class PortfolioService extends EventTarget {
  private portfolios: Portfolio[];
  private lastStamp = 0;

  constructor() {
    super();
    this.portfolios = this.load();
  }

  private load(): Portfolio[] {
    const entry = localStore.readJson(LOCAL_KEYS.portfolios);
    if (entry.kind === "absent") {
      const initial = [defaultPortfolio()];
      this.write(initial, () => undefined);
      return initial;
    }
    const stored = entry.kind === "value" ? readStored(entry.value) : null;
    if (stored === null) {
      // Kept in memory only: the stored value stays until the next change overwrites it.
      console.error("PortfolioService: hydration failed", entry.kind === "unreadable" ? entry.failure : entry.value);
      return [defaultPortfolio()];
    }
    return stored;
  }

  private write(list: Portfolio[], onError: (failure: unknown) => void): boolean {
    return localStore.writeJson(LOCAL_KEYS.portfolios, list, onError);
  }

  /** Writes `next` whole; only when storage took it does it become the list, announced. */
  private commit(next: Portfolio[]): void {
    let failure: unknown = null;
    if (!this.write(next, (error) => (failure = error))) {
      throw failure ?? new Error("Could not save portfolios");
    }
    this.portfolios = next;
    this.announce();
  }

  /** A creation time in ms, one later than the previous when made within the same millisecond (ids stay unique). */
  private stamp(): number {
    this.lastStamp = Math.max(Date.now(), this.lastStamp + 1);
    return this.lastStamp;
  }

  /** Reads the stored list again (as at start) and announces it. */
  reload(): void {
    this.portfolios = this.load();
    this.announce();
  }

  /** Raises "portfolios:updated" with the current list as its detail. */
  announce(): void {
    this.dispatchEvent(new CustomEvent(PORTFOLIOS_UPDATED, { detail: this.getPortfolios() }));
  }

  getPortfolios(): Portfolio[] {
    return clone(this.portfolios);
  }

  /** The primary portfolio, else the first. */
  getPrimaryPortfolio(): Portfolio {
    return clone(this.portfolios.find((p) => p.isPrimary) ?? this.portfolios[0]);
  }

  createPortfolio(name: string): Portfolio {
    if (this.portfolios.length >= MAX_PORTFOLIOS) throw new Error("Maximum of 3 portfolios allowed");
    const createdAt = this.stamp();
    const portfolio: Portfolio = { id: `portfolio-${createdAt}`, name, isPrimary: false, createdAt, positions: [] };
    this.commit([...clone(this.portfolios), portfolio]);
    return clone(portfolio);
  }

  /**
   * `isPrimary: true` makes this portfolio the only primary one and applies nothing else of the
   * changes; other changes are merged (never the id or the positions, and never a primary taken
   * away: one portfolio is always primary).
   */
  updatePortfolio(id: string, changes: PortfolioChanges): void {
    if (!this.portfolios.some((p) => p.id === id)) return;
    let next: Portfolio[];
    if (changes.isPrimary === true) {
      next = clone(this.portfolios).map((p) => ({ ...p, isPrimary: p.id === id }));
    } else {
      const rest: Partial<Portfolio> = { ...changes };
      delete rest.isPrimary;
      delete rest.id;
      delete rest.positions;
      next = clone(this.portfolios).map((p) => (p.id === id ? { ...p, ...rest } : p));
    }
    this.commit(next);
  }

  deletePortfolio(id: string): void {
    if (this.portfolios.length <= 1) throw new Error("Cannot delete the only portfolio");
    const removed = this.portfolios.find((p) => p.id === id);
    if (!removed) return;
    const next = clone(this.portfolios).filter((p) => p.id !== id);
    if (removed.isPrimary) next[0].isPrimary = true;
    this.commit(next);
  }

  /** A new position at the head of the portfolio's list; undefined for an unknown portfolio. */
  addPosition(portfolioId: string, symbol: string, entryPrice: number, quantity: number, side: PositionSide | string): Position | undefined {
    if (!this.portfolios.some((p) => p.id === portfolioId)) return undefined;
    const createdAt = this.stamp();
    const position: Position = { id: `pos-${createdAt}`, symbol: symbol.toUpperCase(), entryPrice, quantity, side, status: "ACTIVE", createdAt };
    this.commit(clone(this.portfolios).map((p) => (p.id === portfolioId ? { ...p, positions: [position, ...p.positions] } : p)));
    return clone(position);
  }

  updatePosition(portfolioId: string, positionId: string, changes: Partial<Omit<Position, "id">>): void {
    const portfolio = this.portfolios.find((p) => p.id === portfolioId);
    if (!portfolio?.positions.some((pos) => pos.id === positionId)) return;
    const next = clone(this.portfolios).map((p) =>
      p.id === portfolioId ? { ...p, positions: p.positions.map((pos) => (pos.id === positionId ? { ...pos, ...changes, id: pos.id } : pos)) } : p,
    );
    this.commit(next);
  }

  deletePosition(portfolioId: string, positionId: string): void {
    if (!this.portfolios.some((p) => p.id === portfolioId)) return;
    this.commit(clone(this.portfolios).map((p) => (p.id === portfolioId ? { ...p, positions: p.positions.filter((pos) => pos.id !== positionId) } : p)));
  }
}

export const portfolioService = new PortfolioService();
