import { Navigate, Route, Routes } from "react-router";
import { Toaster } from "sonner";
import { DashboardPage } from "../screens/market/DashboardPage";
import { Shell } from "./Shell";

/** The toast host and the route table; every page renders inside the frame's content area. */
export default function App() {
  return (
    <>
      <Toaster position="bottom-right" theme="dark" />
      <Routes>
        <Route path="/" element={<Shell />}>
          <Route index element={<Navigate to="/dashboard" replace />} />
          <Route path="dashboard" element={<DashboardPage />} />
        </Route>
      </Routes>
    </>
  );
}
