import { describe, expect, it, vi } from "vitest";
import { snapshotScale, snapshotSvg, snapshotXhtml, svgDataUrl } from "./snapshotImage";
import type { SnapshotInputs } from "./SnapshotCard";
import { smallChartSvg } from "./snapshotChart";

const INPUTS: SnapshotInputs = {
  symbol: "AAPL",
  companyName: "Apple Inc.",
  formattedPrice: "₹15,870.25",
  changePercent: -1.234,
  isPositive: false,
  rangeLabel: "1M",
  chartSvg: smallChartSvg([10, 12, 11, 14]),
  fundamentals: { name: "Apple Inc.", sector: "Technology", marketCap: 2_500_000, valuation: { peRatio: 28.46 }, profitability: { roe: 147.25 } },
  news: [
    { id: 1, title: "One & only <b>", url: "https://a", source: "Wire", publishedAt: "" },
    { id: 2, title: "Two", url: "https://b", source: "Desk", publishedAt: "" },
    { id: 3, title: "Three", url: "https://c", source: "Post", publishedAt: "" },
    { id: 4, title: "Four", url: "https://d", source: "Post", publishedAt: "" },
  ],
  filings: [{ name: "Cook Timothy", transactionDate: "2025-06-10", share: 12000, change: -12000 }, { name: "Gift", transactionDate: "2025-06-01" }],
  background: "#ffffff",
  textColour: "#0b0b0b",
  summary: "## Outlook\nLine one  \nline two&nbsp;<br> and raw <script>x</script>\n\n| Figure | Value |\n| --- | --- |\n| RSI | 61.2 |",
  bias: "Bullish",
  confidence: "High",
  timeHorizon: "Medium",
  keyDrivers: ["a"],
  riskFlags: ["Volatility high", "Drawdown 12%", "Third flag"],
};

function parsedCard(inputs: SnapshotInputs = INPUTS) {
  const svg = snapshotSvg(snapshotXhtml(inputs, "@font-face{font-family:'Poppins';src:url(data:font/woff2;base64,AAAA)}"));
  const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
  return { svg, doc };
}

describe("snapshot picture", () => {
  it.each([
    [undefined, 2],
    [0, 2],
    [Number.NaN, 2],
    [1, 2],
    [1.5, 2],
    [2.75, 2],
    [3, 3],
  ])("a display pixel ratio of %s draws at scale %i", (ratio, scale) => {
    expect(snapshotScale(ratio)).toBe(scale);
  });

  it("wraps the card as well-formed XHTML in a 1080 × 1080 SVG, fonts embedded, no raw HTML of the summary", () => {
    const { svg, doc } = parsedCard();
    expect(doc.querySelector("parsererror")).toBeNull();
    const root = doc.documentElement;
    expect([root.getAttribute("width"), root.getAttribute("height")]).toEqual(["1080", "1080"]);
    expect(svg).toContain('<foreignObject x="0" y="0" width="1080" height="1080"><div xmlns="http://www.w3.org/1999/xhtml"');
    expect(svg).toContain("font-family:system-ui, -apple-system, 'Segoe UI', Roboto, 'Helvetica Neue', Arial");
    expect(svg).toContain("@font-face{font-family:'Poppins'");
    expect(svg).not.toContain("<script");
    expect(svg).toContain("One &amp; only &lt;b&gt;");
    expect(doc.querySelectorAll("table td")).toHaveLength(2);
    expect(doc.querySelectorAll("path")).toHaveLength(2);
  });

  it("encodes the SVG text as UTF-8 in a base64 data address", () => {
    const url = svgDataUrl('<svg xmlns="http://www.w3.org/2000/svg"><text>₹ Ä</text></svg>');
    expect(url.startsWith("data:image/svg+xml;base64,")).toBe(true);
    const bytes = Uint8Array.from(atob(url.slice(url.indexOf(",") + 1)), (c) => c.charCodeAt(0));
    expect(new TextDecoder().decode(bytes)).toContain("₹ Ä");
  });

  it("lays out price, tiles, metrics, news and insiders as the card reads", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 5, 20, 12));
    const text = parsedCard().doc.documentElement.textContent!;
    expect(text).toContain("AAPLApple Inc.OrvantideMarket Snapshot");
    expect(text).toContain("₹15,870.25-1.23%1M");
    expect(text).toContain("BiasBullishConfidenceHighHorizonMediumRisk FlagsVolatility high, Drawdown 12%");
    expect(text).not.toContain("Third flag");
    expect(text).toContain("Market Cap$2500.0BP/E28.5ROE147.3%SectorTechnology");
    expect(text).toContain("One & only <b>WireTwoDeskThreePost");
    expect(text).not.toContain("Four");
    expect(text).toContain("Cook Timothy2025-06-10 · 12,000 shares-12,000");
    expect(text).toContain("Gift2025-06-01 · -- shares0");
    expect(text).toMatch(/OrvantideJun 20, 2025$/);
  });

  it("leaves out what it does not have", () => {
    const text = parsedCard({
      ...INPUTS,
      chartSvg: null,
      fundamentals: null,
      news: [],
      filings: [],
      summary: undefined,
      bias: undefined,
      riskFlags: [],
    }).doc.documentElement.textContent!;
    expect(text).not.toContain("Price Chart");
    expect(text).not.toContain("Key Metrics");
    expect(text).not.toContain("AI Analysis");
    expect(text).toContain("No recent news");
    expect(text).toContain("No recent activity");
  });
});
