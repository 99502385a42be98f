export function DashboardPage() {
  return (
    <section className="p-8">
      <h1 className="text-3xl">Dashboard</h1>
    </section>
  );
}
