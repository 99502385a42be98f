import { Outlet } from "react-router";

/** The frame around every page; it fills the window and gives it its rounded shape. */
export function Shell() {
  return (
    <div className="flex h-screen w-screen flex-col overflow-hidden rounded-[var(--radius-window)] bg-background text-foreground">
      <main className="min-h-0 flex-1 overflow-y-auto">
        <Outlet />
      </main>
    </div>
  );
}
