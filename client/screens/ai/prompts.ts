/** The example requests the workspace assistant offers and its empty state types out, in order. */
export const PROMPTS = [
  "Build an AAPL position sizing model with 2% risk and $50k capital",
  "Create a moving average crossover strategy for TSLA",
  "Analyze QQQ historical volatility over the last 30 days",
  "Calculate the Sharpe ratio of a 60/40 SPY/TLT portfolio",
  "Set up an options pricing model using Black-Scholes for NVDA",
] as const;
