const SIZES = { sm: "size-3", md: "size-4", lg: "size-6" } as const;

/** A turning ring in the primary colour with one transparent side; decorative only. */
export function Spinner({ size = "md", className = "" }: { size?: keyof typeof SIZES; className?: string }) {
  return (
    <span
      aria-hidden="true"
      data-spinner=""
      className={`inline-block shrink-0 animate-spin rounded-full border-2 border-primary border-t-transparent ${SIZES[size]} ${className}`}
    />
  );
}
