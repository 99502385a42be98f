// Company and market news. No ordering or filtering here: the screens sort and filter.
import { authFetch } from "./authFetch";
import { isPlainObject, readJsonBody } from "./cacheEntry";

export const NEWS_PATH = "/api/market/news";

export interface NewsItem {
  id: string | number;
  title: string;
  url: string;
  /** Publisher name. */
  source: string;
  image?: string;
  /** ISO-8601 time. */
  publishedAt: string;
  [field: string]: unknown;
}

/** The list inside a parsed news answer; anything else is an empty list. */
export function unwrapNews(body: unknown): NewsItem[] {
  let list: unknown = body;
  if (isPlainObject(body) && "success" in body) list = body.success === true ? body.data : null;
  return Array.isArray(list) ? (list.filter(isPlainObject) as NewsItem[]) : [];
}

async function readNews(path: string): Promise<NewsItem[]> {
  try {
    const response = await authFetch(path);
    if (!response.ok) return [];
    return unwrapNews(await readJsonBody(response));
  } catch (failure) {
    console.error("[newsService] Failed to fetch news:", failure);
    return [];
  }
}

export const newsService = {
  getCompanyNews(symbol: string): Promise<NewsItem[]> {
    return readNews(`${NEWS_PATH}/${encodeURIComponent(String(symbol).toUpperCase())}`);
  },
  getGeneralNews(): Promise<NewsItem[]> {
    return readNews(NEWS_PATH);
  },
};
