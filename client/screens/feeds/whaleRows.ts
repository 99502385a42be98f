// What the whale table reads from a transaction record, and the pager's arithmetic. Pure: no
// React, no DOM. Records come from the backend as they are, so every field is checked here.
import { isPlainObject } from "../../services/cacheEntry";

export const WHALE_PAGE_SIZE = 50;

/** The number of pages for `total` rows; at least 1, so the pager never reads "PAGE 1 / 0". */
export function pageCount(total: number): number {
  if (!Number.isFinite(total) || total <= 0) return 1;
  return Math.ceil(total / WHALE_PAGE_SIZE);
}

export type WhaleDirection = "buy" | "sell" | "other";

export interface WhaleRow {
  key: string;
  /** Upper case; null when the record names none. */
  symbol: string | null;
  entityName: string;
  /** Upper case, or "Institution" when the record names no position. */
  position: string;
  direction: WhaleDirection;
  /** The record's own type text, for the icon's label. */
  typeText: string;
  shares: number | null;
  totalValue: number | null;
  /** The date part of the filing time, or "N/A". */
  filingDay: string;
  sourceUrl: string | undefined;
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value.trim() !== "" ? value.trim() : undefined);
const amount = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

export function toWhaleRow(record: unknown, index: number): WhaleRow {
  const fields = isPlainObject(record) ? record : {};
  const type = text(fields.type)?.toUpperCase() ?? "";
  const filingDate = text(fields.filingDate);
  const id = text(fields.id) ?? (typeof fields.id === "number" ? String(fields.id) : "");
  return {
    key: `${id}:${index}`,
    symbol: text(fields.symbol)?.toUpperCase() ?? null,
    entityName: text(fields.entityName) ?? "Unknown Entity",
    position: text(fields.position)?.toUpperCase() ?? "Institution",
    direction: type === "BUY" ? "buy" : type === "SELL" ? "sell" : "other",
    typeText: type === "" ? "Unknown" : type,
    shares: amount(fields.shares),
    totalValue: amount(fields.totalValue),
    filingDay: filingDate ? filingDate.split("T")[0] : "N/A",
    sourceUrl: text(fields.sourceUrl),
  };
}
