import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type Answer } from "../test/fakeBackend";
import { insiderService } from "./insiderService";

const PATH = "/api/market/stock/insider-transactions";
const filing = { name: "COOK TIMOTHY D", share: 1000, change: -1000, transactionDate: "2025-06-10", filingDate: "2025-06-12" };

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

describe("insiderService.getInsiderTransactions", () => {
  it("asks for the upper-case symbol, encoded, with the limit (5 unless told)", async () => {
    const backend = installFakeBackend({ [PATH]: { json: [] } });
    await insiderService.getInsiderTransactions("brk.b");
    await insiderService.getInsiderTransactions("a&b", 15);
    expect(backend.requests.map((r) => new URL(r.url).search)).toEqual(["?symbol=BRK.B&limit=5", "?symbol=A%26B&limit=15"]);
  });

  it.each<[string, Answer, unknown[]]>([
    ["a successful envelope", { json: { success: true, data: [filing, "junk"] } }, [filing]],
    ["a failed envelope", { json: { success: false, data: [filing] } }, []],
    ["an envelope whose data is not a list", { json: { success: true, data: { items: [filing] } } }, []],
    ["a bare list", { json: [filing] }, [filing]],
    ["a body with a data list", { json: { data: [filing] } }, [filing]],
    ["a body without a list", { json: { filings: [filing] } }, []],
    ["a refused request", { status: 500, json: [filing] }, []],
  ])("reads %s", async (_name, answer, filings) => {
    installFakeBackend({ [PATH]: answer });
    expect(await insiderService.getInsiderTransactions("AAPL")).toEqual(filings);
  });

  it.each<[string, Answer]>([
    ["a network failure", { networkError: true }],
    ["a body that is not JSON", { text: "<html>" }],
  ])("answers an empty list and warns for %s", async (_name, answer) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installFakeBackend({ [PATH]: answer });
    expect(await insiderService.getInsiderTransactions("AAPL")).toEqual([]);
    expect(warn).toHaveBeenCalledWith("insiderService.getInsiderTransactions failed", expect.anything());
  });
});
