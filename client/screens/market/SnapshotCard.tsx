// The square share picture of a stock (1080 × 1080). Rendered to static HTML and drawn as an image,
// so it is styled inline only: no style sheet of the page reaches it.
import type { CSSProperties } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { Fundamentals } from "../../services/fundamentalsService";
import type { InsiderTransaction } from "../../services/insiderService";
import { FALLBACK_LOCALE } from "../../services/locale";
import type { NewsItem } from "../../services/newsService";
import { readMarketCap } from "./marketCap";
import { fundamentalsNumber } from "./stockDetail";

export const SNAPSHOT_SIZE = 1080;

export interface SnapshotInputs {
  symbol: string;
  companyName: string;
  /** The price in the display currency with exactly 2 decimals, or "—". */
  formattedPrice: string;
  changePercent: number;
  isPositive: boolean;
  rangeLabel: string;
  /** The small chart as SVG text, or null. */
  chartSvg: string | null;
  fundamentals: Fundamentals | null;
  news: readonly NewsItem[];
  filings: readonly InsiderTransaction[];
  background: string;
  textColour: string;
  summary?: string;
  bias?: string;
  confidence?: string;
  timeHorizon?: string;
  keyDrivers?: readonly string[];
  riskFlags?: readonly string[];
}

const BODY_FONT = "Poppins, system-ui, sans-serif";
const HEADING_FONT = "'Libre Caslon Display', Georgia, serif";
const SECONDARY = "#666666";
const GREEN = "#16a34a";
const RED = "#dc2626";
const MISSING = "--";

const FOOTER_DATE = new Intl.DateTimeFormat(FALLBACK_LOCALE, { month: "short", day: "numeric", year: "numeric" });
const DIGITS = new Intl.NumberFormat(FALLBACK_LOCALE);

const tile: CSSProperties = { background: "#f5f5f5", borderRadius: 12, padding: "14px 16px" };
const tileLabel: CSSProperties = { fontSize: 12, color: SECONDARY, textTransform: "uppercase", letterSpacing: "0.06em" };
const sectionTitle: CSSProperties = { fontSize: 14, fontWeight: 600, color: SECONDARY, textTransform: "uppercase", letterSpacing: "0.08em", margin: "0 0 8px" };

const cell: CSSProperties = { border: "1px solid #e5e7eb", padding: "4px 10px", textAlign: "left" };

/** The summary's Markdown in the card's own inline look (no style sheet reaches the picture). */
const SUMMARY_ELEMENTS: Components = {
  h1: ({ children }) => <p style={{ fontSize: 18, fontWeight: 600, margin: "0 0 6px" }}>{children}</p>,
  h2: ({ children }) => <p style={{ fontSize: 18, fontWeight: 600, margin: "0 0 6px" }}>{children}</p>,
  h3: ({ children }) => <p style={{ fontSize: 16, fontWeight: 600, margin: "0 0 6px" }}>{children}</p>,
  p: ({ children }) => <p style={{ margin: "0 0 8px" }}>{children}</p>,
  ul: ({ children }) => <ul style={{ margin: "0 0 8px", paddingLeft: 22 }}>{children}</ul>,
  ol: ({ children }) => <ol style={{ margin: "0 0 8px", paddingLeft: 22 }}>{children}</ol>,
  table: ({ children }) => <table style={{ borderCollapse: "collapse", fontSize: 14, margin: "4px 0 8px" }}>{children}</table>,
  th: ({ children }) => <th style={{ ...cell, background: "#f0f0f0", fontWeight: 600 }}>{children}</th>,
  td: ({ children }) => <td style={cell}>{children}</td>,
  a: ({ children }) => <span>{children}</span>,
  img: () => null,
};

const twoLines: CSSProperties = { display: "-webkit-box", WebkitLineClamp: 2, WebkitBoxOrient: "vertical", overflow: "hidden" };

function fixed(value: number | null, decimals: number, suffix = ""): string {
  return value === null ? MISSING : `${value.toFixed(decimals)}${suffix}`;
}

function biasColour(bias: string, text: string): string {
  if (/bullish/i.test(bias)) return GREEN;
  if (/bearish/i.test(bias)) return RED;
  return text;
}

function KeyMetrics({ fundamentals }: { fundamentals: Fundamentals }) {
  const cap = readMarketCap(fundamentals.marketCap);
  const sector = typeof fundamentals.sector === "string" && fundamentals.sector !== "" ? fundamentals.sector : MISSING;
  const metrics: [string, string][] = [
    ["Market Cap", cap === null ? MISSING : `$${(cap / 1000).toFixed(1)}B`],
    ["P/E", fixed(fundamentalsNumber(fundamentals, "valuation", "peRatio"), 1)],
    ["ROE", fixed(fundamentalsNumber(fundamentals, "profitability", "roe"), 1, "%")],
    ["Sector", sector],
  ];
  return (
    <div>
      <p style={sectionTitle}>Key Metrics</p>
      <div style={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 12 }}>
        {metrics.map(([label, value]) => (
          <div key={label} style={tile}>
            <div style={tileLabel}>{label}</div>
            <div style={{ fontSize: 20, fontWeight: 600, marginTop: 4, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}>{value}</div>
          </div>
        ))}
      </div>
    </div>
  );
}

function filingChangeText(change: unknown): { text: string; colour: string } {
  if (typeof change !== "number" || !Number.isFinite(change)) return { text: "0", colour: RED };
  return { text: `${change > 0 ? "+" : ""}${DIGITS.format(change)}`, colour: change > 0 ? GREEN : RED };
}

/** The snapshot's layout, top to bottom: title, price, chart and signal tiles, analysis, metrics, news and insiders. */
export function SnapshotCard(props: SnapshotInputs) {
  const risks = (props.riskFlags ?? []).filter((r) => r.trim() !== "");
  const showTiles = Boolean(props.bias) || risks.length > 0;
  const change = `${props.isPositive ? "+" : ""}${props.changePercent.toFixed(2)}%`;
  return (
    <div
      data-snapshot-card=""
      style={{
        boxSizing: "border-box",
        width: SNAPSHOT_SIZE,
        height: SNAPSHOT_SIZE,
        padding: "32px 40px",
        display: "flex",
        flexDirection: "column",
        gap: 16,
        fontFamily: BODY_FONT,
        background: props.background,
        color: props.textColour,
        overflow: "hidden",
      }}
    >
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "flex-start" }}>
        <div>
          <div style={{ fontFamily: HEADING_FONT, fontSize: 52, lineHeight: 1.05 }}>{props.symbol}</div>
          {props.companyName && <div style={{ fontSize: 18, color: SECONDARY, marginTop: 4 }}>{props.companyName}</div>}
        </div>
        <div style={{ textAlign: "right" }}>
          <div style={{ fontFamily: HEADING_FONT, fontSize: 18, letterSpacing: "0.05em" }}>Orvantide</div>
          <div style={{ fontSize: 14, color: SECONDARY }}>Market Snapshot</div>
        </div>
      </div>

      <div style={{ display: "flex", alignItems: "baseline", gap: 18 }}>
        <span style={{ fontFamily: HEADING_FONT, fontSize: 48 }}>{props.formattedPrice}</span>
        <span style={{ fontSize: 28, fontWeight: 600, color: props.isPositive ? GREEN : RED }}>{change}</span>
        <span style={{ fontSize: 16, color: SECONDARY }}>{props.rangeLabel}</span>
      </div>

      {props.chartSvg && (
        <div style={{ display: "flex", gap: 20, alignItems: "stretch" }}>
          <div style={{ flex: "0 0 auto" }}>
            <p style={sectionTitle}>Price Chart</p>
            <div style={{ width: 500, height: 180 }} dangerouslySetInnerHTML={{ __html: props.chartSvg }} />
          </div>
          {showTiles && (
            <div style={{ flex: 1, display: "grid", gridTemplateColumns: "1fr 1fr", gap: 10, alignContent: "end" }}>
              {props.bias && (
                <div style={tile}>
                  <div style={tileLabel}>Bias</div>
                  <div style={{ fontSize: 20, fontWeight: 600, color: biasColour(props.bias, props.textColour) }}>{props.bias}</div>
                </div>
              )}
              {props.confidence && (
                <div style={tile}>
                  <div style={tileLabel}>Confidence</div>
                  <div style={{ fontSize: 20, fontWeight: 600 }}>{props.confidence}</div>
                </div>
              )}
              {props.timeHorizon && (
                <div style={tile}>
                  <div style={tileLabel}>Horizon</div>
                  <div style={{ fontSize: 20, fontWeight: 600 }}>{props.timeHorizon}</div>
                </div>
              )}
              {risks.length > 0 && (
                <div style={{ ...tile, background: "#fef2f2" }}>
                  <div style={tileLabel}>Risk Flags</div>
                  <div style={{ fontSize: 14, color: RED, marginTop: 4 }}>{risks.slice(0, 2).join(", ")}</div>
                </div>
              )}
            </div>
          )}
        </div>
      )}

      {props.summary && (
        <div style={{ background: "#f8f8f8", border: "1px solid #eeeeee", borderRadius: 12, padding: "14px 20px", maxHeight: 180, overflow: "hidden", flexShrink: 0 }}>
          <p style={sectionTitle}>AI Analysis</p>
          <div style={{ fontSize: 16, lineHeight: 1.6, color: "#374151" }}>
            <Markdown remarkPlugins={[remarkGfm]} skipHtml components={SUMMARY_ELEMENTS}>
              {props.summary}
            </Markdown>
          </div>
        </div>
      )}

      {props.fundamentals && <KeyMetrics fundamentals={props.fundamentals} />}

      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 28, flex: 1, minHeight: 0, overflow: "hidden" }}>
        <div>
          <p style={sectionTitle}>Recent News</p>
          {props.news.length === 0 ? (
            <p style={{ fontSize: 14, color: SECONDARY, margin: 0 }}>No recent news</p>
          ) : (
            props.news.slice(0, 3).map((item, i) => (
              <div key={String(item.id ?? i)} style={{ borderLeft: "3px solid #6366f1", padding: "2px 0 2px 12px", marginBottom: 8 }}>
                <div style={{ fontSize: 14, lineHeight: 1.35, ...twoLines }}>{String(item.title ?? "")}</div>
                <div style={{ fontSize: 11, color: SECONDARY, marginTop: 2 }}>{String(item.source ?? "")}</div>
              </div>
            ))
          )}
        </div>
        <div>
          <p style={sectionTitle}>Insider Activity</p>
          {props.filings.length === 0 ? (
            <p style={{ fontSize: 14, color: SECONDARY, margin: 0 }}>No recent activity</p>
          ) : (
            props.filings.slice(0, 3).map((filing, i) => {
              const changeText = filingChangeText(filing.change);
              const shares = typeof filing.share === "number" && Number.isFinite(filing.share) ? DIGITS.format(filing.share) : MISSING;
              return (
                <div key={i} style={{ display: "flex", justifyContent: "space-between", gap: 12, fontSize: 14, marginBottom: 8 }}>
                  <div>
                    <div>{String(filing.name ?? "")}</div>
                    <div style={{ fontSize: 11, color: SECONDARY }}>
                      {String(filing.transactionDate ?? "")} · {shares} shares
                    </div>
                  </div>
                  <div style={{ color: changeText.colour, fontWeight: 600, whiteSpace: "nowrap" }}>{changeText.text}</div>
                </div>
              );
            })
          )}
        </div>
      </div>

      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", borderTop: "1px solid #eeeeee", paddingTop: 14 }}>
        <span style={{ fontFamily: HEADING_FONT, fontSize: 18, letterSpacing: "0.04em" }}>Orvantide</span>
        <span style={{ fontSize: 14, color: SECONDARY }}>{FOOTER_DATE.format(Date.now())}</span>
      </div>
    </div>
  );
}
