// One sequence for the whole page life, shared by every prefix; it restarts when the page reloads.
let sequence = 0;

/** `${prefix}-${epoch ms}-${n}` where n counts every id taken so far in this page, starting at 1. */
export function createRequestId(prefix: string): string {
  sequence += 1;
  return `${prefix}-${Date.now()}-${sequence}`;
}
