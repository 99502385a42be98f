import { Navigate, Route, Routes } from "react-router";
import { Toaster } from "sonner";
import { lazyNamed } from "./lazyContent";
import { Shell } from "./Shell";
import { useTheme } from "./ThemeProvider";

// Each page, with what only it uses, is a chunk of its own, fetched when the page is first shown.
const DashboardPage = lazyNamed(() => import("../screens/market/DashboardPage"), "DashboardPage");
const StocksPage = lazyNamed(() => import("../screens/market/StocksPage"), "StocksPage");
const AIToolsPage = lazyNamed(() => import("../screens/ai/AIToolsPage"), "AIToolsPage");
const StockPredictionPage = lazyNamed(() => import("../screens/ai/StockPredictionPage"), "StockPredictionPage");
const PortfolioOptimizationPage = lazyNamed(() => import("../screens/ai/PortfolioOptimizationPage"), "PortfolioOptimizationPage");
const RiskAssessmentPage = lazyNamed(() => import("../screens/ai/RiskAssessmentPage"), "RiskAssessmentPage");
const PatternRecognitionPage = lazyNamed(() => import("../screens/ai/PatternRecognitionPage"), "PatternRecognitionPage");
const NewsImpactPage = lazyNamed(() => import("../screens/ai/NewsImpactPage"), "NewsImpactPage");
const MarketRegimePage = lazyNamed(() => import("../screens/ai/MarketRegimePage"), "MarketRegimePage");
const OptionsStrategyPage = lazyNamed(() => import("../screens/ai/OptionsStrategyPage"), "OptionsStrategyPage");
const SectorRotationPage = lazyNamed(() => import("../screens/ai/SectorRotationPage"), "SectorRotationPage");
const ExplorePage = lazyNamed(() => import("../screens/market/ExplorePage"), "ExplorePage");
const PortfolioPage = lazyNamed(() => import("../screens/market/PortfolioPage"), "PortfolioPage");
const TerminalPage = lazyNamed(() => import("../screens/feeds/TerminalPage"), "TerminalPage");
const WhaleWatchPage = lazyNamed(() => import("../screens/feeds/WhaleWatchPage"), "WhaleWatchPage");
const SettingsPage = lazyNamed(() => import("./settings/SettingsPage"), "SettingsPage");
const StockDetailPage = lazyNamed(() => import("../screens/market/StockDetailPage"), "StockDetailPage");
const WorkspacePage = lazyNamed(() => import("../screens/ai/workspace/WorkspacePage"), "WorkspacePage");

const toastStyle = {
  background: "hsl(var(--secondary))",
  border: "1px solid hsl(var(--border))",
  color: "hsl(var(--foreground))",
  fontFamily: "var(--font-sans)",
};

/** The toast host and the route table; every page renders inside the frame's content area. */
export default function App() {
  const { theme } = useTheme();
  return (
    <>
      <Toaster position="bottom-right" theme={theme} toastOptions={{ style: toastStyle }} />
      <Routes>
        <Route path="/" element={<Shell />}>
          <Route index element={<Navigate to="/dashboard" replace />} />
          <Route path="dashboard" element={<DashboardPage />} />
          <Route path="stocks" element={<StocksPage />} />
          <Route path="ai">
            <Route index element={<AIToolsPage />} />
            <Route path="predictor" element={<StockPredictionPage />} />
            <Route path="predict" element={<StockPredictionPage />} />
            <Route path="portfolio" element={<PortfolioOptimizationPage />} />
            <Route path="risk" element={<RiskAssessmentPage />} />
            <Route path="patterns" element={<PatternRecognitionPage />} />
            <Route path="news-impact" element={<NewsImpactPage />} />
            <Route path="regime" element={<MarketRegimePage />} />
            <Route path="options" element={<OptionsStrategyPage />} />
            <Route path="sector-rotation" element={<SectorRotationPage />} />
          </Route>
          <Route path="explore" element={<ExplorePage />} />
          <Route path="portfolio" element={<PortfolioPage />} />
          <Route path="terminal" element={<TerminalPage />} />
          <Route path="whales" element={<WhaleWatchPage />} />
          <Route path="settings" element={<SettingsPage />} />
          <Route path="stocks/:symbol" element={<StockDetailPage />} />
          <Route path="workspace" element={<WorkspacePage />} />
          {/* A path without a page keeps the frame (title bar, ticker, sidebar) around an empty
              content area: without the frame the frameless window could not even be moved or closed. */}
          <Route path="*" element={null} />
        </Route>
      </Routes>
    </>
  );
}
