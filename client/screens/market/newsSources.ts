// News items as the dashboard's strip shows them: which items qualify, which packaged source
// picture belongs to a publisher name. No React here.
import type { NewsItem } from "../../services/newsService";

/** Known publishers, tried in this order; each has a packaged picture. */
export const SOURCE_ICONS: ReadonlyArray<readonly [string, string]> = [
  "yahoo",
  "seekingalpha",
  "benzinga",
  "chartmill",
  "reuters",
  "bloomberg",
].map((name) => [name, `/icons/sources/${name}.png`] as const);

/** The packaged picture of the first known publisher named in `source`, or null. */
export function sourceIconFor(source: unknown): string | null {
  if (typeof source !== "string") return null;
  const letters = source.toLowerCase().replace(/[^a-z]/g, "");
  if (letters === "") return null;
  for (const [name, path] of SOURCE_ICONS) if (letters.includes(name)) return path;
  return null;
}

/** A link the strip may open: only web addresses, never script or local ones. */
export function isWebUrl(url: unknown): url is string {
  if (typeof url !== "string" || url.trim() === "") return false;
  try {
    const { protocol } = new URL(url);
    return protocol === "https:" || protocol === "http:";
  } catch {
    return false;
  }
}

export const MAX_NEWS_ITEMS = 30;

/** The items that have both a title and a web address, the first 30. */
export function usableNews(items: readonly NewsItem[] | null | undefined): NewsItem[] {
  const out: NewsItem[] = [];
  for (const item of items ?? []) {
    if (out.length >= MAX_NEWS_ITEMS) break;
    if (item && typeof item.title === "string" && item.title.trim() !== "" && isWebUrl(item.url)) out.push(item);
  }
  return out;
}
