import { Activity, BrainCircuit, Globe2, Waves, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useCurrency } from "../../app/CurrencyProvider";
import type { WhaleStats } from "../../services/whalesService";
import { CARD_GRID } from "./TopStocks";
import {
  fetchTopPick,
  loadModuleSummaries,
  macroText,
  regimeText,
  type MacroEntry,
  type RegimeSummary,
  type TopPick,
} from "./dashboardSummaries";

interface CardProps {
  tag: string;
  heading: string;
  text: string;
  to: string;
  icon: LucideIcon;
}

function SummaryCard({ tag, heading, text, to, icon: Icon }: CardProps) {
  const navigate = useNavigate();
  return (
    <button
      type="button"
      data-summary-card={tag}
      onClick={() => navigate(to)}
      className="group flex min-w-0 flex-col gap-1.5 rounded-xl border border-border bg-secondary/30 p-4 text-left transition-colors hover:border-foreground/30 hover:bg-secondary/60"
    >
      <span className="flex items-center justify-between">
        <span className="font-mono text-[10px] font-semibold tracking-widest text-primary">{tag}</span>
        <Icon className="size-4 text-muted-foreground transition-colors group-hover:text-foreground" aria-hidden="true" />
      </span>
      <span className="font-display text-lg">{heading}</span>
      <span className="line-clamp-2 font-mono text-xs leading-relaxed text-muted-foreground" title={text}>
        {text}
      </span>
    </button>
  );
}

/** The four summary cards leading to the terminal, the regime tool and the whale watch. */
export function IntelligenceHub() {
  const { formatCurrency } = useCurrency();
  const [pick, setPick] = useState<TopPick | null>(null);
  const [regime, setRegime] = useState<RegimeSummary | null>(null);
  const [stats, setStats] = useState<WhaleStats>({ weeklyBuyIn: null, totalAumTracked: null });
  const [macro, setMacro] = useState<MacroEntry[]>([]);

  useEffect(() => {
    let active = true;
    void fetchTopPick().then((found) => {
      if (active && found) setPick(found);
    });
    void loadModuleSummaries({
      stats: (value) => active && setStats(value),
      regime: (value) => active && setRegime(value),
      macro: (value) => active && setMacro(value),
    });
    return () => {
      active = false;
    };
  }, []);

  const cards: CardProps[] = [
    {
      tag: "AI:SIGNAL",
      heading: "Top AI Pick",
      text: pick ? `${pick.symbol} AI: ${pick.bias}` : "Awaiting packet...",
      to: "/terminal",
      icon: BrainCircuit,
    },
    {
      tag: "REGIME:GPS",
      heading: "Current State",
      text: regime ? regimeText(regime) : "Identifying regime...",
      to: "/ai/regime",
      icon: Activity,
    },
    {
      tag: "INST:FLOW",
      heading: "Whale Watch",
      text: stats.weeklyBuyIn === null ? "TRACKING" : `INFLOW: ${formatCurrency(stats.weeklyBuyIn, { notation: "compact" })}`,
      to: "/whales",
      icon: Waves,
    },
    {
      tag: "MACRO:PULSE",
      heading: "Global Yields",
      text: macro.length > 0 ? macroText(macro) : "Awaiting Macro data...",
      to: "/terminal",
      icon: Globe2,
    },
  ];

  return (
    <section aria-labelledby="intelligence-hub" className="@container">
      <h2 id="intelligence-hub" className="mb-3 text-2xl">
        Intelligence Hub
      </h2>
      <div className={CARD_GRID}>
        {cards.map((card) => (
          <SummaryCard key={card.tag} {...card} />
        ))}
      </div>
    </section>
  );
}
