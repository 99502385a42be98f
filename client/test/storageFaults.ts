import { vi } from "vitest";

type Method = "getItem" | "setItem" | "removeItem";

/**
 * Puts a local storage in place for this test whose `failing` methods throw `failure` and whose
 * other methods work on `items`.
 */
function faultyLocalStorage(failing: Method[], failure: () => DOMException, items = new Map<string, string>()) {
  const storage = {
    get length() {
      return items.size;
    },
    key: (index: number) => [...items.keys()][index] ?? null,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, String(value)),
    removeItem: (key: string) => void items.delete(key),
    clear: () => items.clear(),
  };
  for (const method of failing) {
    storage[method] = () => {
      throw failure();
    };
  }
  vi.stubGlobal("localStorage", storage);
  return items;
}

/** Makes every write to local storage fail the way a full storage does; reads still work. */
export function fillLocalStorage(items?: Map<string, string>) {
  return faultyLocalStorage(["setItem"], () => new DOMException("The quota has been exceeded.", "QuotaExceededError"), items);
}

/** Makes local storage unusable altogether, as when the web view refuses it. */
export function disableLocalStorage() {
  return faultyLocalStorage(["getItem", "setItem", "removeItem"], () => new DOMException("The operation is insecure.", "SecurityError"));
}

/** Texts that may sit under a cache key but are no usable entry: corrupt, foreign, or of another shape. */
export const UNUSABLE_CACHE_TEXTS: [string, string][] = [
  ["text that is not JSON", "{not json"],
  ["a JSON null", "null"],
  ["a JSON number", "42"],
  ["a bare list", "[1, 2, 3]"],
  ["another program's object", JSON.stringify({ theme: "dark", volume: 3 })],
  ["a fetchedAt that is text", JSON.stringify({ stocks: [], snapshot: {}, fetchedAt: "yesterday" })],
  ["data of the wrong type", JSON.stringify({ stocks: "AAPL", snapshot: "AAPL", fetchedAt: 1 })],
];
