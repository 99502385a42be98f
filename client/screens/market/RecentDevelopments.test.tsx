import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type Answer } from "../../test/fakeBackend";
import { renderInFrame, skipMotionAnimations } from "../../test/frame";
import { sourceIconFor, usableNews } from "./newsSources";
import { NEWS_ROTATION_MS, RecentDevelopments } from "./RecentDevelopments";

const NOW = Date.UTC(2025, 11, 14, 18, 0, 0);

function news(count: number, fields: Record<string, unknown> = {}) {
  return Array.from({ length: count }, (_, i) => ({
    id: `n${i + 1}`,
    title: `Headline ${i + 1}`,
    url: `https://news.example/${i + 1}`,
    source: "Reuters",
    publishedAt: new Date(NOW - (i + 1) * 60_000).toISOString(),
    ...fields,
  }));
}

function mountStrip(news: Answer | (() => Promise<Answer>)) {
  installFakeBackend({ "/api/market/news": news, "/api/market/snapshot": { json: {} } });
  renderInFrame(<RecentDevelopments />);
}

async function renderStrip(answer: Answer) {
  mountStrip(answer);
  // The load, then the skeletons' 300 ms tail.
  await act(async () => vi.advanceTimersByTimeAsync(400));
}

const titles = () => screen.queryAllByText(/^Headline \d+$/).map((e) => e.textContent);
const strip = () => screen.getByRole("region", { name: "Recent Developments" });

skipMotionAnimations();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

describe("RecentDevelopments rotation", () => {
  it("advances a page every 6 seconds, wraps, and pauses while the pointer is over the strip", async () => {
    await renderStrip({ json: { success: true, data: news(10) } });
    expect(titles()).toEqual(["Headline 1", "Headline 2", "Headline 3"]);
    expect(screen.getAllByRole("tab")).toHaveLength(4);
    expect(screen.getByText("LIVE FEED")).toBeInTheDocument();

    await act(async () => vi.advanceTimersByTimeAsync(NEWS_ROTATION_MS));
    expect(titles()).toEqual(["Headline 4", "Headline 5", "Headline 6"]);
    expect(screen.getByRole("tab", { name: "News page 2" })).toHaveAttribute("aria-selected", "true");

    fireEvent.mouseEnter(strip());
    await act(async () => vi.advanceTimersByTimeAsync(NEWS_ROTATION_MS * 3));
    expect(titles()).toEqual(["Headline 4", "Headline 5", "Headline 6"]);

    fireEvent.mouseLeave(strip());
    await act(async () => vi.advanceTimersByTimeAsync(NEWS_ROTATION_MS * 2));
    // The fourth page holds one card and two invisible places.
    expect(titles()).toEqual(["Headline 10"]);
    expect(document.querySelectorAll("[data-news-filler]")).toHaveLength(2);

    await act(async () => vi.advanceTimersByTimeAsync(NEWS_ROTATION_MS));
    expect(titles()).toEqual(["Headline 1", "Headline 2", "Headline 3"]);
  });

  it("does not rotate a single page", async () => {
    await renderStrip({ json: news(2) });
    await act(async () => vi.advanceTimersByTimeAsync(NEWS_ROTATION_MS * 2));
    expect(titles()).toEqual(["Headline 1", "Headline 2"]);
    expect(screen.getAllByRole("tab")).toHaveLength(1);
    expect(document.querySelectorAll("[data-news-filler]")).toHaveLength(1);
  });
});

describe("RecentDevelopments cards", () => {
  it("shows source, short date, title, relative age, and opens the link without opener or referrer", async () => {
    const items = [
      { id: 1, title: "Fed holds rates", url: "https://news.example/fed", source: "Yahoo Finance", publishedAt: new Date(NOW - 90 * 60_000).toISOString() },
      { id: 2, title: "Chipmaker rallies", url: "https://news.example/chip", source: "", image: "https://img.example/p.png", publishedAt: new Date(NOW - 49 * 3_600_000).toISOString() },
      { id: 3, title: "Unknown outlet", url: "https://news.example/x", source: "Local Gazette", publishedAt: new Date(NOW - 60_000).toISOString() },
    ];
    await renderStrip({ json: items });
    const [fed, chip, other] = screen.getAllByRole("link");
    expect(fed).toHaveAttribute("href", "https://news.example/fed");
    expect(fed).toHaveAttribute("target", "_blank");
    expect(fed.getAttribute("rel")).toContain("noopener");
    expect(fed.getAttribute("rel")).toContain("noreferrer");
    expect(within(fed).getByText("Yahoo Finance")).toBeInTheDocument();
    expect(within(fed).getByText("Dec 14")).toBeInTheDocument();
    expect(within(fed).getByText("1 hr ago")).toBeInTheDocument();
    expect(fed.querySelector("img")).toHaveAttribute("src", "/icons/sources/yahoo.png");

    expect(within(chip).getByText("News")).toBeInTheDocument();
    expect(within(chip).getByText("2 d ago")).toBeInTheDocument();
    const picture = chip.querySelector("img")!;
    expect(picture).toHaveAttribute("src", "https://img.example/p.png");
    // A picture that fails to load gives way to the globe (no known source to fall back on).
    fireEvent.error(picture);
    expect(chip.querySelector("img")).toBeNull();
    expect(chip.querySelector("[data-source-globe]")).not.toBeNull();

    expect(within(other).getByText("1 min ago")).toBeInTheDocument();
    expect(other.querySelector("[data-source-globe]")).not.toBeNull();
  });

  it("keeps only items with a title and a web address, at most 30", async () => {
    const bad = [
      { id: "a", title: "", url: "https://x.example" },
      { id: "b", title: "No link", url: "" },
      { id: "c", title: "Script link", url: "javascript:alert(1)" },
      { id: "d", url: "https://x.example" },
    ];
    await renderStrip({ json: [...bad, ...news(40)] });
    expect(screen.getAllByRole("tab")).toHaveLength(10);
    expect(titles()).toEqual(["Headline 1", "Headline 2", "Headline 3"]);
  });

  it.each([
    ["an empty answer", { json: [] }],
    ["a failed request", { status: 500, json: {} }],
    ["an answer without usable items", { json: [{ title: "no url" }] }],
  ])("says so for %s, without the live badge", async (_name, answer) => {
    await renderStrip(answer);
    expect(screen.getByText("No recent developments available")).toBeInTheDocument();
    expect(screen.queryByText("LIVE FEED")).toBeNull();
  });

  it("shows skeletons while loading and for 300 ms after", async () => {
    let release: () => void = () => undefined;
    mountStrip(() => new Promise<Answer>((resolve) => (release = () => resolve({ json: news(3) }))));
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(document.querySelectorAll("[data-news-skeleton]")).toHaveLength(3);
    expect(screen.getByRole("button", { name: "Refresh news feed" })).toBeDisabled();
    await act(async () => {
      release();
      await vi.advanceTimersByTimeAsync(250);
    });
    expect(document.querySelectorAll("[data-news-skeleton]")).toHaveLength(3);
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(document.querySelectorAll("[data-news-skeleton]")).toHaveLength(0);
    expect(titles()).toHaveLength(3);
  });
});

describe("news sources", () => {
  it.each([
    ["Yahoo Finance", "/icons/sources/yahoo.png"],
    ["Seeking Alpha", "/icons/sources/seekingalpha.png"],
    ["seeking-alpha.com", "/icons/sources/seekingalpha.png"],
    ["Benzinga Pro", "/icons/sources/benzinga.png"],
    ["ChartMill", "/icons/sources/chartmill.png"],
    ["REUTERS", "/icons/sources/reuters.png"],
    ["Bloomberg L.P.", "/icons/sources/bloomberg.png"],
    // The first known name in the fixed order wins.
    ["Bloomberg via Yahoo", "/icons/sources/yahoo.png"],
    ["Financial Times", null],
    ["", null],
    [undefined, null],
  ])("%j → %j", (source, icon) => {
    expect(sourceIconFor(source)).toBe(icon);
  });

  it("drops broken items without failing on them", () => {
    expect(usableNews([null, 3, { title: "t", url: "https://a.example" }] as never).map((n) => n.title)).toEqual(["t"]);
    expect(usableNews(null)).toEqual([]);
  });
});
