import { ArrowUp } from "lucide-react";
import { useEffect, useState, type RefObject } from "react";

/** The button appears once the page has scrolled further than this. */
export const BACK_TO_TOP_AFTER_PX = 400;

/** A round button at the bottom right that scrolls `scrollElement` smoothly back to the top. */
export function BackToTop({ scrollElement }: { scrollElement: RefObject<HTMLElement | null> }) {
  const [shown, setShown] = useState(false);

  useEffect(() => {
    const element = scrollElement.current;
    if (!element) return;
    const update = () => setShown(element.scrollTop > BACK_TO_TOP_AFTER_PX);
    update();
    element.addEventListener("scroll", update, { passive: true });
    return () => element.removeEventListener("scroll", update);
  }, [scrollElement]);

  if (!shown) return null;
  return (
    <div className="fixed bottom-6 right-6 z-20">
      <button
        type="button"
        aria-label="Back to Top"
        title="Back to Top"
        onClick={() => scrollElement.current?.scrollTo({ top: 0, behavior: "smooth" })}
        className="flex size-11 items-center justify-center rounded-full border border-border bg-primary text-primary-foreground shadow-lg transition hover:scale-105"
      >
        <ArrowUp className="size-5" aria-hidden="true" />
      </button>
    </div>
  );
}
