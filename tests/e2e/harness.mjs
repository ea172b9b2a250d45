// Drives the real program through WebKitWebDriver: one driver, one program and one private data folder
// per session. Only loopback traffic.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = process.env.TESSIVO_BUILD_DIR || path.resolve(here, '../../build');
export const e2eBinary = path.join(buildDir, 'tessivo-e2e');
export const productBinary = path.join(buildDir, 'tessivo');

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A fresh XDG_DATA_HOME and XDG_RUNTIME_DIR.
// The connectivity probe on the test build's fixed loopback port (run in a private network): it answers
// 204, so the program counts itself online. Null when the port is taken.
export async function listenProbe() {
  const server = http.createServer((req, res) => {
    res.writeHead(204);
    res.end();
  });
  const listening = await new Promise((resolve) => {
    server.once('error', () => resolve(false));
    server.listen(47804, '127.0.0.1', () => resolve(true));
  });
  return listening ? server : null;
}

export function tempHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tessivo-e2e-'));
  const data = path.join(root, 'data');
  const runtime = path.join(root, 'run');
  fs.mkdirSync(data);
  fs.mkdirSync(runtime, { mode: 0o700 });
  return {
    root,
    data,
    runtime,
    dataDir: path.join(data, 'tessivo'),
    env: { ...process.env, XDG_DATA_HOME: data, XDG_RUNTIME_DIR: runtime },
    remove: () => {
      // A program killed outright leaves its web engine's helpers writing there for a moment.
      waitForNoProcessIn(data);
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// Blocks (at most 10 s) until no process runs with this XDG_DATA_HOME.
function waitForNoProcessIn(data) {
  const mark = `XDG_DATA_HOME=${data}`;
  const pause = new Int32Array(new SharedArrayBuffer(4));
  for (const end = Date.now() + 10000; Date.now() < end; Atomics.wait(pause, 0, 0, 50)) {
    const users = fs.readdirSync('/proc').filter((entry) => {
      if (!/^\d+$/.test(entry) || Number(entry) === process.pid) return false;
      try {
        return !processEnded(entry) && fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(mark);
      } catch (_) {
        return false;
      }
    });
    if (users.length === 0) return;
  }
}

async function request(base, method, route, body) {
  const res = await fetch(base + route, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
  return json.value;
}

export async function startSession(home = tempHome(), binary = e2eBinary) {
  const port = await freePort();
  let output = '';
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: home.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.stdout.on('data', (d) => (output += d));
  driver.stderr.on('data', (d) => (output += d));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      const status = await request(base, 'GET', '/status');
      if (status && status.ready !== false) break;
    } catch (_) {}
    if (i > 100) throw new Error('WebKitWebDriver did not start');
    await sleep(100);
  }
  const caps = { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } } };
  const session = await request(base, 'POST', '/session', caps);
  const sid = session.sessionId;
  const s = {
    home,
    get output() {
      return output;
    },
    // Runs an async function body in the page; `invoke` etc. are there as window.__TESSIVO__.
    async run(body, ...args) {
      const script = `const done = arguments[arguments.length - 1];
        (async (...a) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
          .then((value) => done({ value }), (error) => done({ error: typeof error === 'string' ? error : String(error && error.message || error) }));`;
      const r = await request(base, 'POST', `/session/${sid}/execute/async`, { script, args });
      if ('error' in r) throw new PageError(r.error);
      return r.value;
    },
    // Any WebDriver command of this session: wd('GET', '/window/handles').
    wd: (method, route, body) => request(base, method, `/session/${sid}${route}`, body),
    title: () => request(base, 'GET', `/session/${sid}/title`),
    url: () => request(base, 'GET', `/session/${sid}/url`),
    screenshot: () => request(base, 'GET', `/session/${sid}/screenshot`),
    async waitForOutput(text, ms = 10000) {
      const end = Date.now() + ms;
      while (!output.includes(text)) {
        if (Date.now() > end) throw new Error(`no line "${text}" in:\n${output}`);
        await sleep(50);
      }
    },
    async close() {
      try {
        await request(base, 'DELETE', `/session/${sid}`);
      } catch (_) {}
      driver.kill('SIGTERM');
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.once('exit', r)));
    },
  };
  return s;
}

// Resolves once every show the program has armed so far has met its fallback (each ends in one line): after
// that nothing armed earlier can uncover the projection window.
export async function showsSettled(s, ms = 10000) {
  const armed = () => [...s.output.matchAll(/\[projection\] Show armado \(token=(\d+)\)/g)].map((m) => m[1]);
  const settled = () => new Set([...s.output.matchAll(/Fallback: show após 700ms (?:dispensado|sem paint-ack) \(token=(\d+)\)/g)].map((m) => m[1]));
  await waitFor(() => {
    const done = settled();
    return armed().every((t) => done.has(t));
  }, ms, 'every armed show to meet its fallback');
}

export class PageError extends Error {}

// Helpers for the X display the tests run on.
export function x(cmd, ...args) {
  return execFileSync(cmd, args, { encoding: 'utf8' }).trim();
}

export async function waitFor(fn, ms = 10000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Gone or a zombie; the process may be reaped between any two looks at /proc.
export function processEnded(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch (_) {
    return true;
  }
}

// The program's own processes: the main one and every descendant (the web engine's helpers).
export function processTree(rootPid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch (_) {}
  }
  const tree = [rootPid];
  for (let i = 0; i < tree.length; i++) for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  return tree;
}

// The command's output, or '' where it fails (as xdotool does while a window is not there yet).
export function quietly(cmd, ...args) {
  try {
    return x(cmd, ...args);
  } catch (_) {
    return '';
  }
}

// The first visible window whose title matches `name` (of process `pid` only, when given), or ''.
export function visibleWindow(name, pid) {
  const only = pid === undefined ? [] : ['--pid', String(pid)];
  return quietly('xdotool', 'search', '--onlyvisible', ...only, '--name', name).split('\n')[0];
}

// Seeds the console through a page body (`t` is the bridge there, `arguments` the `args`) with automatic
// sync off, then reloads it and waits for the new page past its splash.
export async function seedConsole(s, body, args = [], ms = 20000) {
  await s.run(
    `const t = window.__TESSIVO__;
     await t.invoke('save_setting', { key: 'auto_sync_enabled', value: 'false' });
     ${body}
     window.__seeded = true;
     setTimeout(() => location.reload(), 100);`,
    ...args,
  );
  // The old page is marked: only a page without the mark is the reloaded one.
  await waitFor(async () => {
    try {
      return await s.run(
        `return !window.__seeded && !!document.querySelector('[data-testid="nav-songs"]') && !document.querySelector('.splash-screen')`,
      );
    } catch (_) {
      return false;
    }
  }, ms, 'the console after its splash');
}

// Page helpers, evaluated in the console: __q, __wait, __type and __key.
export const pageHelpers = `
  window.__q = (sel) => document.querySelector(sel);
  window.__wait = async (fn, ms = 10000) => {
    const end = Date.now() + ms;
    for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw 'timeout'; await new Promise((r) => setTimeout(r, 50)); }
  };
  window.__type = (el, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, text);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  window.__key = (el, key) => el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
`;

// The visible windows of process `pid` with exactly this title (xdotool's own pattern match is unreliable on
// "—" and "ç").
export function windowsOf(pid, title) {
  return quietly('xdotool', 'search', '--onlyvisible', '--pid', String(pid), '--name', '.')
    .split('\n')
    .filter((id) => id && quietly('xdotool', 'getwindowname', id) === title && !veiled(id));
}

// A stopped projection stays mapped with an empty shape: nothing of it is on the screen.
export function veiled(id) {
  return /Window shape extents:\s+0x0\+/.test(quietly('xwininfo', '-shape', '-id', id));
}

// A real click, through the X server, on the middle of the element the page expression `find` waits for
// (the page helpers must be loaded), in window `id`.
export async function clickElement(s, id, find) {
  const box = await s.run(`const el = await __wait(() => ${find}); const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
  const { left, top } = windowOrigin(id);
  x('xdotool', 'mousemove', String(Math.round(left + box.x)), String(Math.round(top + box.y)), 'click', '1');
}

// Where window `id`'s content starts on the screen, as the X server has it.
export function windowOrigin(id) {
  const info = quietly('xwininfo', '-id', id);
  return {
    left: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
    top: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
  };
}

// A fresh console on the editor tab, focused as a person would have it: the session, its pid and its window.
export async function startInEditor() {
  const s = await startSession();
  await s.waitForOutput('Icon set successfully on main window');
  await seedConsole(s, '');
  await s.run(pageHelpers);
  const pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
  const consoleWindow = () => windowsOf(pid, 'Tessivo')[0] ?? '';
  x('xdotool', 'windowactivate', '--sync', await waitFor(consoleWindow, 5000, 'the console window'));
  await clickElement(s, consoleWindow(), `document.querySelector('[data-testid="nav-editor"]')`);
  await s.run(`await __wait(() => document.querySelector('textarea'))`);
  return { s, pid, consoleWindow };
}

// A script for the projection page, run from the console's session: `inProjection(body, ...args)` switches
// to that page, runs the body there and comes back to the console (the two pages' handles ride along).
export async function projectionPage(s) {
  const consoleHandle = await s.wd('GET', '/window');
  let projectionHandle = null;
  for (const h of await s.wd('GET', '/window/handles')) {
    if (h === consoleHandle) continue;
    await s.wd('POST', '/window', { handle: h });
    if ((await s.url()).includes('#/projection')) projectionHandle = h;
  }
  await s.wd('POST', '/window', { handle: consoleHandle });
  if (!projectionHandle) throw new Error('no projection page');
  const inProjection = async (body, ...args) => {
    await s.wd('POST', '/window', { handle: projectionHandle });
    try {
      return await s.run(body, ...args);
    } finally {
      await s.wd('POST', '/window', { handle: consoleHandle });
    }
  };
  return Object.assign(inProjection, { consoleHandle, projectionHandle });
}

// One PNG chunk: length, type, data and its CRC.
export function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

// A PNG file of `width` × `height` whose pixel (x, y) is `colourAt(x, y)` = [r, g, b].
export function writePng(file, width, height, colourAt) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set(colourAt(x, y), 1 + x * 3);
    rows.push(row);
  }
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header), pngChunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), pngChunk('IEND', Buffer.alloc(0)),
  ]));
}

// What the screen shows in a rectangle: { width, height, at(x, y) -> [r, g, b] }.
export function grabScreen(left, top, width, height) {
  const out = execFileSync('python3', [path.join(here, 'grab_screen.py'), String(left), String(top), String(width), String(height)],
    { maxBuffer: 64 * 1024 * 1024 });
  const pixels = out.subarray(out.indexOf(10) + 1);
  return { width, height, at: (px, py) => [...pixels.subarray((py * width + px) * 3, (py * width + px) * 3 + 3)] };
}

// On the two-monitor display: the primary output (DUMMY0) at `width` × `height`, the second beside it.
// Answers the function that puts both back at 1920 × 1080.
export function setPrimaryMode(width, height) {
  const name = `${width}x${height}_e2e`;
  const timing = /Modeline\s+"[^"]+"\s+(.*)/.exec(x('gtf', String(width), String(height), '60'))[1].trim().split(/\s+/);
  quietly('xrandr', '--newmode', name, ...timing); // made by an earlier run on this display: kept
  quietly('xrandr', '--addmode', 'DUMMY0', name);
  x('xrandr', '--output', 'DUMMY0', '--mode', name, '--pos', '0x0', '--output', 'DUMMY1', '--pos', `${width}x0`);
  x('xrandr', '--fb', `${width + 1920}x1080`);
  x('xrandr', '-q');
  return () => {
    x('xrandr', '--fb', '3840x1080');
    x('xrandr', '--output', 'DUMMY0', '--mode', '1920x1080', '--pos', '0x0', '--output', 'DUMMY1', '--pos', '1920x0');
    x('xrandr', '-q');
  };
}

// The window manager's frame around window `id` (its title bar and borders), in root coordinates.
export function frameOf(id) {
  const { left, top } = windowOrigin(id);
  const info = quietly('xwininfo', '-id', id);
  const width = Number(/Width:\s+(\d+)/.exec(info)[1]), height = Number(/Height:\s+(\d+)/.exec(info)[1]);
  const extents = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(quietly('xprop', '-id', id, '_NET_FRAME_EXTENTS'));
  const [l, r, t, b] = extents ? extents.slice(1).map(Number) : [0, 0, 0, 0];
  return { left: left - l, top: top - t, width: width + l + r, height: height + t + b };
}
