import { beforeEach, describe, expect, it, vi } from "vitest";
import { freezeDateQuietly } from "../test/serviceClock";
import { fillLocalStorage } from "../test/storageFaults";
import { PortfolioService, type Portfolio } from "./portfolioService";

const NOW = Date.UTC(2025, 2, 14, 15, 0, 0);
const KEY = "portfolios:v1";

const stored = () => JSON.parse(localStorage.getItem(KEY) ?? "null") as Portfolio[] | null;
const MAIN: Portfolio = { id: "default-portfolio", name: "Main Portfolio", isPrimary: true, createdAt: NOW, positions: [] };

let errors: ReturnType<typeof freezeDateQuietly>;
beforeEach(() => {
  errors = freezeDateQuietly(NOW);
  // The application's own instance saved its first portfolio when this module was imported.
  localStorage.clear();
});

describe("loading", () => {
  it("starts with Main Portfolio, primary, and saves it", () => {
    const service = new PortfolioService();
    expect(service.getPortfolios()).toEqual([MAIN]);
    expect(stored()).toEqual([MAIN]);
  });

  it("reads the stored list and gives portfolios without positions an empty list", () => {
    localStorage.setItem(KEY, JSON.stringify([{ ...MAIN, positions: undefined }, { id: "p2", name: "Growth", isPrimary: false, createdAt: 1 }]));
    expect(new PortfolioService().getPortfolios().map((p) => p.positions)).toEqual([[], []]);
  });

  it.each([
    ["text that is not JSON", "[{oops"],
    ["JSON that is no list", JSON.stringify({ id: "p" })],
    ["an empty list", "[]"],
    ["a list of no portfolios", JSON.stringify([1, "two", { name: "no id" }])],
  ])("%s leaves one empty Main Portfolio in memory and the stored value as it was", (_label, text) => {
    localStorage.setItem(KEY, text);
    const service = new PortfolioService();
    expect(service.getPortfolios()).toEqual([MAIN]);
    expect(localStorage.getItem(KEY)).toBe(text);
    expect(errors).toHaveBeenCalledWith("PortfolioService: hydration failed", expect.anything());
    service.createPortfolio("Next");
    expect(stored()?.map((p) => p.name)).toEqual(["Main Portfolio", "Next"]);
  });

  it("keeps exactly one primary portfolio in a list that marks none or several", () => {
    localStorage.setItem(KEY, JSON.stringify([{ id: "a", isPrimary: false }, { id: "b", isPrimary: true }, { id: "c", isPrimary: true }]));
    expect(new PortfolioService().getPortfolios().map((p) => p.isPrimary)).toEqual([false, true, false]);
    localStorage.setItem(KEY, JSON.stringify([{ id: "a" }, { id: "b" }]));
    expect(new PortfolioService().getPrimaryPortfolio().id).toBe("a");
  });
});

describe("portfolios", () => {
  it("creates up to three, each announced with the whole list", () => {
    const service = new PortfolioService();
    const announced: Portfolio[][] = [];
    service.addEventListener("portfolios:updated", (e) => announced.push((e as CustomEvent<Portfolio[]>).detail));
    const growth = service.createPortfolio("Growth");
    const income = service.createPortfolio("Income");
    expect(growth).toEqual({ id: `portfolio-${NOW}`, name: "Growth", isPrimary: false, createdAt: NOW, positions: [] });
    expect(income.id).not.toBe(growth.id);
    expect(() => service.createPortfolio("Fourth")).toThrow("Maximum of 3 portfolios allowed");
    expect(stored()?.map((p) => p.name)).toEqual(["Main Portfolio", "Growth", "Income"]);
    expect(announced.map((list) => list.length)).toEqual([2, 3]);
  });

  it("renames, and moves the primary mark without applying anything else of that change", () => {
    const service = new PortfolioService();
    const growth = service.createPortfolio("Growth");
    service.updatePortfolio(growth.id, { name: "Growth 2" });
    service.updatePortfolio(growth.id, { isPrimary: true, name: "ignored" });
    service.updatePortfolio("unknown", { name: "nothing" });
    service.updatePortfolio("default-portfolio", { isPrimary: false });
    expect(stored()?.map((p) => [p.name, p.isPrimary])).toEqual([
      ["Main Portfolio", false],
      ["Growth 2", true],
    ]);
    expect(service.getPrimaryPortfolio().id).toBe(growth.id);
  });

  it("deleting the primary makes the first remaining one primary; the only one cannot go", () => {
    const service = new PortfolioService();
    const growth = service.createPortfolio("Growth");
    const income = service.createPortfolio("Income");
    service.updatePortfolio(income.id, { isPrimary: true });
    service.deletePortfolio(income.id);
    expect(service.getPortfolios().map((p) => [p.id, p.isPrimary])).toEqual([
      ["default-portfolio", true],
      [growth.id, false],
    ]);
    service.deletePortfolio("default-portfolio");
    expect(service.getPrimaryPortfolio().id).toBe(growth.id);
    expect(() => service.deletePortfolio(growth.id)).toThrow("Cannot delete the only portfolio");
  });
});

describe("positions", () => {
  it("adds at the head with an upper-case symbol, updates and removes; unknown ids change nothing", () => {
    const service = new PortfolioService();
    const first = service.addPosition("default-portfolio", "aapl", 180, 2, "BUY");
    vi.setSystemTime(NOW + 1000);
    const second = service.addPosition("default-portfolio", "msft", 400, 1.5, "SELL");
    expect(first).toEqual({ id: `pos-${NOW}`, symbol: "AAPL", entryPrice: 180, quantity: 2, side: "BUY", status: "ACTIVE", createdAt: NOW });
    expect(service.addPosition("unknown", "X", 1, 1, "BUY")).toBeUndefined();
    expect(service.getPrimaryPortfolio().positions.map((p) => p.symbol)).toEqual(["MSFT", "AAPL"]);

    service.updatePosition("default-portfolio", first!.id, { quantity: 3 });
    service.updatePosition("default-portfolio", "pos-unknown", { quantity: 9 });
    service.deletePosition("default-portfolio", second!.id);
    expect(stored()?.[0].positions).toEqual([{ ...first, quantity: 3 }]);
  });
});

describe("storage refusing a save", () => {
  it("reaches the caller, and neither the list nor the listeners pretend the change was kept", () => {
    const service = new PortfolioService();
    const items = fillLocalStorage(new Map([[KEY, JSON.stringify([MAIN])]]));
    const announced = vi.fn();
    service.addEventListener("portfolios:updated", announced);
    expect(() => service.createPortfolio("Growth")).toThrow("The quota has been exceeded.");
    expect(() => service.addPosition("default-portfolio", "AAPL", 1, 1, "BUY")).toThrow(DOMException);
    expect(service.getPortfolios()).toEqual([MAIN]);
    expect(announced).not.toHaveBeenCalled();
    expect(JSON.parse(items.get(KEY) ?? "null")).toEqual([MAIN]);
  });
});
