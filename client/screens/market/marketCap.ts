// Market capitalisations arrive in millions of US dollars, as numbers or as text with comma
// thousands separators ("2,850,000"); anything else is no value.

/** The capitalisation as a finite number of millions, or null when it does not read as one. */
export function readMarketCap(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return null;
  const text = value.replace(/,/g, "").trim();
  if (text === "") return null;
  const parsed = Number(text);
  return Number.isFinite(parsed) ? parsed : null;
}

/** True when the record has no capitalisation at all (null or absent), the case the fill-in repairs. */
export function isMarketCapMissing(value: unknown): boolean {
  return value === null || value === undefined;
}
