import { bench, describe } from "vitest";
import type { StockRecord } from "../../services/marketStocksService";
import { buildHeatmapTiles, computeTreemapLayout } from "./heatmap";
import { buildRowIndex, selectRows } from "./stockRows";

/** A deterministic universe of `n` stocks with names, prices, moves and capitalisations. */
function universe(n: number): StockRecord[] {
  const words = ["Global", "Holdings", "Systems", "Energy", "Bank", "Pharma", "Capital", "Networks", "Foods", "Motors"];
  let seed = 42;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  return Array.from({ length: n }, (_, i) => ({
    symbol: `S${i.toString(36).toUpperCase()}`,
    name: `${words[i % 10]} ${words[(i * 7) % 10]} ${i}`,
    price: 5 + next() * 500,
    percentChange: (next() - 0.5) * 8,
    marketCap: next() * 3_000_000,
  }));
}

const list = universe(10_000);
const index = buildRowIndex(list);
const results = universe(25).map((r) => ({ ...r, symbol: `X${r.symbol}`, name: `Search ${r.name}` }));

describe("stocks list: filter 10,000 rows per keystroke", () => {
  bench("query 'h' (many matches)", () => {
    selectRows(index, results, "h");
  });
  bench("query 'energy bank' (few matches) with search results merged", () => {
    selectRows(index, results, "energy bank");
  });
  bench("index the list once (on list change) and filter", () => {
    selectRows(buildRowIndex(list), results, "motors");
  });
});

const fifty = universe(50).map((s) => ({ ...s, weight: s.marketCap as number }));

describe("heatmap: lay out 50 tiles", () => {
  bench("computeTreemapLayout, 50 items in 480 × 520", () => {
    computeTreemapLayout(fifty, { x: 0, y: 0, width: 480, height: 520 });
  });
  bench("buildHeatmapTiles from 460 stocks (sort, keep 50, lay out)", () => {
    buildHeatmapTiles(list.slice(0, 460), 480, 520);
  });
});
