// The stocks page's list logic: the stock list merged with the snapshot, the rows shown for a
// query, and the fill-in of names and capitalisations from fundamentals. Pure functions, no
// React and no DOM, so that filtering a long list can be measured on its own.
import type { Fundamentals } from "../../services/fundamentalsService";
import type { StockRecord } from "../../services/marketStocksService";
import type { MarketSnapshot } from "../../services/marketSnapshotService";
import { matchesQuery, mergeBySymbol } from "../../services/stockSearchService";
import { isMarketCapMissing, readMarketCap } from "./marketCap";

export function hasName(record: { name?: unknown }): boolean {
  return typeof record.name === "string" && record.name.trim() !== "";
}

function hasSymbol(record: unknown): record is StockRecord {
  return typeof record === "object" && record !== null && typeof (record as StockRecord).symbol === "string" && (record as StockRecord).symbol.trim() !== "";
}

/**
 * The stock list with names and capitalisations taken from the snapshot entry of the same symbol
 * where the list has none. Records without a symbol cannot be shown or opened and are left out.
 */
export function mergeWithSnapshot(stocks: readonly unknown[], snapshot: MarketSnapshot | null | undefined): StockRecord[] {
  const bySymbol = new Map<string, { name?: unknown; marketCap?: unknown }>();
  if (snapshot && Array.isArray(snapshot.stocks)) {
    for (const entry of snapshot.stocks) {
      if (entry && typeof entry.symbol === "string" && !bySymbol.has(entry.symbol)) bySymbol.set(entry.symbol, entry);
    }
  }
  const merged: StockRecord[] = [];
  for (const record of stocks) {
    if (!hasSymbol(record)) continue;
    const entry = bySymbol.get(record.symbol);
    if (!entry) {
      merged.push(record);
      continue;
    }
    const next: StockRecord = { ...record };
    if (!hasName(record) && typeof entry.name === "string" && entry.name.trim() !== "") next.name = entry.name;
    if (isMarketCapMissing(record.marketCap)) next.marketCap = readMarketCap(entry.marketCap);
    merged.push(next);
  }
  return merged;
}

/** True when the record lacks a name or a capitalisation, the two things fundamentals can supply. */
export function needsDetails(record: StockRecord): boolean {
  return !hasName(record) || isMarketCapMissing(record.marketCap);
}

/**
 * The records with the looked-up answers filled in: the answer's name where the record has none,
 * its capitalisation where the record's is missing. The same array comes back when nothing changed.
 */
export function applyFundamentals(
  records: StockRecord[],
  lookedUp: ReadonlyMap<string, Fundamentals | null>,
): StockRecord[] {
  if (lookedUp.size === 0) return records;
  let changed = false;
  const out = records.map((record) => {
    if (!needsDetails(record)) return record;
    const answer = lookedUp.get(record.symbol);
    if (!answer) return record;
    let next = record;
    if (!hasName(record) && typeof answer.name === "string" && answer.name.trim() !== "") next = { ...next, name: answer.name };
    if (isMarketCapMissing(record.marketCap) && !isMarketCapMissing(answer.marketCap)) {
      next = { ...next, marketCap: readMarketCap(answer.marketCap) };
    }
    if (next !== record) changed = true;
    return next;
  });
  return changed ? out : records;
}

/**
 * The lower-cased symbol and name of every record, built once per list so that each keystroke
 * only compares text.
 */
export interface RowIndex {
  records: readonly StockRecord[];
  symbols: string[];
  names: string[];
}

export function buildRowIndex(records: readonly StockRecord[]): RowIndex {
  const symbols = new Array<string>(records.length);
  const names = new Array<string>(records.length);
  for (let i = 0; i < records.length; i++) {
    const { symbol, name } = records[i];
    symbols[i] = typeof symbol === "string" ? symbol.toLowerCase() : "";
    names[i] = typeof name === "string" ? name.toLowerCase() : "";
  }
  return { records, symbols, names };
}

/**
 * The rows shown for `query`: without one, the whole list in its order; with one, the list's
 * records whose symbol or name contains it, then the search results that pass the same test,
 * merged by symbol (a named result replaces an unnamed list record in place; new symbols go last).
 */
export function selectRows(index: RowIndex, results: readonly StockRecord[], query: string): StockRecord[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return index.records as StockRecord[];
  const { records, symbols, names } = index;
  const matches: StockRecord[] = [];
  for (let i = 0; i < records.length; i++) {
    if (symbols[i].includes(needle) || names[i].includes(needle)) matches.push(records[i]);
  }
  const found = results.filter((record) => matchesQuery(record, needle));
  if (found.length === 0) return matches;
  return [...mergeBySymbol(mergeBySymbol(new Map(), matches), found).values()];
}
