import { Suspense } from "react";
import { Outlet, useLocation } from "react-router";
import { useUpdate } from "../desktop/UpdateProvider";
import { InductionProvider } from "./induction/InductionProvider";
import { InductionSystem } from "./induction/InductionSystem";
import { FailureBoundary, FailureNotice, PageLoading } from "./lazyContent";
import { CommandPalette } from "./palette/CommandPalette";
import { Sidebar } from "./Sidebar";
import { StockTicker } from "./StockTicker";

/**
 * The working application: ticker across the top, sidebar beside the scrolling page, the command
 * palette and the onboarding tour over them. Pages load their code on first visit; meanwhile, and
 * if a page fails, only the content area says so. The tour's state lives as long as this frame, so
 * a sign-out discards it.
 */
export function WorkingFrame() {
  const { pathname } = useLocation();
  const { status: updateStatus } = useUpdate();
  return (
    <InductionProvider>
      <StockTicker />
      <div className="flex min-h-0 flex-1">
        <Sidebar updateStatus={updateStatus} />
        <main className="min-w-0 flex-1 overflow-y-auto">
          <FailureBoundary
            resetKey={pathname}
            fallback={<FailureNotice title="This page could not be shown." hint="Choose another page in the sidebar, or restart Orvantide." />}
          >
            <Suspense fallback={<PageLoading />}>
              <Outlet />
            </Suspense>
          </FailureBoundary>
        </main>
      </div>
      <CommandPalette />
      <InductionSystem />
    </InductionProvider>
  );
}
