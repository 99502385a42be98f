import {
  Activity,
  Crosshair,
  Layers,
  LineChart,
  Newspaper,
  PieChart,
  RefreshCcw,
  ShieldAlert,
  type LucideIcon,
} from "lucide-react";
import { motion } from "motion/react";
import { useNavigate } from "react-router";

export interface AITool {
  key: string;
  title: string;
  path: string;
  description: string;
  icon: LucideIcon;
}

/** The analysis tools, in the order the hub shows them. */
export const tools: readonly AITool[] = [
  {
    key: "predictor",
    title: "Stock Predictor",
    path: "/ai/predictor",
    description: "AI-powered forecasting of price movements using multi-factor analysis and historical data trends.",
    icon: LineChart,
  },
  {
    key: "portfolio",
    title: "Portfolio Optimization",
    path: "/ai/portfolio",
    description: "Advanced mean-variance optimization to maximize Sharpe ratios and balance portfolio risk.",
    icon: PieChart,
  },
  {
    key: "risk",
    title: "Risk Assessment",
    path: "/ai/risk",
    description: "Risk-sizing tool for quick position sizing. Enter prices & capital, then Assess Risk.",
    icon: ShieldAlert,
  },
  {
    key: "patterns",
    title: "Pattern Recognition",
    path: "/ai/patterns",
    description: "Automated technical analysis detecting classic chart patterns like Head & Shoulders, Flags, and Wedges.",
    icon: Crosshair,
  },
  {
    key: "news-impact",
    title: "News Impact Analysis",
    path: "/ai/news-impact",
    description: "Real-time sentiment scoring of financial news and its projected market impact.",
    icon: Newspaper,
  },
  {
    key: "regime",
    title: "Market Regime Detection",
    path: "/ai/regime",
    description: "Classifies the current market environment (Bull, Bear, Volatile) to tailor strategy selection.",
    icon: Activity,
  },
  {
    key: "options",
    title: "Options Strategy Builder",
    path: "/ai/options",
    description: "Constructs optimal option structures based on your market outlook and risk tolerance.",
    icon: Layers,
  },
  {
    key: "sector-rotation",
    title: "Sector Rotation Analysis",
    path: "/ai/sector-rotation",
    description: "Identifies leading and lagging sectors aligned with the current economic cycle phase.",
    icon: RefreshCcw,
  },
];

/** "Neural Bots": one card per analysis tool, each leading to its page. */
export function AIToolsPage() {
  const navigate = useNavigate();
  return (
    <div id="induction-ai-suite" className="mx-auto flex max-w-6xl flex-col gap-8 px-8 py-8">
      <header>
        <h1 className="text-4xl">Neural Bots</h1>
        <p className="mt-2 max-w-3xl text-sm text-muted-foreground">
          A hub for advanced neural agents designed to enhance your trading edge. Select a bot to access specific analytical
          capabilities.
        </p>
      </header>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-4">
        {tools.map(({ key, title, path, description, icon: Icon }, position) => (
          <motion.button
            key={key}
            type="button"
            data-tool-card={key}
            onClick={() => navigate(path)}
            initial={{ opacity: 0, y: 12 }}
            animate={{ opacity: 1, y: 0 }}
            transition={{ duration: 0.3, delay: position * 0.03 }}
            className="group flex min-h-44 flex-col gap-3 rounded-2xl border border-border bg-secondary/20 p-5 text-left transition-colors hover:border-foreground/30 hover:bg-secondary/50"
          >
            <span className="flex size-10 items-center justify-center rounded-xl border border-border bg-background/60">
              <Icon className="size-5 text-muted-foreground transition-colors group-hover:text-foreground" aria-hidden="true" />
            </span>
            <span className="font-display text-xl">{title}</span>
            <span className="text-sm leading-relaxed text-muted-foreground">{description}</span>
          </motion.button>
        ))}
      </div>
    </div>
  );
}
