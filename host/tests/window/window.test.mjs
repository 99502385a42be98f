// The real host in a real window: served pages, the command bridge, storage across restarts, the
// tray, and quitting. Run by CTest under xvfb-run and dbus-run-session (label "window").
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import {
  tempProfile, startHost, drivenHost, tray, visibleWindows, windowSize, until, sleep, alive, hostPids,
} from "./harness.mjs";

const arch = execFileSync("uname", ["-m"], { encoding: "utf8" }).trim();

test("the window appears and the tray shows, hides and quits it", async (t) => {
  const profile = tempProfile();
  const host = startHost(profile.env);
  t.after(async () => {
    await host.stop();
    await profile.cleanup();
  });

  const [win] = await until("the window Orvantide", async () => {
    const found = await visibleWindows({ pid: host.pid });
    return found.length > 0 && found;
  });
  assert.deepEqual(await windowSize(win), { width: 1200, height: 1000 });

  const menu = await tray(host.pid);
  assert.equal(menu.id, "(<'com.orvantide.desktop'>,)");
  assert.deepEqual(
    menu.items.map((i) => (i.separator ? "---" : i.label)),
    ["Show Orvantide", "Hide", "---", "Quit"],
  );
  // The tray host reads the 512 px icon from the program's private runtime folder.
  const icon = await menu.icon();
  assert.equal(icon.folder, join(profile.dirs.runtime, "com.orvantide.desktop", "tray"));
  const png = readFileSync(join(icon.folder, `${icon.name}.png`));
  assert.deepEqual([png.subarray(1, 4).toString(), png.readUInt32BE(16), png.readUInt32BE(20)], ["PNG", 512, 512]);

  await menu.click("Hide");
  await until("the window to hide", async () => (await visibleWindows({ pid: host.pid })).length === 0);
  await menu.click("Hide"); // hiding a hidden window changes nothing
  await sleep(300);
  assert.equal((await visibleWindows({ pid: host.pid })).length, 0);

  await menu.click("Show Orvantide");
  await until("the window to come back", async () => (await visibleWindows({ pid: host.pid })).length === 1);

  await menu.click("Hide");
  await until("the window to hide again", async () => (await visibleWindows({ pid: host.pid })).length === 0);
  await menu.secondaryActivate(); // the icon's direct click on Linux tray hosts
  await until("the icon click to show it", async () => (await visibleWindows({ pid: host.pid })).length === 1);
  assert.ok(alive(host.pid));

  await menu.click("Quit");
  const exit = await Promise.race([host.exited, sleep(10000).then(() => null)]);
  assert.ok(exit, "the host ended after Quit");
  assert.equal(exit.code, 0, exit.output);
  // Its window goes with it, once the X server has handled the closed connection.
  await until("the window to go with the process", async () => (await visibleWindows({ pid: host.pid })).length === 0, 5000);
});

test("without a display the host says so and fails", async (t) => {
  const profile = tempProfile();
  t.after(() => profile.cleanup());
  const env = { ...profile.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const host = startHost(env);
  const exit = await host.exited;
  assert.notEqual(exit.code, 0);
  assert.match(exit.output, /Orvantide: running the application failed: cannot open a display/);
});

test("through WebDriver: the embedded client, the command bridge and storage across restarts", async (t) => {
  const driven = await drivenHost(t);
  const { driver, profile } = driven;
  let { session } = driven;
  assert.equal(session.capabilities.browserName, "Orvantide");
  assert.equal(session.capabilities.browserVersion, "1.4.9");

  await t.test("the bare origin serves the client's index page", async () => {
    assert.equal(await session.url(), "app://localhost/");
    const page = await session.exec(
      "return [location.origin, window.isSecureContext, document.title, document.getElementById('root') !== null]");
    assert.deepEqual(page, ["app://localhost", true, "Orvantide", true]);
    // The client starts: its root gets content.
    await until("the client to render", async () => (await session.exec(
      "return document.getElementById('root').childElementCount")) > 0);
  });

  await t.test("assets come from the table with their types, deep routes fall back to the index", async () => {
    const r = await session.evalAsync(`
      const get = async (p) => { const res = await fetch(p); return [res.status, res.headers.get('content-type'), await res.text()]; };
      const index = await get('/');
      const script = document.querySelector('script[src]').getAttribute('src');
      const settle = (p) => get(p).catch((failure) => [String(failure), null, '']);
      return { index, indexHtml: await get('/index.html'), deep: await get('/stocks/AAPL'),
               unknownAsset: await get('/assets/no-such-file.js'), script: await get(script), scriptPath: script,
               malformed: [await settle('/%zz'), await settle('/stocks/AAPL?q=50%'), await settle('/%E2%82')] };`);
    assert.ok(r.ok, JSON.stringify(r));
    const { index, indexHtml, deep, unknownAsset, script, malformed } = r.value;
    assert.equal(index[0], 200);
    assert.match(index[1], /^text\/html/);
    assert.match(index[2], /<title>Orvantide<\/title>/);
    assert.equal(indexHtml[2], index[2]);
    assert.equal(deep[2], index[2]);
    assert.equal(unknownAsset[2], index[2]);
    // Stray or broken percent escapes are no reason to fail: the index page answers.
    for (const [status, type, body] of malformed) {
      assert.deepEqual([status, type, body === index[2]], [200, index[1], true]);
    }
    assert.match(script[1] ?? "", /^text\/javascript/, JSON.stringify([r.value.scriptPath, script[0], script[1]]));
    assert.ok(script[2].length > 1000, "the client's script program is served");
  });

  await t.test("a deep route loads the client (index fallback)", async () => {
    await session.navigate("app://localhost/stocks/AAPL");
    assert.equal(await session.exec("return document.title"), "Orvantide");
    await until("the client to render at /stocks/AAPL", async () => (await session.exec(
      "return !!window.__ORVANTIDE_HOST__ && document.getElementById('root').childElementCount > 0")));
  });

  await t.test("the marker object and the command bridge", async () => {
    const shape = await session.exec(`const h = window.__ORVANTIDE_HOST__;
      return [typeof h.invoke, typeof h.listen, typeof h.emit, typeof h.openUrl, typeof h.relaunch,
              Object.keys(h.window).sort().join(','), h.platform, h.arch]`);
    assert.deepEqual(shape, ["function", "function", "function", "function", "function",
      "hide,minimize,startDragging,toggleMaximize", "linux", arch]);

    const consume = await session.evalAsync("return window.__ORVANTIDE_HOST__.invoke('consume_initial_deep_link')");
    assert.deepEqual(consume, { ok: true, value: null });

    const unknown = await session.evalAsync("return window.__ORVANTIDE_HOST__.invoke('foo')");
    assert.deepEqual(unknown, { ok: false, error: "command foo not found", type: "string" });

    const wrongType = await session.evalAsync(
      "return window.__ORVANTIDE_HOST__.invoke('update_discord_presence', { details: 42, activityState: 'x' })");
    assert.deepEqual(wrongType, {
      ok: false, type: "string",
      error: "invalid args `details` for command `update_discord_presence`: [json.exception.type_error.302] type must be string, but is number",
    });

    const missing = await session.evalAsync(
      "return window.__ORVANTIDE_HOST__.invoke('update_discord_presence', { details: 'Viewing Dashboard' })");
    assert.deepEqual(missing, {
      ok: false, type: "string",
      error: "invalid args `activityState` for command `update_discord_presence`: command update_discord_presence missing required key activityState",
    });

    const presence = await session.evalAsync(
      "return window.__ORVANTIDE_HOST__.invoke('update_discord_presence', { details: 'a', activityState: 'b' })");
    assert.deepEqual(presence, { ok: true, value: null });
  });

  await t.test("events: listen, emit to every window, unlisten", async () => {
    const r = await session.evalAsync(`
      const h = window.__ORVANTIDE_HOST__;
      const got = [];
      const unlisten = await h.listen('test:ping', (p) => got.push(p));
      await h.emit('test:ping', { n: 1 });
      await new Promise((r) => setTimeout(r, 300));
      unlisten();
      await h.emit('test:ping', { n: 2 });
      await new Promise((r) => setTimeout(r, 300));
      return got;`);
    assert.deepEqual(r, { ok: true, value: [{ n: 1 }] });
  });

  await t.test("openUrl refuses addresses outside the allow-list", async () => {
    const r = await session.evalAsync("return window.__ORVANTIDE_HOST__.openUrl('javascript:alert(1)')");
    assert.equal(r.ok, false);
    assert.match(r.error, /not allowed to open url javascript:alert\(1\)/);
  });

  await t.test("window operations from the page", async () => {
    // Without a pointer press in progress there is nothing to drag with.
    const drag = await session.evalAsync("return window.__ORVANTIDE_HOST__.window.startDragging()");
    assert.deepEqual(drag, { ok: false, error: "no pointer press to drag the window with", type: "string" });
    // The client's close button hides the window; the tray brings it back with the same page.
    await session.navigate("app://localhost/stocks/MSFT");
    const hidden = await session.evalAsync("return window.__ORVANTIDE_HOST__.window.hide()");
    assert.deepEqual(hidden, { ok: true, value: null });
    const pid = session.hostPid(driver.child.pid);
    await until("the window to hide", async () => (await visibleWindows({ pid })).length === 0);
    const menu = await tray(pid);
    await menu.click("Show Orvantide");
    await until("the window to come back", async () => (await visibleWindows({ pid })).length === 1);
    assert.equal(await session.url(), "app://localhost/stocks/MSFT");
  });

  await t.test("local storage survives a restart of the host", async () => {
    const value = `kept-${Date.now()}`;
    await session.exec("localStorage.setItem('orvantide:window-test', arguments[0])", value);
    const pid = session.hostPid(driver.child.pid);
    const menu = await tray(pid);
    await menu.click("Quit");
    await until("the host to end", () => !alive(pid), 10000);
    await session.close();

    session = await driver.session();
    await until("the client after the restart", async () => (await session.exec("return !!window.__ORVANTIDE_HOST__")));
    assert.equal(await session.exec("return localStorage.getItem('orvantide:window-test')"), value);
    // Cookies live on disk beside local storage, not only in memory for one run.
    assert.ok(existsSync(join(profile.dirs.data, "com.orvantide.desktop", "cookies.sqlite")));
  });
});

for (const [locale, language] of [["C", "en-US"], ["de_DE.UTF-8", "de-DE"]]) {
  test(`with LANG=${locale} the page is told the language ${language} and can format numbers`, async (t) => {
    const { session } = await drivenHost(t, { env: { LANG: locale, LC_ALL: undefined, LC_MESSAGES: undefined } });
    const page = await session.exec(
      "return [navigator.language, new Intl.NumberFormat(navigator.language, { style: 'currency', currency: 'USD' }).format(1234.5).length > 0]");
    assert.deepEqual(page, [language, true]);
  });
}

test("relaunch replaces the running program with a fresh start of the same executable", async (t) => {
  const { profile, session, pid } = await drivenHost(t);
  const webProcesses = () => readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
  const before = webProcesses();
  assert.ok(before.length > 0);

  // The program is replaced under the running script, so the driver may report the call as failed.
  await session.exec("window.__ORVANTIDE_HOST__.relaunch(); return true").catch(() => {});
  // Same process, new program image: its old web processes end and new ones start, and the window comes back.
  await until("new web processes, the old ones ended", () => {
    const now = webProcesses();
    return now.some((p) => !before.includes(p)) && before.every((p) => !alive(Number(p)));
  });
  assert.ok(alive(pid));
  await until("the window after the relaunch", async () => (await visibleWindows({ pid })).length === 1);

  // The relaunched program is the running copy again: a later copy hands over to it.
  const copy = startHost(profile.env);
  const exit = await copy.exited;
  assert.equal(exit.code, 0, exit.output);
  assert.deepEqual(hostPids({ runtime: profile.dirs.runtime }), [pid]);
});

test("outside links open in the default browser and never replace the app", async (t) => {
  const profile = tempProfile();
  // A stand-in default browser for http(s) and mailto links: it writes down what it was given.
  const opened = join(profile.root, "opened.txt");
  const apps = join(profile.dirs.data, "applications");
  execFileSync("mkdir", ["-p", apps]);
  writeFileSync(join(apps, "test-browser.desktop"), [
    "[Desktop Entry]", "Type=Application", "Name=Test Browser",
    `Exec=sh -c 'printf "%%s\\n" "$1" >> ${opened}' sh %u`,
    "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;", "",
  ].join("\n"));
  writeFileSync(join(profile.dirs.config, "mimeapps.list"), "[Default Applications]\n" +
    "x-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n" +
    "x-scheme-handler/mailto=test-browser.desktop\n");
  const openedUrls = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);

  const { session } = await drivenHost(t, { profile });

  const r = await session.evalAsync("return window.__ORVANTIDE_HOST__.openUrl('https://example.com/docs?a=1')");
  assert.deepEqual(r, { ok: true, value: null });
  await until("the browser to get the address", async () => openedUrls().includes("https://example.com/docs?a=1"));

  // A link that opens a new window goes to the browser; the page stays.
  const link = await session.exec(`const a = document.createElement('a');
    a.href = 'mailto:support@orvantide.example'; a.target = '_blank'; a.textContent = 'mail us';
    a.style.cssText = 'position:fixed;left:200px;top:200px;z-index:99999;font-size:40px;background:#fff';
    document.body.appendChild(a); return a;`);
  const elementId = Object.values(link)[0];
  await session.call("POST", `/element/${elementId}/click`, {});
  await until("the browser to get the mail link", async () => openedUrls().includes("mailto:support@orvantide.example"));

  // An outside navigation of the page itself is refused: the app stays on its origin.
  await session.exec("location.href = 'https://example.com/elsewhere'");
  await sleep(1000);
  assert.match(await session.url(), /^app:\/\/localhost\//);
  assert.equal(await session.exec("return !!window.__ORVANTIDE_HOST__"), true);
});

test("a download goes to the download folder under a free name, and the page hears where", async (t) => {
  const profile = tempProfile();
  const downloads = join(profile.root, "Downloads here");
  writeFileSync(join(profile.dirs.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const { session } = await drivenHost(t, { profile });

  // What the workspace export does: a blob link with a suggested name, clicked, once the page
  // listens for the host's word on it; twice, so the second needs a free name.
  const r = await session.evalAsync(`
    const h = window.__ORVANTIDE_HOST__;
    const heard = [];
    await h.listen('download-finished', (p) => heard.push(p));
    const save = (text) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([text], { type: 'application/octet-stream' }));
      a.download = 'orvantide_workspace.xlsx';
      document.body.appendChild(a);
      a.click();
      a.remove();
    };
    save('first');
    for (let i = 0; i < 100 && heard.length < 1; i++) await new Promise((r) => setTimeout(r, 100));
    save('second');
    for (let i = 0; i < 100 && heard.length < 2; i++) await new Promise((r) => setTimeout(r, 100));
    return heard;`);
  assert.ok(r.ok, JSON.stringify(r));
  const first = join(downloads, "orvantide_workspace.xlsx");
  const second = join(downloads, "orvantide_workspace (1).xlsx");
  assert.deepEqual(r.value, [
    { name: "orvantide_workspace.xlsx", path: first },
    { name: "orvantide_workspace.xlsx", path: second },
  ]);
  assert.equal(readFileSync(first, "utf8"), "first");
  assert.equal(readFileSync(second, "utf8"), "second");
});
