import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CallInput } from "../../services/callsService";
import { installFakeBackend } from "../../test/fakeBackend";
import { renderInFrame, skipMotionAnimations } from "../../test/frame";
import { CreateSignalModal, NO_RATE_MESSAGE, type CreateSignalModalProps } from "./CreateSignalModal";

skipMotionAnimations();

const RATES = { USD: 1, INR: 83, JPY: 150, EUR: 0.9, GBP: 0.8 };

function storeMarket({ currency = "USD", rates = RATES as Record<string, number> | null } = {}) {
  localStorage.setItem("baseCurrency", currency);
  if (rates) localStorage.setItem("fx:rates:v1", JSON.stringify({ base: "USD", rates, generatedAt: null, fetchedAt: Date.now() }));
  localStorage.setItem(
    "market:stocks:v1",
    JSON.stringify({
      stocks: [
        { symbol: "AAPL", price: 180, currency: "USD" },
        { symbol: "SAP", price: 90, currency: "EUR" },
        { symbol: "DEAD", price: 0 },
      ],
      fetchedAt: Date.now(),
    }),
  );
}

function Harness(props: Partial<CreateSignalModalProps> & { commit: (input: CallInput) => Promise<unknown> }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <CreateSignalModal open={open} onClose={() => setOpen(false)} onCommit={props.commit} {...props} />
    </>
  );
}

function open(props: Partial<CreateSignalModalProps> = {}, commit = vi.fn(async (_input: CallInput) => undefined)) {
  const user = userEvent.setup();
  renderInFrame(<Harness commit={commit} {...props} />);
  return { user, commit, dialog: () => screen.getByRole("dialog") };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const symbolField = () => screen.getByLabelText("Stock Symbol");

async function verify(user: ReturnType<typeof userEvent.setup>, symbol: string) {
  await user.type(symbolField(), symbol);
  await waitFor(() => expect(button(/Next/)).toBeEnabled());
}

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  // Anything not in the stores is unknown to this backend, the FX snapshot included.
  installFakeBackend({ "/api/market/stocks": { json: [] } });
});

describe("step 1: the symbol", () => {
  it("turns what is typed into capitals, checks it, and fills the entry price in the display currency", async () => {
    storeMarket({ currency: "INR" });
    const { user } = open();
    expect(screen.getByText("Step 1 of 3")).toBeInTheDocument();
    expect(button(/Next/)).toBeDisabled();
    await verify(user, "aapl");
    expect(symbolField()).toHaveValue("AAPL");
    await user.click(button(/Next/));
    expect(screen.getByText("Step 2 of 3")).toBeInTheDocument();
    expect(screen.getByLabelText("Entry Price")).toHaveValue(14940);
  });

  it.each([
    ["a symbol with a dot", "BRK.B"],
    ["a symbol with a digit", "X1"],
  ])("%s is never checked nor verified", async (_label, symbol) => {
    storeMarket();
    const backend = installFakeBackend();
    const { user } = open();
    await user.type(symbolField(), symbol);
    // Past the check's delay: nothing was asked, and Next stays off.
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(backend.requests.filter((r) => r.path.startsWith("/api/market/stocks"))).toEqual([]);
    expect(button(/Next/)).toBeDisabled();
  });

  it.each([
    ["a symbol the market does not know", "ZZZZ"],
    ["a symbol without a price above 0", "DEAD"],
  ])("%s shows Unknown symbol", async (_label, symbol) => {
    storeMarket();
    const { user } = open();
    await user.type(symbolField(), symbol);
    expect(await screen.findByText("Unknown symbol")).toBeInTheDocument();
    expect(button(/Next/)).toBeDisabled();
  });

  it("typing again clears the verified state at once", async () => {
    storeMarket();
    const { user } = open();
    await verify(user, "AAPL");
    await user.type(symbolField(), "X");
    expect(button(/Next/)).toBeDisabled();
  });
});

describe("step 2: prices", () => {
  it("shows the first broken rule and only then lets the user on", async () => {
    storeMarket();
    const { user } = open();
    await verify(user, "AAPL");
    await user.click(button(/Next/));
    const entry = screen.getByLabelText("Entry Price");
    await user.clear(entry);
    await user.type(entry, "100");
    await user.type(screen.getByLabelText("Target Price"), "100");
    await user.type(screen.getByLabelText("Stop Loss"), "90");
    expect(screen.getByRole("alert")).toHaveTextContent("Target must be above entry");
    expect(button(/Next/)).toBeDisabled();

    await user.click(button(/Back/));
    await user.click(button("Sell"));
    await user.click(button(/Next/));
    const target = screen.getByLabelText("Target Price");
    await user.clear(target);
    await user.type(target, "90");
    const stop = screen.getByLabelText("Stop Loss");
    await user.clear(stop);
    await user.type(stop, "100");
    expect(screen.getByRole("alert")).toHaveTextContent("Stop must be above entry");
    await user.clear(stop);
    await user.type(stop, "105");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(button(/Next/)).toBeEnabled();
  });

  it("the price button replaces a typed entry with the current price, converted", async () => {
    storeMarket({ currency: "JPY" });
    const { user } = open();
    await verify(user, "SAP");
    await user.click(button(/Next/));
    const entry = screen.getByLabelText("Entry Price");
    await user.clear(entry);
    await user.type(entry, "1");
    await user.click(button("Fetch current price"));
    // 90 euros at 0.9 per dollar are $100, ¥15,000.
    await waitFor(() => expect(entry).toHaveValue(15000));
    expect(button("Fetch current price")).toHaveTextContent("¥");
  });
});

describe("submitting", () => {
  async function fillSignal(user: ReturnType<typeof userEvent.setup>, entry: string, target: string, stop: string, quantity?: string) {
    await verify(user, "AAPL");
    await user.click(button(/Next/));
    const entryField = screen.getByLabelText("Entry Price");
    await user.clear(entryField);
    await user.type(entryField, entry);
    await user.type(screen.getByLabelText("Target Price"), target);
    await user.type(screen.getByLabelText("Stop Loss"), stop);
    if (quantity !== undefined) {
      const field = screen.getByLabelText("Quantity");
      await user.clear(field);
      if (quantity !== "") await user.type(field, quantity);
    }
    await user.click(button(/Next/));
  }

  it.each([
    ["INR", "16600", "18260", "15770", { entryPrice: 200, targetPrice: 220, stopLoss: 190 }],
    ["JPY", "30000", "33000", "28500", { entryPrice: 200, targetPrice: 220, stopLoss: 190 }],
    ["USD", "200", "220", "190", { entryPrice: 200, targetPrice: 220, stopLoss: 190 }],
  ])("prices typed in %s reach the caller in US dollars, and the dialog closes", async (currency, entry, target, stop, expected) => {
    storeMarket({ currency });
    const { user, commit } = open();
    await fillSignal(user, entry, target, stop, "");
    expect(screen.getByText("Step 3 of 3")).toBeInTheDocument();
    await user.type(screen.getByLabelText("Reasoning (Optional)"), "Earnings beat");
    expect(screen.getByText("13 / 300 characters")).toBeInTheDocument();
    await user.click(button("Post Signal"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(commit).toHaveBeenCalledTimes(1);
    const input = commit.mock.calls[0][0];
    expect(input).toMatchObject({ symbol: "AAPL", callType: "BUY", timeHorizon: "MEDIUM", reasoning: "Earnings beat", quantity: 1, portfolioId: "default-portfolio" });
    for (const [field, value] of Object.entries(expected)) expect(input[field as keyof CallInput]).toBeCloseTo(value, 9);
  });

  it("without a usable rate for the display currency it says so and stays on the step instead of submitting", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    storeMarket({ currency: "INR", rates: null });
    const { user, commit } = open();
    await fillSignal(user, "12450", "13000", "12000");
    await user.click(button("Post Signal"));
    expect(await screen.findByText(NO_RATE_MESSAGE)).toBeInTheDocument();
    expect(commit).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith("Failed to fetch FX rates for conversion", expect.anything());
  });

  it("a failed commit keeps the form as filled and shows Failed to submit", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    storeMarket();
    const commit = vi.fn(async () => {
      throw new Error("storage full");
    });
    const { user } = open({}, commit);
    await fillSignal(user, "200", "220", "190");
    await user.type(screen.getByLabelText("Reasoning (Optional)"), "kept");
    await user.click(button("Post Signal"));
    expect(await screen.findByText("Failed to submit")).toBeInTheDocument();
    expect(screen.getByLabelText("Reasoning (Optional)")).toHaveValue("kept");
    expect(error).toHaveBeenCalledWith("Error submitting signal", expect.any(Error));
  });

  it("position mode has two steps, no target or stop, and submits from step 2", async () => {
    storeMarket();
    const { user, commit } = open({ mode: "position", title: "Add Position", submitLabel: "Track Asset" });
    expect(within(screen.getByRole("dialog")).getByText("Add Position")).toBeInTheDocument();
    expect(screen.getByText("Step 1 of 2")).toBeInTheDocument();
    await verify(user, "AAPL");
    await user.click(button(/Next/));
    expect(screen.queryByLabelText("Target Price")).toBeNull();
    expect(screen.queryByLabelText("Stop Loss")).toBeNull();
    const quantity = screen.getByLabelText("Quantity");
    await user.clear(quantity);
    await user.type(quantity, "-5");
    expect(screen.getByRole("alert")).toHaveTextContent("Quantity must be above zero");
    expect(button("Track Asset")).toBeDisabled();
    await user.clear(quantity);
    await user.type(quantity, "2.5");
    await user.click(button("Track Asset"));
    await waitFor(() => expect(commit).toHaveBeenCalledTimes(1));
    expect(commit.mock.calls[0][0]).toMatchObject({ symbol: "AAPL", entryPrice: 180, quantity: 2.5 });
  });

  it("opening again starts over at step 1 with empty fields; Escape closes without submitting", async () => {
    storeMarket();
    const { user, commit } = open();
    await verify(user, "AAPL");
    await user.click(button(/Next/));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(button("reopen"));
    expect(screen.getByText("Step 1 of 3")).toBeInTheDocument();
    expect(symbolField()).toHaveValue("");
    expect(commit).not.toHaveBeenCalled();
  });
});
