// Discord presence from the client's side: the two lines the host shows in the user's Discord
// profile (details first, state second). Presence is best effort: every failure, including running
// outside the desktop host, is swallowed.
import { invoke } from "./host";

export const discordService = {
  async updatePresence(details: string, state: string): Promise<void> {
    try {
      await invoke("update_discord_presence", { details, activityState: state });
    } catch {
      // No host, no Discord, or the host refused: presence never fails the page.
    }
  },
  setViewingDashboard(): Promise<void> {
    return discordService.updatePresence("Viewing Dashboard", "Monitoring Portfolio");
  },
  setViewingStock(symbol: string): Promise<void> {
    return discordService.updatePresence(`Analyzing ${symbol}`, "Researching Stock");
  },
  setViewingPortfolio(): Promise<void> {
    return discordService.updatePresence("Portfolio Overview", "Managing Positions");
  },
  setViewingSignals(): Promise<void> {
    return discordService.updatePresence("Market Signals", "Exploring Opportunities");
  },
  setViewingWhales(): Promise<void> {
    return discordService.updatePresence("Whale Watch", "Tracking Insider Activity");
  },
  setViewingTerminal(): Promise<void> {
    return discordService.updatePresence("Alpha Terminal", "Advanced Analysis");
  },
  setIdle(): Promise<void> {
    return discordService.updatePresence("Trading Intelligence", "Orvantide Desktop");
  },
};
