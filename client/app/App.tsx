import { Navigate, Outlet, Route, Routes } from "react-router";

function Shell() {
  return (
    <div className="h-screen w-screen overflow-hidden rounded-xl bg-neutral-950 text-neutral-100">
      <Outlet />
    </div>
  );
}

function DashboardPage() {
  return <h1 className="p-6 text-2xl">Dashboard</h1>;
}

export default function App() {
  return (
    <Routes>
      <Route path="/" element={<Shell />}>
        <Route index element={<Navigate to="/dashboard" replace />} />
        <Route path="dashboard" element={<DashboardPage />} />
      </Route>
    </Routes>
  );
}
