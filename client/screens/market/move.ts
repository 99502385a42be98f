// How a day move is written and coloured on the market screens.

/** "+1.23%", "-0.50%", "0.00%". */
export function formatMove(move: number): string {
  return `${move > 0 ? "+" : ""}${move.toFixed(2)}%`;
}

/** Rising green, falling red, no move muted. */
export function moveClass(move: number): string {
  if (move > 0) return "text-rise";
  if (move < 0) return "text-fall";
  return "text-muted-foreground";
}
