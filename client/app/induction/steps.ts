// The guided tour's steps and the names it shares with the rest of the frame. No React here.

export interface InductionStep {
  /** The id of the page element the step introduces; the last step has none. */
  elementId?: string;
  title: string;
  description: string;
  /** The page the step shows; the last step stays where the tour is. */
  page?: string;
}

export const INDUCTION_STEPS: readonly InductionStep[] = [
  {
    elementId: "induction-dashboard",
    title: "Intelligence Hub",
    description:
      "Your unified control surface. Monitor global indices, active signals, and real-time market developments from a single interface.",
    page: "/dashboard",
  },
  {
    elementId: "induction-workspace",
    title: "Computational Layer",
    description:
      "The engine for institutional-grade modeling. Build, refine, and stress-test your trading theses using our proprietary grid logic.",
    page: "/workspace",
  },
  {
    elementId: "induction-ai-suite",
    title: "Neural protocols",
    description:
      "Access a specialized suite of AI agents. From risk assessment to pattern recognition, deploy high-signal quant tools to find your edge.",
    page: "/ai",
  },
  {
    elementId: "induction-news-impact",
    title: "Global Sentiment Correlation",
    description:
      "Institutional news parsing. Resolve conflicting headlines into a single, high-fidelity directional bias for any major equity.",
    page: "/ai/news-impact",
  },
  {
    title: "Protocol Support",
    description:
      "Induction complete. Access documentation, community protocols, and support directly from your terminal sidebar at any time.",
  },
];

/** The stored tour status once the tour was finished or skipped; the only value ever stored. */
export const INDUCTION_COMPLETE = "complete";

/** Raised (by the Settings page) to show the welcome screen again. */
export const TRIGGER_ONBOARDING_EVENT = "orvantide:trigger-onboarding";

/** A first-time user meets the welcome screen this long after the working frame appears. */
export const WELCOME_DELAY_MS = 1500;

/** The id of the sidebar's "Support" button, which the help menu hangs from. */
export const SUPPORT_TRIGGER_ID = "support-menu-trigger";
