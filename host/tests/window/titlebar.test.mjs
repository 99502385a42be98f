// The client's own title bar moves, minimises, maximises and hides the frameless window, and a
// close request from the desktop only hides it. These need a window manager: the suite runs
// Openbox on its display and checks what it reports (WM_STATE, _NET_WM_STATE, geometry, focus).
// Clicks on the bar's buttons go through WebDriver; moving the window needs a real pointer press.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  drivenHost, startWindowManager, tray, visibleWindows, windowGeometry, windowState, activeWindow, screenSize,
  realPointer, pressKeys, requestClose, until, alive,
} from "./harness.mjs";

let wm;
before(async () => {
  wm = await startWindowManager();
});
after(async () => {
  await wm?.stop();
});

const button = (label) => `[data-face="sign-in"] header button[aria-label="${label}"]`;
const DRAG_REGION = '[data-face="sign-in"] header > div[data-drag-region]';
const LOGO = '[data-face="sign-in"] header img[alt="Orvantide"]';

test("the title bar's window controls and the desktop's close request", async (t) => {
  // The sign-in face (no backend runs) carries the same title bar as the working frame.
  const { session, pid } = await drivenHost(t);
  await until("the sign-in face's title bar", async () => session.exec(
    "return document.querySelector(arguments[0]) !== null", button("Close")));
  const [win] = await until("the window", async () => {
    const found = await visibleWindows({ pid });
    return found.length === 1 && found;
  });
  const menu = await tray(pid);
  const screen = await screenSize();
  const normal = await windowGeometry(win);
  assert.deepEqual({ width: normal.width, height: normal.height }, { width: 1200, height: 1000 });
  assert.deepEqual(await windowState(win), { net: [], wm: "Normal" });
  const page = await session.url();

  /** The same window is back on the screen with the same page and the focus. */
  async function backAndFocused(what) {
    await until(`${what}: the window to show`, async () => (await visibleWindows({ pid })).length === 1);
    assert.deepEqual(await visibleWindows({ pid }), [win], "the same window, never destroyed");
    await until(`${what}: the window to have the focus`, async () => (await activeWindow()) === win);
    assert.deepEqual(await windowState(win), { net: [], wm: "Normal" });
    assert.equal(await session.url(), page);
  }

  /** Hidden (withdrawn), while the process and its tray live on. */
  async function hiddenInTray(what) {
    await until(`${what}: the window to hide`, async () => (await visibleWindows({ pid })).length === 0);
    assert.equal((await windowState(win)).wm, "Withdrawn");
    assert.ok(alive(pid), "the process runs on");
    const again = await tray(pid);
    assert.deepEqual(again.items.map((i) => i.label).filter(Boolean), ["Show Orvantide", "Hide", "Quit"]);
  }

  await t.test("Minimize iconifies the window; the tray brings it back, focused", async () => {
    const { answered } = await session.beginClick(button("Minimize"));
    await until("the window to be iconified", async () => (await windowState(win)).wm === "Iconic");
    assert.deepEqual(await windowState(win), { net: ["HIDDEN"], wm: "Iconic" });
    assert.deepEqual(await visibleWindows({ pid }), []);
    assert.ok(alive(pid));
    await menu.click("Show Orvantide");
    await backAndFocused("after Minimize");
    assert.equal(await answered, null);
    assert.deepEqual(await windowGeometry(win), normal);
  });

  await t.test("Maximize fills the screen, a second press restores the window", async () => {
    await session.click(button("Maximize"));
    await until("the window to be maximised", async () =>
      (await windowState(win)).net.join() === "MAXIMIZED_HORZ,MAXIMIZED_VERT");
    await until("the window to fill the screen", async () =>
      JSON.stringify(await windowGeometry(win)) === JSON.stringify({ x: 0, y: 0, ...screen }));
    await session.click(button("Maximize"));
    await until("the window to be restored", async () => (await windowState(win)).net.length === 0);
    await until("the window's former place and size", async () =>
      JSON.stringify(await windowGeometry(win)) === JSON.stringify(normal));
  });

  await t.test("a double-click on the drag region toggles maximise", async () => {
    await session.doubleClick(DRAG_REGION);
    await until("the window to be maximised", async () =>
      (await windowState(win)).net.join() === "MAXIMIZED_HORZ,MAXIMIZED_VERT");
    await until("the window to fill the screen", async () =>
      JSON.stringify(await windowGeometry(win)) === JSON.stringify({ x: 0, y: 0, ...screen }));
    await session.doubleClick(DRAG_REGION);
    await until("the window to be restored", async () => (await windowState(win)).net.length === 0);
    await until("the window's former place and size", async () =>
      JSON.stringify(await windowGeometry(win)) === JSON.stringify(normal));
  });

  await t.test("pressing and moving on the drag region moves the window; on the logo it does not", async () => {
    // Where a box of the page is on the screen: the web view fills the window.
    const onScreen = async (css) => {
      const [box, at] = [await session.rect(css), await windowGeometry(win)];
      return { x: at.x + Math.round(box.x + box.width / 2), y: at.y + Math.round(box.y + box.height / 2) };
    };
    const start = await windowGeometry(win);
    // Towards the middle of the screen, so that the window manager has room to move it.
    const dx = start.x + start.width / 2 > screen.width / 2 ? -60 : 60;
    const dy = start.y + start.height / 2 > screen.height / 2 ? -40 : 40;

    const region = await onScreen(DRAG_REGION);
    await realPointer.drag(region.x, region.y, dx, dy);
    const moved = { ...start, x: start.x + dx, y: start.y + dy };
    await until("the window to follow the pointer", async () =>
      JSON.stringify(await windowGeometry(win)) === JSON.stringify(moved));
    assert.deepEqual(await windowState(win), { net: [], wm: "Normal" });

    const logo = await onScreen(LOGO);
    await realPointer.drag(logo.x, logo.y, -dx, -dy);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await windowGeometry(win), moved, "a press on the logo does not move the window");
  });

  await t.test("Close hides the window; the tray's Show Orvantide brings it back", async () => {
    const { answered } = await session.beginClick(button("Close"));
    await hiddenInTray("after Close");
    await menu.click("Show Orvantide");
    await backAndFocused("after Close");
    assert.equal(await answered, null);
  });

  for (const [request, send] of [
    ["Alt+F4", () => pressKeys("alt+F4")],
    ["the window manager's close (_NET_CLOSE_WINDOW)", () => requestClose(win)],
  ]) {
    await t.test(`${request} hides the window and keeps the process and the tray`, async () => {
      assert.equal(await activeWindow(), win, "the window has the focus");
      await send();
      await hiddenInTray(`after ${request}`);
      await menu.click("Show Orvantide");
      await backAndFocused(`after ${request}`);
    });
  }
});
