import { act, fireEvent, screen, within } from "@testing-library/react";
import { Route, Routes, useLocation } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useCurrency } from "../CurrencyProvider";
import { LOCAL_KEYS, SESSION_KEYS } from "../../services/storage";
import { installFakeBackend } from "../../test/fakeBackend";
import { LockSwitch, SIGNED_OUT, renderInFrame } from "../../test/frame";
import { useSidebar } from "../SidebarProvider";
import { useTheme } from "../ThemeProvider";
import { CommandPalette, OPEN_COMMAND_PALETTE_EVENT } from "./CommandPalette";
import { commandsFor, nextCurrency, staticCommands } from "./commands";

const STATIC = staticCommands("light", "USD");
const ids = (query: string) => commandsFor(query, STATIC).map((c) => c.id);
const CTX = (x: string) => ["analyze", "predict", "workspace", "news", "risk"].map((kind) => `ctx-${kind}-${x}`);

describe("palette entries", () => {
  it("lists every fixed command, in order, for an empty query", () => {
    expect(ids("  ")).toEqual([
      "nav-dashboard",
      "nav-terminal",
      "nav-stocks",
      "nav-whales",
      "nav-signals",
      "nav-portfolio",
      "nav-settings",
      "nav-ai-predictor",
      "nav-ai-portfolio",
      "nav-ai-risk",
      "nav-ai-patterns",
      "nav-ai-news",
      "nav-ai-regime",
      "nav-ai-options",
      "nav-ai-sector",
      "action-post-signal",
      "action-add-holding",
      "action-clear-cache",
      "system-toggle-sidebar",
      "system-support",
      "system-toggle-theme",
      "system-switch-currency-cycle",
      "system-switch-usd",
      "system-switch-inr",
      "system-switch-eur",
      "system-switch-jpy",
    ]);
  });

  it.each<[string, string[]]>([
    ["aapl", CTX("AAPL")],
    [" risk ", [...CTX("RISK"), "nav-ai-risk"]],
    ["predict tsla", ["dynamic-predict-TSLA"]],
    ["FORECAST nvidia2", ["dynamic-predict-NVIDI"]],
    ["predict", ["nav-ai-predictor"]],
    ["sw j", ["system-switch-jpy"]],
    ["(sw", ["system-switch-usd", "system-switch-inr", "system-switch-eur", "system-switch-jpy"]],
    ["b2", CTX("B2")],
    ["2b", []],
    ["a-b", []],
    ["portfolio", ["nav-portfolio", "nav-ai-portfolio"]],
    ["zzqxwv", []],
  ])("%j gives %j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it("builds the stock actions' labels and navigation states", () => {
    const [analyze, predict, model, news, risk] = commandsFor("msft", STATIC);
    expect(analyze).toMatchObject({ label: "Analyze MSFT (Details)", section: "Actions", effect: { to: "/stocks/MSFT" } });
    expect(predict).toMatchObject({ label: "Predict MSFT (AI Forecast)", effect: { to: "/ai/predict", state: { symbol: "MSFT" } } });
    expect(model).toMatchObject({ label: "Model MSFT in Workspace", effect: { to: "/workspace", state: { symbol: "MSFT", intent: "model" } } });
    expect(news).toMatchObject({ label: "News Impact for MSFT", effect: { to: "/ai/news-impact", state: { symbol: "MSFT" } } });
    expect(risk).toMatchObject({ label: "Risk Profile: MSFT", effect: { to: "/ai/risk", state: { symbol: "MSFT" } } });
    expect(commandsFor("predict tsla", STATIC)[0]).toMatchObject({ label: "Predict price for TSLA", effect: { to: "/ai/predict", state: { symbol: "TSLA" } } });
  });

  it.each([
    ["USD", "INR"],
    ["JPY", "GBP"],
    ["GBP", "USD"],
  ] as const)("the cycling command after %s names %s; the theme command names the other theme", (current, next) => {
    expect(nextCurrency(current)).toBe(next);
    const labels = (theme: "light" | "dark") => staticCommands(theme, current).map((c) => c.label);
    expect(labels("light")).toContain(`Switch Currency (→ ${next})`);
    expect(labels("light")).toContain("Toggle Theme (Dark)");
    expect(labels("dark")).toContain("Toggle Theme (Light)");
  });
});

/** What the frame around the palette shows: the route and its state, the preferences in use. */
function Probe() {
  const location = useLocation();
  const { theme } = useTheme();
  const { baseCurrency } = useCurrency();
  const { isCollapsed } = useSidebar();
  return (
    <dl data-testid="probe">
      <dd data-testid="where">{location.pathname}</dd>
      <dd data-testid="state">{JSON.stringify(location.state ?? null)}</dd>
      <dd data-testid="theme">{theme}</dd>
      <dd data-testid="currency">{baseCurrency}</dd>
      <dd data-testid="sidebar">{isCollapsed ? "collapsed" : "expanded"}</dd>
    </dl>
  );
}

function renderPalette({ signedOut = false } = {}) {
  installFakeBackend();
  const supportClicked = vi.fn();
  const view = renderInFrame(
    <>
      <LockSwitch />
      <button type="button" id="support-menu-trigger" onClick={supportClicked}>
        Support
      </button>
      <button type="button">Elsewhere</button>
      <Routes>
        <Route path="*" element={<Probe />} />
      </Routes>
      <CommandPalette />
    </>,
    { path: "/stocks", auth: signedOut ? SIGNED_OUT : undefined },
  );
  return { ...view, supportClicked };
}

const input = () => screen.queryByRole("combobox", { name: "Type a command" });
const options = () => screen.getAllByRole("option");
const selectedLabel = () => screen.getAllByRole("option").find((o) => o.getAttribute("aria-selected") === "true")?.lastElementChild?.textContent;
const probe = (id: string) => screen.getByTestId(id).textContent;
const ctrlK = (init: KeyboardEventInit = { ctrlKey: true }) => act(async () => void fireEvent.keyDown(window, { key: "k", ...init }));
const key = (k: string) => act(async () => void fireEvent.keyDown(input()!, { key: k }));
const type = (text: string) => act(async () => void fireEvent.change(input()!, { target: { value: text } }));

beforeEach(() => {
  localStorage.setItem(LOCAL_KEYS.baseCurrency, "USD");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

describe("CommandPalette", () => {
  it.each([
    ["Ctrl+K", () => ctrlK()],
    ["Meta+K", () => ctrlK({ metaKey: true })],
    ["Ctrl+Shift+K", () => ctrlK({ ctrlKey: true, shiftKey: true, key: "K" })],
    ["the window event", () => act(async () => void window.dispatchEvent(new Event(OPEN_COMMAND_PALETTE_EVENT)))],
  ])("%s opens it with the focus in the search field", async (_name, open) => {
    renderPalette();
    expect(input()).toBeNull();
    await open();
    expect(input()).toHaveFocus();
    expect(input()).toHaveAttribute("placeholder", "Type a command");
    expect(options()).toHaveLength(26);
    expect(within(options()[0]).getByText("Navigation")).toBeInTheDocument();
  });

  it("Ctrl+K's own action in the web view is prevented", async () => {
    renderPalette();
    const event = new KeyboardEvent("keydown", { key: "k", ctrlKey: true, cancelable: true });
    await act(async () => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
  });

  it("is not drawn while signed out, and Ctrl+K does nothing while an AI generation runs", async () => {
    const { unmount } = renderPalette({ signedOut: true });
    await ctrlK();
    expect(input()).toBeNull();
    unmount();

    renderPalette();
    fireEvent.click(screen.getByLabelText("lock"));
    await ctrlK();
    expect(input()).toBeNull();
    fireEvent.click(screen.getByLabelText("lock"));
    await ctrlK();
    expect(input()).not.toBeNull();
  });

  it("arrows move the selection within the list, typing and reopening start again at the top", async () => {
    renderPalette();
    await ctrlK();
    expect(selectedLabel()).toBe("Go to Dashboard");
    await key("ArrowUp");
    expect(selectedLabel()).toBe("Go to Dashboard");
    await key("ArrowDown");
    await key("ArrowDown");
    expect(selectedLabel()).toBe("Go to Stocks");
    expect(input()).toHaveAttribute("aria-activedescendant", options()[2].id);

    await type("(sw");
    expect(selectedLabel()).toBe("Switch to USD (sw u)");
    for (let i = 0; i < 10; i++) await key("ArrowDown");
    expect(selectedLabel()).toBe("Switch to JPY (sw j)");

    fireEvent.mouseMove(options()[1]);
    expect(selectedLabel()).toBe("Switch to INR (sw i)");

    await key("Escape");
    expect(input()).toBeNull();
    await ctrlK();
    expect(input()).toHaveValue("");
    expect(selectedLabel()).toBe("Go to Dashboard");
  });

  it("Escape closes it and gives the focus back; Enter with no entries does nothing", async () => {
    renderPalette();
    const elsewhere = screen.getByRole("button", { name: "Elsewhere" });
    elsewhere.focus();
    await ctrlK();
    await type("nothing matches this");
    expect(screen.getByText("No commands found")).toBeInTheDocument();
    await key("Enter");
    expect(input()).not.toBeNull();
    expect(probe("where")).toBe("/stocks");
    await key("Escape");
    expect(input()).toBeNull();
    // The dialog hands the focus back once it has gone.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(elsewhere).toHaveFocus();
  });

  it("a click on an entry runs it; a click outside the panel closes it", async () => {
    renderPalette();
    await ctrlK();
    await act(async () => void fireEvent.click(screen.getByText("Go to Whale Watch")));
    expect(probe("where")).toBe("/whales");
    expect(input()).toBeNull();

    await ctrlK();
    const overlay = document.querySelector<HTMLElement>("[data-state='open'][class*='bg-black']")!;
    await act(async () => {
      fireEvent.pointerDown(overlay);
      fireEvent.pointerUp(overlay);
      fireEvent.click(overlay);
    });
    expect(input()).toBeNull();
    expect(probe("where")).toBe("/whales");
  });

  // query, presses of Down, the entry then chosen, what running it did
  it.each<[string, number, string, (ctx: { supportClicked: ReturnType<typeof vi.fn> }) => void]>([
    ["go to alpha terminal", 0, "Go to Alpha Terminal", () => expect(probe("where")).toBe("/terminal")],
    ["sector", 0, "Go to Sector Rotation Analysis", () => expect(probe("where")).toBe("/ai/sector-rotation")],
    [
      "post signal",
      0,
      "Post Signal",
      () => {
        expect(probe("where")).toBe("/explore");
        expect(sessionStorage.getItem(SESSION_KEYS.openPostSignal)).toBe("1");
      },
    ],
    [
      "add holding",
      0,
      "Add Holding",
      () => {
        expect(probe("where")).toBe("/portfolio");
        expect(sessionStorage.getItem(SESSION_KEYS.openAddHolding)).toBe("1");
      },
    ],
    [
      "nvda",
      2,
      "Model NVDA in Workspace",
      () => {
        expect(probe("where")).toBe("/workspace");
        expect(JSON.parse(probe("state")!)).toEqual({ symbol: "NVDA", intent: "model" });
      },
    ],
    [
      "forecast amd",
      0,
      "Predict price for AMD",
      () => {
        expect(probe("where")).toBe("/ai/predict");
        expect(JSON.parse(probe("state")!)).toEqual({ symbol: "AMD" });
      },
    ],
    ["tsla", 0, "Analyze TSLA (Details)", () => expect(probe("where")).toBe("/stocks/TSLA")],
    ["toggle sidebar", 0, "Toggle Sidebar (Ctrl + B)", () => expect(probe("sidebar")).toBe("collapsed")],
    ["toggle theme", 0, "Toggle Theme (Dark)", () => expect(probe("theme")).toBe("dark")],
    ["switch currency", 0, "Switch Currency (→ INR)", () => expect(probe("currency")).toBe("INR")],
    ["sw j", 0, "Switch to JPY (sw j)", () => expect(probe("currency")).toBe("JPY")],
    ["help", 5, "Help & Support", ({ supportClicked }) => expect(supportClicked).toHaveBeenCalledTimes(1)],
  ])("typing %j, %i × Down and Enter runs %j", async (query, downs, label, check) => {
    const { supportClicked } = renderPalette();
    await ctrlK();
    await type(query);
    for (let i = 0; i < downs; i++) await key("ArrowDown");
    expect(selectedLabel()).toBe(label);
    await key("Enter");
    expect(input()).toBeNull();
    check({ supportClicked });
  });

  it("Clear Market Cache drops the four market caches and nothing else, without leaving the page", async () => {
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => undefined);
    for (const k of ["market:snapshot:v1", "market:stocks:v1", "ticker:watchlist:v1", "fx:rates:v1", "calls:v0"]) localStorage.setItem(k, "{}");
    renderPalette();
    await ctrlK();
    await type("clear market");
    await key("Enter");
    expect(["market:snapshot:v1", "market:stocks:v1", "ticker:watchlist:v1", "fx:rates:v1"].map((k) => localStorage.getItem(k))).toEqual([
      null,
      null,
      null,
      null,
    ]);
    expect(localStorage.getItem("calls:v0")).toBe("{}");
    expect(reload).not.toHaveBeenCalled();
    expect(probe("where")).toBe("/stocks");
  });
});
