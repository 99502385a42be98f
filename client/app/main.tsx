import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { checkBuildSettings, type SettingProblem } from "../services/config";
import { AppRoot } from "./AppRoot";
import { installInputGuards } from "./inputGuards";
import "./index.css";

function showSettingProblems(root: HTMLElement, problems: SettingProblem[]): never {
  const lines = problems.map((p) => `${p.setting}: ${p.message}`);
  const message = `Orvantide was built with invalid settings.\n${lines.join("\n")}`;
  const panel = document.createElement("pre");
  panel.className = "settings-problem";
  panel.textContent = message;
  root.replaceChildren(panel);
  throw new Error(message);
}

const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");

const problems = checkBuildSettings();
if (problems.length > 0) showSettingProblems(root, problems);

installInputGuards(document);

createRoot(root).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
