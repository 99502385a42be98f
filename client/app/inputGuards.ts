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
  // Wheel guards must be non-passive, or their prevention is ignored.
  const nonPassive: AddEventListenerOptions = { passive: false };
  const guards: [type: string, listener: EventListener, options?: AddEventListenerOptions][] = [
    ["contextmenu", prevent],
    ["mousedown", preventMiddle as EventListener],
    ["mouseup", preventMiddle as EventListener],
    ["auxclick", preventMiddle as EventListener],
    ["wheel", preventZoomWheel as EventListener, nonPassive],
    ["mousewheel", preventHorizontalMousewheel, nonPassive],
    ["keydown", preventGuardedKey as EventListener],
  ];

  for (const [type, listener, options] of guards) target.addEventListener(type, listener, options);
  return () => {
    for (const [type, listener, options] of guards) target.removeEventListener(type, listener, options);
  };
}
