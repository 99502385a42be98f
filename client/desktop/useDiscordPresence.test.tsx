import { act, render } from "@testing-library/react";
import { useEffect } from "react";
import { MemoryRouter, useNavigate, type NavigateFunction } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/host";
import { discordService } from "./discordService";
import { presenceForPath, useDiscordPresence } from "./useDiscordPresence";

/** The [details, state] pairs the host was asked to show. */
function presenceCalls(invoke: ReturnType<typeof vi.fn>) {
  return invoke.mock.calls
    .filter(([cmd]) => cmd === "update_discord_presence")
    .map(([, args]) => [(args as { details: string }).details, (args as { activityState: string }).activityState]);
}

describe("the presence line per route", () => {
  it.each([
    ["/", "Viewing Dashboard", "Monitoring Portfolio"],
    ["/dashboard", "Viewing Dashboard", "Monitoring Portfolio"],
    ["/stocks/aapl", "Analyzing AAPL", "Researching Stock"],
    ["/stocks/BRK.B", "Analyzing BRK.B", "Researching Stock"],
    ["/stocks", "Browsing Stocks", "Market Overview"],
    ["/portfolio", "Portfolio Overview", "Managing Positions"],
    ["/explore", "Market Signals", "Exploring Opportunities"],
    ["/whales", "Whale Watch", "Tracking Insider Activity"],
    ["/terminal", "Alpha Terminal", "Advanced Analysis"],
    ["/ai", "AI Analysis Tools", "Using AI Features"],
    ["/ai/risk", "AI Analysis Tools", "Using AI Features"],
    ["/settings", "Settings", "Configuring App"],
    ["/workspace", "Trading Intelligence", "Orvantide Desktop"],
    ["/portfolio/extra", "Trading Intelligence", "Orvantide Desktop"],
  ])("%s shows %j / %j", async (path, details, state) => {
    const host = installFakeHost();
    await presenceForPath(path)!();
    expect(presenceCalls(vi.mocked(host.invoke))).toEqual([[details, state]]);
  });

  it('"/stocks/" sends nothing', () => {
    expect(presenceForPath("/stocks/")).toBeNull();
  });

  it("failures never reach the page, inside the host or outside it", async () => {
    await expect(discordService.setIdle()).resolves.toBeUndefined();
    installFakeHost({ invoke: vi.fn(async () => Promise.reject("command update_discord_presence not found")) });
    await expect(discordService.setViewingStock("AAPL")).resolves.toBeUndefined();
  });
});

describe("useDiscordPresence", () => {
  it("sends the lines on mount and on every change of path, keeping the last on /stocks/", async () => {
    const host = installFakeHost();
    let navigate!: NavigateFunction;
    function Frame() {
      useDiscordPresence();
      const go = useNavigate();
      useEffect(() => {
        navigate = go;
      }, [go]);
      return null;
    }
    render(
      <MemoryRouter initialEntries={["/dashboard"]}>
        <Frame />
      </MemoryRouter>,
    );
    for (const path of ["/stocks/msft", "/stocks/", "/ai/risk", "/ai/risk?tab=2"]) {
      await act(async () => navigate(path));
    }
    expect(presenceCalls(vi.mocked(host.invoke))).toEqual([
      ["Viewing Dashboard", "Monitoring Portfolio"],
      ["Analyzing MSFT", "Researching Stock"],
      ["AI Analysis Tools", "Using AI Features"],
    ]);
  });
});
