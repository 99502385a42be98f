import { Globe, RefreshCw } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useState } from "react";
import { Tooltip } from "../../app/Tooltip";
import { newsService, type NewsItem } from "../../services/newsService";
import { formatRelativeAge, formatShortDate } from "./format";
import { sourceIconFor, usableNews } from "./newsSources";
import { useTailedLoad } from "./useTailedLoad";

export const NEWS_PER_PAGE = 3;
export const NEWS_ROTATION_MS = 6000;

function SourcePicture({ item }: { item: NewsItem }) {
  const candidates = [typeof item.image === "string" && item.image !== "" ? item.image : null, sourceIconFor(item.source)].filter(
    (src): src is string => src !== null,
  );
  const [failed, setFailed] = useState(0);
  const src = candidates[failed];
  if (!src) return <Globe aria-hidden="true" data-source-globe="" className="size-4 shrink-0 text-muted-foreground" />;
  return (
    <img
      src={src}
      alt=""
      data-source-picture=""
      onError={() => setFailed((n) => n + 1)}
      className="size-4 shrink-0 rounded-sm object-cover"
    />
  );
}

function NewsCard({ item, now }: { item: NewsItem; now: number }) {
  const source = typeof item.source === "string" && item.source.trim() !== "" ? item.source : "News";
  return (
    <a
      href={item.url}
      target="_blank"
      rel="noopener noreferrer"
      referrerPolicy="no-referrer"
      data-news-card=""
      className="group flex h-full min-w-0 flex-col gap-2 rounded-xl border border-border bg-secondary/30 p-4 transition-colors hover:border-foreground/30 hover:bg-secondary/60"
    >
      <span className="flex min-w-0 items-center gap-2 text-[11px] text-muted-foreground">
        <SourcePicture item={item} />
        <span className="truncate font-medium text-foreground/80">{source}</span>
        <span className="ml-auto shrink-0 font-mono">{formatShortDate(item.publishedAt)}</span>
      </span>
      <span className="line-clamp-2 text-sm font-medium leading-snug text-foreground group-hover:underline">{item.title}</span>
      <span className="mt-auto font-mono text-[11px] text-muted-foreground">{formatRelativeAge(item.publishedAt, now)}</span>
    </a>
  );
}

function SkeletonCard() {
  return (
    <div data-news-skeleton="" className="flex h-full flex-col gap-3 rounded-xl border border-border p-4">
      <span className="h-3 w-1/3 animate-pulse rounded bg-muted" />
      <span className="h-3.5 w-full animate-pulse rounded bg-muted" />
      <span className="h-3.5 w-2/3 animate-pulse rounded bg-muted" />
    </div>
  );
}

/**
 * The strip of recent market news: three cards at a time, advancing every 6 seconds while there
 * is more than one page and the pointer is not over it.
 */
export function RecentDevelopments() {
  const [items, setItems] = useState<NewsItem[]>([]);
  const [page, setPage] = useState(0);
  const [hovered, setHovered] = useState(false);
  const { loading, reload } = useTailedLoad(async (isCurrent) => {
    try {
      const news = usableNews(await newsService.getGeneralNews());
      if (isCurrent()) setItems(news);
    } catch (failure) {
      console.error("Failed to load news", failure);
    }
  });

  const pageCount = Math.ceil(items.length / NEWS_PER_PAGE);
  const current = pageCount > 0 ? page % pageCount : 0;

  useEffect(() => {
    if (pageCount <= 1 || hovered) return;
    const timer = setInterval(() => setPage((p) => (p + 1) % pageCount), NEWS_ROTATION_MS);
    return () => clearInterval(timer);
  }, [pageCount, hovered]);

  const shown = items.slice(current * NEWS_PER_PAGE, current * NEWS_PER_PAGE + NEWS_PER_PAGE);
  const now = Date.now();

  return (
    <section aria-labelledby="recent-developments" onMouseEnter={() => setHovered(true)} onMouseLeave={() => setHovered(false)}>
      <div className="mb-3 flex items-center gap-3">
        <h2 id="recent-developments" className="text-2xl">
          Recent Developments
        </h2>
        <Tooltip content="Refresh news feed">
          <button
            type="button"
            aria-label="Refresh news feed"
            onClick={reload}
            disabled={loading}
            className="rounded-md p-1.5 text-muted-foreground transition hover:bg-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-50"
          >
            <RefreshCw className={`size-3.5 ${loading ? "animate-spin" : ""}`} aria-hidden="true" />
          </button>
        </Tooltip>
        {!loading && items.length > 0 && (
          <>
            <span className="flex items-center gap-1.5 rounded-full border border-border px-2 py-0.5 font-mono text-[10px] tracking-widest text-muted-foreground">
              <span className="size-1.5 animate-pulse rounded-full bg-rise" aria-hidden="true" />
              LIVE FEED
            </span>
            <span className="ml-auto flex items-center gap-1.5" role="tablist" aria-label="News pages">
              {Array.from({ length: pageCount }, (_, i) => (
                <button
                  key={i}
                  type="button"
                  role="tab"
                  aria-selected={i === current}
                  aria-label={`News page ${i + 1}`}
                  onClick={() => setPage(i)}
                  className={`h-1.5 rounded-full transition-all ${i === current ? "w-5 bg-foreground" : "w-1.5 bg-muted-foreground/40 hover:bg-muted-foreground"}`}
                />
              ))}
            </span>
          </>
        )}
      </div>

      {loading ? (
        <div className="grid h-36 grid-cols-3 gap-4">
          <SkeletonCard />
          <SkeletonCard />
          <SkeletonCard />
        </div>
      ) : items.length === 0 ? (
        <p className="flex h-36 items-center justify-center rounded-xl border border-dashed border-border text-sm text-muted-foreground">
          No recent developments available
        </p>
      ) : (
        <motion.div
          key={current}
          data-news-page={current}
          initial={{ opacity: 0, x: 16 }}
          animate={{ opacity: 1, x: 0 }}
          transition={{ duration: 0.35, ease: "easeOut" }}
          className="grid h-36 grid-cols-3 gap-4"
        >
          {Array.from({ length: NEWS_PER_PAGE }, (_, i) =>
            shown[i] ? (
              <NewsCard key={String(shown[i].id ?? `${current}-${i}`)} item={shown[i]} now={now} />
            ) : (
              <div key={`empty-${i}`} aria-hidden="true" data-news-filler="" className="invisible" />
            ),
          )}
        </motion.div>
      )}
    </section>
  );
}
