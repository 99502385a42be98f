// Guards that make the web view behave like a native window: no context menu, no middle-click
// navigation, no zoom, no reload or browser tools by keyboard. Each guard only prevents the web
// view's default action; the event still propagates, so the application's own shortcuts work.

const MIDDLE_BUTTON = 1;
const ZOOM_KEYS = new Set(["=", "-", "0", "+"]);
const BROWSER_TOOL_KEYS = new Set(["j", "f", "p", "s", "u"]);

/** Whether the web view's default action for this key press must be prevented. */
export function isGuardedKey(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey">): boolean {
  const key = event.key;
  if (key === "F5") return true;
  if (!event.ctrlKey && !event.metaKey) return false;
  const lower = key.toLowerCase();
  if (ZOOM_KEYS.has(key)) return true;
  if (BROWSER_TOOL_KEYS.has(lower)) return true;
  if (lower === "r") return true;
  return event.shiftKey && lower === "i";
}

interface LegacyWheelEvent extends WheelEvent {
  wheelDeltaX?: number;
}

/** Installs every guard on `target`; returns a function that removes them again. */
export function installInputGuards(target: Document = document): () => void {
  const prevent = (event: Event) => event.preventDefault();
  const preventMiddle = (event: MouseEvent) => {
    if (event.button === MIDDLE_BUTTON) event.preventDefault();
  };
  const preventZoomWheel = (event: WheelEvent) => {
    if (event.ctrlKey) event.preventDefault();
  };
  const preventHorizontalMousewheel = (event: Event) => {
    const wheel = event as LegacyWheelEvent;
    const horizontal = wheel.wheelDeltaX || wheel.deltaX || 0;
    if (horizontal !== 0) event.preventDefault();
  };
  const preventGuardedKey = (event: KeyboardEvent) => {
    if (isGuardedKey(event)) event.preventDefault();
  };
  const nonPassive: AddEventListenerOptions = { passive: false };

  target.addEventListener("contextmenu", prevent);
  target.addEventListener("mousedown", preventMiddle);
  target.addEventListener("mouseup", preventMiddle);
  target.addEventListener("auxclick", preventMiddle);
  target.addEventListener("wheel", preventZoomWheel, nonPassive);
  target.addEventListener("mousewheel", preventHorizontalMousewheel, nonPassive);
  target.addEventListener("keydown", preventGuardedKey);

  return () => {
    target.removeEventListener("contextmenu", prevent);
    target.removeEventListener("mousedown", preventMiddle);
    target.removeEventListener("mouseup", preventMiddle);
    target.removeEventListener("auxclick", preventMiddle);
    target.removeEventListener("wheel", preventZoomWheel, nonPassive);
    target.removeEventListener("mousewheel", preventHorizontalMousewheel, nonPassive);
    target.removeEventListener("keydown", preventGuardedKey);
  };
}
