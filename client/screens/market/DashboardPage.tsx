import { IntelligenceHub } from "./IntelligenceHub";
import { MarketHeatmap } from "./MarketHeatmap";
import { RecentDevelopments } from "./RecentDevelopments";
import { TopStocks } from "./TopStocks";

/**
 * The landing page: recent news, the first stocks of the list, the summary cards and the market
 * heatmap. Every part loads and fails on its own.
 */
export function DashboardPage() {
  return (
    <div id="induction-dashboard" className="mx-auto flex min-h-full max-w-[96rem] flex-col gap-8 px-8 py-8">
      <header>
        <h1 className="text-4xl">Market Overview</h1>
        <p className="mt-1 text-sm text-muted-foreground">Your Intelligence Hub</p>
      </header>
      <RecentDevelopments />
      <div className="grid flex-1 grid-cols-3 gap-8">
        <div className="col-span-2 flex min-w-0 flex-col gap-8">
          <TopStocks />
          <IntelligenceHub />
        </div>
        <div className="min-w-0">
          <MarketHeatmap />
        </div>
      </div>
    </div>
  );
}
