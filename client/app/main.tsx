import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { callsService } from "../services/callsService";
import { checkBuildSettings, type SettingProblem } from "../services/config";
import { signalsService } from "../services/signalsService";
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

// Marks for the start-up trace (the host reports the page's marks up to its first frame).
performance.mark("entry runs");
const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");

const problems = checkBuildSettings();
if (problems.length > 0) showSettingProblems(root, problems);

installInputGuards(document);
// The local copies of the user's calls answer from the first screen on.
callsService.hydrateFromStorage();
signalsService.hydrateFromStorage();

// The first face is rendered while the page's scripts run, not in a task after them: the window's
// first frame then already shows it, instead of an empty page and a second layout one frame later.
const reactRoot = createRoot(root);
flushSync(() =>
  reactRoot.render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  ),
);
performance.mark("first face rendered");
