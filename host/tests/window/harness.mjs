// Helpers for driving the real host under Xvfb: temporary XDG folders, WebKitWebDriver sessions,
// the tray menu over D-Bus (the same com.canonical.dbusmenu calls a desktop's tray makes), window
// checks through xdotool and xprop, real pointer input through xdotool, and a window manager
// (Openbox) for the suites that need one.
import { spawn, execFile, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync, readdirSync, readFileSync, readlinkSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "node:net";
import { promisify } from "node:util";

const run = promisify(execFile);

export const HOST = resolve(process.env.ORVANTIDE_HOST_BINARY ?? "build/host/orvantide");
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, check, timeoutMs = 45000, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(everyMs);
  }
}

/** Fresh XDG folders for one test; `env` is what the host gets. */
export function tempProfile() {
  const root = mkdtempSync(join(tmpdir(), "orvantide-window-"));
  const dirs = { data: join(root, "data"), config: join(root, "config"), runtime: join(root, "run"), cache: join(root, "cache") };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  chmodSync(dirs.runtime, 0o700);
  const env = {
    ...process.env,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_RUNTIME_DIR: dirs.runtime,
    XDG_CACHE_HOME: dirs.cache,
    NO_AT_BRIDGE: "1",
  };
  delete env.ORVANTIDE_WEBVIEW_AUTOMATION;
  return {
    root, dirs, env,
    // WebKit's helper processes outlive a killed host for a moment and may still write here.
    cleanup: async () => {
      for (let attempt = 0; attempt < 25; attempt++) {
        try {
          rmSync(root, { recursive: true, force: true });
          return;
        } catch {
          await sleep(200);
        }
      }
    },
  };
}

/** Starts the host directly; resolves its exit status through `exited`. */
export function startHost(env, args = []) {
  const child = spawn(HOST, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((res) => child.on("exit", (code, signal) => res({ code, signal, output })));
  return {
    child, pid: child.pid, exited, output: () => output,
    /** Kills it (if still running) and waits until its window is gone from the display. */
    async stop() {
      child.kill("SIGKILL");
      await exited;
      await windowsGone([child.pid]);
    },
  };
}

/**
 * Waits until no window of these processes is mapped. A process that has ended still has its
 * windows until the X server has handled the closed connection: a later test must not find them.
 */
export async function windowsGone(pids) {
  await until("the windows of ended hosts to go", async () => {
    for (const pid of pids) if ((await visibleWindows({ pid })).length > 0) return false;
    return true;
  }, 10000);
}

/** Mapped (viewable) windows titled Orvantide; with `pid`, only those of that process. */
export async function visibleWindows({ pid } = {}) {
  const args = ["search", "--all", "--onlyvisible", ...(pid === undefined ? [] : ["--pid", String(pid)]), "--name", "^Orvantide$"];
  try {
    const { stdout } = await run("xdotool", args);
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** Position (of the window's content, on the screen) and size. */
export async function windowGeometry(id) {
  const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
  const field = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, "m").exec(stdout)[1]);
  return { x: field("X"), y: field("Y"), width: field("WIDTH"), height: field("HEIGHT") };
}

export async function windowSize(id) {
  const { width, height } = await windowGeometry(id);
  return { width, height };
}

/**
 * What the window manager says of a window: `net`, its _NET_WM_STATE atoms without the prefix
 * (sorted: "HIDDEN", "MAXIMIZED_HORZ", ...), and `wm`, the ICCCM WM_STATE ("Normal", "Iconic", or
 * "Withdrawn" when the window is not managed).
 */
export async function windowState(id) {
  const { stdout } = await run("xprop", ["-id", id, "_NET_WM_STATE", "WM_STATE"]);
  const atoms = /^_NET_WM_STATE\(ATOM\) = (.+)$/m.exec(stdout)?.[1] ?? "";
  const net = atoms.split(",").map((a) => a.trim().replace(/^_NET_WM_STATE_/, "")).filter(Boolean).sort();
  return { net, wm: /window state: (\w+)/.exec(stdout)?.[1] ?? "Withdrawn" };
}

/** The window that has the input focus (as the window manager reports it). */
export async function activeWindow() {
  try {
    return (await run("xdotool", ["getactivewindow"])).stdout.trim();
  } catch {
    return null; // no window is active
  }
}

export async function screenSize() {
  const [width, height] = (await run("xdotool", ["getdisplaygeometry"])).stdout.trim().split(/\s+/).map(Number);
  return { width, height };
}

/**
 * Real pointer input (XTest), the way a mouse reaches the window: through the X server, GTK and
 * the web view. WebDriver's pointer actions are delivered into the page only, so neither the host
 * nor the window manager sees them.
 */
export const realPointer = {
  /** Presses the left button at (x, y) on the screen, moves by (dx, dy) in `steps`, releases. */
  async drag(x, y, dx, dy, steps = 10) {
    await run("xdotool", ["mousemove", "--sync", String(x), String(y)]);
    await run("xdotool", ["mousedown", "1"]);
    for (let i = 1; i <= steps; i++) {
      const to = (d) => String(Math.round((d * i) / steps) - Math.round((d * (i - 1)) / steps));
      await run("xdotool", ["mousemove_relative", "--", to(dx), to(dy)]);
      await sleep(30);
    }
    await run("xdotool", ["mouseup", "1"]);
  },
};

/** Presses keys as a keyboard does (XTest), so that the window manager's key bindings see them. */
export async function pressKeys(keys) {
  await run("xdotool", ["key", keys]);
}

// --- a window manager -----------------------------------------------------------------------------

const OPENBOX_CONFIG = join(dirname(fileURLToPath(import.meta.url)), "openbox-rc.xml");

/**
 * Openbox on the test display, with the settings of openbox-rc.xml beside this file: iconify,
 * maximise, moves and close requests are the window manager's to carry out. Resolves once it
 * manages the display.
 */
export async function startWindowManager() {
  const child = spawn("openbox", ["--sm-disable", "--config-file", OPENBOX_CONFIG], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stdout.on("data", (d) => (log += d));
  child.stderr.on("data", (d) => (log += d));
  const closed = new Promise((res) => child.on("close", (code, signal) => res(signal ?? `status ${code}`)));
  await Promise.race([
    until("the window manager to manage the display", async () =>
      /^Name: Openbox$/m.test((await run("wmctrl", ["-m"])).stdout), 15000),
    closed.then((how) => {
      throw new Error(`openbox ended at start (${how}): ${log.trim()}`);
    }),
  ]);
  return {
    log: () => log,
    async stop() {
      child.kill();
      await closed;
    },
  };
}

/** Asks the window manager to close a window (_NET_CLOSE_WINDOW), as a taskbar's close entry does. */
export async function requestClose(id) {
  await run("wmctrl", ["-i", "-c", id]);
}

// --- processes ---------------------------------------------------------------------------------

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return -1;
  }
}

function runtimeDirOf(pid) {
  try {
    const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
    return env.find((e) => e.startsWith("XDG_RUNTIME_DIR="))?.slice("XDG_RUNTIME_DIR=".length);
  } catch {
    return undefined;
  }
}

/**
 * Host processes (the binary under test, or `binary`): children of `parent`, or of one profile's
 * runtime folder.
 */
export function hostPids({ parent, runtime, binary = HOST } = {}) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
    } catch {
      continue;
    }
    if (parent !== undefined && parentOf(Number(entry)) !== parent) continue;
    if (runtime !== undefined && runtimeDirOf(Number(entry)) !== runtime) continue;
    pids.push(Number(entry));
  }
  return pids;
}

export const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] !== "Z";
  } catch {
    return false;
  }
};

// The clock ticks per second of /proc's CPU times.
const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;

function childrenOf(pid) {
  const kids = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
    if (text) kids.push(...text.split(/\s+/).map(Number));
  }
  return kids;
}

/** CPU time (user and system) of a process and every process under it, in ms. */
export function treeCpuMs(pid) {
  let ticks = 0;
  const stack = [pid];
  while (stack.length > 0) {
    const next = stack.pop();
    try {
      const stat = readFileSync(`/proc/${next}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
      stack.push(...childrenOf(next));
    } catch {
      // a process that ended meanwhile
    }
  }
  return (ticks * 1000) / TICKS_PER_SECOND;
}

// --- the tray menu over D-Bus -----------------------------------------------------------------

const TRAY_PATH = "/org/ayatana/NotificationItem/com_orvantide_desktop";

async function gdbus(...args) {
  const { stdout } = await run("gdbus", ["call", "--session", "--timeout", "5", ...args], { timeout: 15000 });
  return stdout.trim();
}

async function busNameOf(pid) {
  const names = await gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.ListNames");
  for (const name of names.match(/':[0-9.]+'/g) ?? []) {
    const unique = name.slice(1, -1);
    try {
      const owner = await gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", unique);
      if (owner === `(uint32 ${pid},)`) {
        // The process may hold several connections; the tray is on the one that exports it.
        try {
          await gdbus("--dest", unique, "--object-path", TRAY_PATH, "--method",
            "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id");
          return unique;
        } catch {}
      }
    } catch {}
  }
  return null;
}

/** The host's tray as a desktop's tray host sees it. */
export async function tray(pid) {
  const bus = await until("the tray on the session bus", () => busNameOf(pid));
  // The menu is published a moment after the icon: wait until its items are there.
  const items = await until("the tray menu's items", async () => {
    const layout = await gdbus("--dest", bus, "--object-path", `${TRAY_PATH}/Menu`, "--method",
      "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]");
    const found = [];
    for (const m of layout.matchAll(/<\((\d+), \{([^}]*)\}, (?:@av )?\[\]\)>/g)) {
      const label = /'label': <'([^']*)'>/.exec(m[2])?.[1];
      const separator = /'type': <'separator'>/.test(m[2]);
      found.push({ id: Number(m[1]), label: separator ? null : label, separator });
    }
    return found.some((i) => i.label === "Quit") ? found : null; // the last item: the menu is complete
  });
  return {
    items,
    id: await gdbus("--dest", bus, "--object-path", TRAY_PATH, "--method",
      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Id"),
    async click(label) {
      const item = items.find((i) => i.label === label);
      if (!item) throw new Error(`no tray item ${label} in ${JSON.stringify(items)}`);
      try {
        await gdbus("--dest", bus, "--object-path", `${TRAY_PATH}/Menu`, "--method", "com.canonical.dbusmenu.Event",
          String(item.id), "clicked", "<int32 0>", "0");
      } catch (e) {
        // "Quit" ends the process at once, before the menu call is answered.
        if (!(label === "Quit" && /NoReply|ServiceUnknown/.test(String(e.stderr ?? e)))) throw e;
      }
    },
    /** Where a tray host finds the icon: the folder and the icon's name (the file is name + ".png"). */
    async icon() {
      const get = async (property) => /'([^']*)'/.exec(await gdbus("--dest", bus, "--object-path", TRAY_PATH,
        "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", property))?.[1];
      return { folder: await get("IconThemePath"), name: await get("IconName") };
    },
    /** What a tray host sends for a middle click on the icon. */
    async secondaryActivate() {
      await gdbus("--dest", bus, "--object-path", TRAY_PATH, "--method",
        "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0");
    },
  };
}

// --- WebKitWebDriver ----------------------------------------------------------------------------

async function freePort() {
  return new Promise((res) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

export async function startDriver(env) {
  const port = await freePort();
  const child = spawn("/usr/bin/WebKitWebDriver", [`--port=${port}`], {
    env: { ...env, ORVANTIDE_WEBVIEW_AUTOMATION: "1" },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  await until("WebKitWebDriver to listen", async () => (await fetch(`${base}/status`)).ok, 10000);
  return {
    child,
    base,
    log: () => log,
    /** Starts a host (`binary`, with `args` after the program path) and a session on it. */
    async session(args = [], binary = HOST) {
      const created = await request(base, "POST", "/session", {
        capabilities: {
          alwaysMatch: { browserName: "Orvantide", "webkitgtk:browserOptions": { binary, args } },
        },
      });
      return new Session(base, created.sessionId, created.capabilities);
    },
    /** Ends the driver and every host it started, and waits for their windows to go. */
    async stop() {
      const hosts = hostPids({ parent: child.pid });
      for (const pid of hosts) process.kill(pid, "SIGKILL");
      child.kill();
      await until("the driven hosts to end", () => hosts.every((pid) => !alive(pid)), 10000);
      await windowsGone(hosts);
    },
  };
}

/**
 * The usual start of a driven test: fresh XDG folders (or `profile`), WebKitWebDriver with `env`
 * on top of them (a value of undefined removes the variable), a host started with `args`, and its
 * client up (the page has the host's marker object). Host, driver and folders end after the test.
 */
export async function drivenHost(t, { profile = tempProfile(), env = {}, args = [] } = {}) {
  const hostEnv = { ...profile.env, ...env };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete hostEnv[name];
  const driver = await startDriver(hostEnv);
  t.after(async () => {
    await driver.stop();
    await profile.cleanup();
  });
  const session = await driver.session(args);
  await until("the client", async () => session.exec("return !!window.__ORVANTIDE_HOST__"));
  return { profile, driver, session, pid: session.hostPid(driver.child.pid) };
}

/** The start of a script, on one line, for an error message. */
const scriptHead = (script) => {
  const line = script.replace(/\s+/g, " ").trim();
  return line.length > 100 ? `${line.slice(0, 100)}…` : line;
};

async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60000),
  }).catch((e) => {
    throw new Error(`${method} ${path}: ${e.name === "TimeoutError" ? "no answer within 60 s" : e.message}`);
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json.value)}`);
  return json.value;
}

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }
  /** Ends the session; the host it drove may already be gone. */
  async close() {
    try {
      await this.call("DELETE", "");
    } catch {}
  }
  call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }
  navigate(url) {
    return this.call("POST", "/url", { url });
  }
  url() {
    return this.call("GET", "/url");
  }
  /** Runs `fn`'s body as a synchronous script with `args`; a refusal names the script. */
  exec(script, ...args) {
    return this.call("POST", "/execute/sync", { script, args }).catch((error) => {
      throw new Error(`${error.message}\n  running: ${scriptHead(script)}`);
    });
  }
  /**
   * Runs an async function body; its value (or thrown value) comes back as {ok, value} (or
   * {ok: false, error, type}, the error as its text: an Error object is no plain value).
   */
  async evalAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ ok: true, value: value === undefined ? null : value }),
              (error) => done({ ok: false, error: String(error && error.stack || error), type: typeof error }));`;
    return this.call("POST", "/execute/async", { script, args }).catch((error) => {
      throw new Error(`${error.message}\n  running: ${scriptHead(body)}`);
    });
  }
  /** The WebDriver reference of the first element matching `css`. */
  async element(css) {
    return Object.values(await this.call("POST", "/element", { using: "css selector", value: css }))[0];
  }
  /** Clicks the first element matching `css` as the user would (WebDriver's element click). */
  async click(css) {
    await this.call("POST", `/element/${await this.element(css)}/click`, {});
  }
  /**
   * Clicks like `click`, without waiting for the driver's answer: it comes once the page has
   * handled the click, and a click that hides or iconifies the window may be answered only when
   * the window shows again. Resolves when the click is sent, to `{ answered }`: a promise of null,
   * or of the driver's error (it never rejects unseen).
   */
  async beginClick(css) {
    const id = await this.element(css);
    return { answered: this.call("POST", `/element/${id}/click`, {}).then(() => null, (e) => e) };
  }
  /** Presses and releases the left button twice on the element, as a double-click. */
  async doubleClick(css, { x = 0, y = 0 } = {}) {
    const origin = { "element-6066-11e4-a52e-4f735466cecf": await this.element(css) };
    await this.call("POST", "/actions", {
      actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin, x, y },
          { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
          { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
        ],
      }],
    });
  }
  /** The element's box in the page (CSS pixels from the top left of the web view). */
  async rect(css) {
    return this.call("GET", `/element/${await this.element(css)}/rect`);
  }
  /** The host process this session drives. */
  hostPid(driverPid) {
    const pids = hostPids({ parent: driverPid });
    if (pids.length !== 1) throw new Error(`expected one host under the driver, found ${pids}`);
    return pids[0];
  }
}
