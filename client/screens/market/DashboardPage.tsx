export function DashboardPage() {
  return (
    <section className="mx-auto max-w-5xl px-8 py-10">
      <p className="font-mono text-[11px] tracking-widest text-muted-foreground">SESSION ACTIVE</p>
      <h1 className="mt-2 text-4xl">Dashboard</h1>
      <p className="mt-3 text-sm text-muted-foreground">Welcome back. You are signed in to Orvantide.</p>
    </section>
  );
}
