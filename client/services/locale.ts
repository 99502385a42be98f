// The locale the web view reports cannot be trusted: under LANG=C it is "C" (or a POSIX form such
// as "en_US.UTF-8"), on which Intl throws a RangeError. Formatting takes its locale from here.

export const FALLBACK_LOCALE = "en-US";

function usable(tag: string): boolean {
  try {
    // A well-formed tag Intl has no data for would silently format in the engine's own default.
    return Intl.NumberFormat.supportedLocalesOf([tag]).length > 0;
  } catch {
    return false;
  }
}

/**
 * `candidate` as a locale Intl accepts, or "en-US". POSIX forms are read as their language tag
 * ("de_DE.UTF-8" → "de-DE"); "C", "POSIX", empty, malformed and unsupported tags fall back.
 */
export function safeLocale(candidate?: string | null): string {
  if (typeof candidate !== "string") return FALLBACK_LOCALE;
  const tag = candidate.trim().replace(/[.@].*$/, "").replace(/_/g, "-");
  if (tag === "" || tag === "C" || tag.toUpperCase() === "POSIX") return FALLBACK_LOCALE;
  return usable(tag) ? tag : FALLBACK_LOCALE;
}

/** The user's locale as the web view reports it, made safe for Intl. */
export function displayLocale(): string {
  try {
    return safeLocale(typeof navigator === "undefined" ? undefined : navigator.language);
  } catch {
    return FALLBACK_LOCALE;
  }
}
