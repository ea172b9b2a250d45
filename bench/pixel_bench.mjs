// Prints (never asserts) the live path as the audience sees it: from a real key or click sent through XTest
// to the moment the projector monitor's pixels are final (bench_pixel_probe), for the program with a
// 10,000-song library and for the floors (bench_bare_floor), taking turns in one run on the two-monitor
// display. Each round projects another song of the library (its stanzas and chorus as seeded, the first slide
// with its title and picture). The floors: the bare one (four lines, white on black); the look floor, which
// shows the round's song as the program drew it (its style sheets, title, picture and shadows, the text at the
// program's fitted size; nothing fitted); the text floor, the same title and text white on black (no picture,
// no shadows). Conditions: quiet; with five busy processes on the same cores (run
// it under `taskset` to keep cores for it: the busy processes inherit them); while the console searches
// without pause (the program only, PIXEL_BENCH_CONDITIONS=quiet,searching,busy). Keys at an operator's pace
// (2 s from key to key) and at a quick one (two keys 250 ms apart, the second measured); clicks on the next
// card and seven cards on; picks of another song while live; on the Bible tab (João 3) a step and a pick of
// a verse seven on; picks are counted from the end of the 250 ms that tell a click from a double click.
// Also F5 and Esc → pixels, and with a slide live and nothing changing: DAMAGE events on each monitor and CPU
// of all the processes over 30 s (PIXEL_BENCH_IDLE_MS), and the PSS of all of them then.
//   bash scripts/bench-pixels.sh          (PIXEL_BENCH_ROUNDS=2 by default)
// PIXEL_BENCH_BUILDS="before=/other/build,after=build" measures several program builds side by side.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';

import { buildDir, processTree, projectionPage, quietly, startSession, tempHome, waitFor } from '../tests/e2e/harness.mjs';
import { openLibrarySong } from './bench_song.mjs';

const ROUNDS = Number(process.env.PIXEL_BENCH_ROUNDS || 2);
const LIBRARY = Number(process.env.PIXEL_BENCH_LIBRARY || 10000);
const CONDITIONS = (process.env.PIXEL_BENCH_CONDITIONS || 'quiet,busy').split(',');
const STEPS = Number(process.env.PIXEL_BENCH_STEPS || 10); // arrow keys at the operator's pace per condition and round
const PAIRS = Number(process.env.PIXEL_BENCH_PAIRS || 8); // pairs of keys at the quick pace per condition and round
const OPERATOR_MS = Number(process.env.PIXEL_BENCH_OPERATOR_MS || 2000); // from one input to the next
const QUICK_MS = Number(process.env.PIXEL_BENCH_QUICK_MS || 250); // from a pair's first key to its second
const BUSY = Number(process.env.PIXEL_BENCH_BUSY || 5);
// What the console waits after a click on a row or a verse before it counts as a pick (not a double click).
const CLICK_WINDOW_MS = 250;
const BIBLE_STEPS = Number(process.env.PIXEL_BENCH_BIBLE_STEPS ?? 6); // per condition and round
const BIBLE_PICKS = Number(process.env.PIXEL_BENCH_BIBLE_PICKS ?? 4);
// PIXEL_BENCH_WALK=2: the keys walk the first two stanzas only, so every key steps into or out of the song's
// first slide (its title and picture: the whole screen repainted).
const WALK = Number(process.env.PIXEL_BENCH_WALK || Infinity);
const CLICKS = Number(process.env.PIXEL_BENCH_CLICKS || 4); // card clicks per condition and round
const F5S = 2;
// Picks while live a condition and round: a click on the other song's row in the list, to its first slide.
const PICKS = Number(process.env.PIXEL_BENCH_PICKS || 4);
const GAP_MS = 150; // after the pixels settled, before the next input
// The wall standing still before each key and click of the program, beyond the probe's 150 ms.
const KEY_GAP_MS = Number(process.env.PIXEL_BENCH_KEY_GAP_MS ?? 0);
const JUMPS = Number(process.env.PIXEL_BENCH_JUMPS ?? 4); // clicks on a card further away, per condition and round
// Long enough that the CPU's clock ticks (10 ms, rounded per process) do not decide the figure: 1 % of a core
// over 6 s is six ticks.
const IDLE_MS = Number(process.env.PIXEL_BENCH_IDLE_MS || 30000);
// PIXEL_BENCH_IDLE_KEYS_MS=500,5000: a → key after the wall has been still that long, quiet, taking turns
// (PIXEL_BENCH_IDLE_KEYS of each a round); the operator's key in a service comes after seconds of stillness.
const IDLE_KEYS_MS = (process.env.PIXEL_BENCH_IDLE_KEYS_MS || '').split(',').filter(Boolean).map(Number);
const IDLE_KEYS = Number(process.env.PIXEL_BENCH_IDLE_KEYS || 2);
const TICK = 100; // clock ticks a second in /proc (Linux's USER_HZ)
const FIRST_ONLY = process.env.PIXEL_BENCH_FIRST_ONLY === '1';

function percentile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}
function summary(values) {
  if (!values || values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  return { median: percentile(sorted, 0.5), p95: percentile(sorted, 0.95), max: sorted.at(-1), n: sorted.length };
}
const fmtStat = (s) => (s ? `${s.median.toFixed(1)} / ${s.p95.toFixed(1)} / ${s.max.toFixed(1)}` : '–');

// The probe, one command a line.
function startProbe() {
  const child = spawn(path.join(buildDir, 'bench_pixel_probe'), ['--settle', '150', '--timeout', '3000', ...(process.env.PIXEL_BENCH_DUMP ? ['--dump', process.env.PIXEL_BENCH_DUMP] : [])], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(line));
  const ask = (command) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(command + '\n');
    });
  const ready = new Promise((resolve) => waiting.push(resolve));
  return { ask, ready, close: () => child.stdin.end() };
}
const probe = startProbe();
await probe.ready;

function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += Number(fields[11]) + Number(fields[12]);
    } catch (_) {}
  }
  return total;
}

// Each thread's CPU time in ms by "process comm / thread comm" (PIXEL_BENCH_IDLE_THREADS=1: which threads the
// idle CPU is), from the scheduler's nanosecond counts.
function threadTimes(pids) {
  const times = new Map();
  for (const pid of pids) {
    let tids = [];
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`);
    } catch (_) {}
    for (const tid of tids) {
      try {
        const ns = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
        const comm = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
        times.set(`${pid} ${fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim()} / ${tid} ${comm}`, ns / 1e6);
      } catch (_) {}
    }
  }
  return times;
}

// DAMAGE events on each monitor and the CPU of the process tree over IDLE_MS.
async function idle(rootPid) {
  const pids = processTree(rootPid);
  const before = cpuTicks(pids);
  const threadsBefore = process.env.PIXEL_BENCH_IDLE_THREADS ? threadTimes(pids) : null;
  const started = Date.now();
  const answer = await probe.ask(`idle ${IDLE_MS}`);
  const seconds = (Date.now() - started) / 1000;
  const cpu = ((cpuTicks(pids) - before) / TICK / seconds) * 100;
  if (threadsBefore) {
    const spent = [...threadTimes(pids)].map(([name, t]) => [name, t - (threadsBefore.get(name) ?? 0)]).filter(([, t]) => t > 0.05);
    console.log(`[bench] idle threads, ms of CPU in ${seconds.toFixed(1)} s: ${spent.sort((a, b) => b[1] - a[1]).map(([n, t]) => `${n}: ${t.toFixed(1)}`).join('; ') || 'none'}`);
  }
  const [, consoleEvents, projectionEvents, rects] = answer.split(' ');
  let pss = 0;
  for (const p of pids) {
    try {
      pss += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]) / 1024;
    } catch (_) {}
  }
  return { console: Number(consoleEvents), projection: Number(projectionEvents), cpu, rects: rects || '', pss };
}

function busy(count = BUSY) {
  const children = Array.from({ length: count }, () => spawn('yes', [], { stdio: 'ignore' }));
  return () => children.forEach((c) => c.kill('SIGTERM'));
}

// The keyboard focus on the window, as the X server has it (windowactivate returns before openbox is done).
async function focus(id) {
  quietly('xdotool', 'windowactivate', '--sync', id);
  await waitFor(() => quietly('xdotool', 'getwindowfocus') === id, 10000, 'the focus on the console');
}

function windowOrigin(id) {
  const geometry = quietly('xdotool', 'getwindowgeometry', id);
  const m = /Position: (\d+),(\d+)/.exec(geometry);
  return { x: Number(m[1]), y: Number(m[2]) };
}

// Sends the input through the probe and records the figure; an input that changed nothing is counted apart.
// `pace`: the input waits until that long after the last one was sent; `from`: the figure counts from that
// long after the input (a click's window).
let lastInput = 0;
// Set during a program's session: whether the slide the input led to is shown from a plate.
let platedNow = null;
async function measure(record, name, command, pace = 0, from = 0) {
  const wait = lastInput + pace - Date.now();
  if (wait > 0) await sleep(wait);
  lastInput = Date.now();
  const answer = await probe.ask(command);
  record[name] ??= { ms: [], missed: 0, sent: [] };
  if (answer.startsWith('ok ')) {
    const [, ms, frames, sentWall, first, damaged] = answer.split(' ').map(Number);
    record[name].ms.push(ms - from);
    record[name].sent.push({ sent: sentWall, final: sentWall + ms, first: sentWall + first, frames, damaged });
  } else record[name].missed++;
  if (platedNow && !['warm', 'unused'].includes(name)) (record[name].plated ??= []).push(await platedNow());
  await sleep(GAP_MS);
}

// The first slide change after a start takes far longer than the rest: a pair of keys left out of the figures.
async function warmUp() {
  const unused = {};
  await measure(unused, 'warm', 'key Right');
  await measure(unused, 'warm', 'key Left');
}

async function stillKeys(record, walk) {
  for (let i = 0; i < IDLE_KEYS; i++)
    for (const ms of IDLE_KEYS_MS) {
      await sleep(ms);
      await measure(record, `key after ${ms / 1000} s still`, `key ${walk.step()}`);
    }
}

// Walks the song's `slides` back and forth, so every key changes the slide.
function walker(slides) {
  const walk = Math.min(slides, WALK);
  let index = 0;
  let direction = 1;
  return {
    get index() {
      return index;
    },
    step() {
      if (index + direction < 0 || index + direction >= walk) direction = -direction;
      index += direction;
      return direction > 0 ? 'Right' : 'Left';
    },
    // Two steps the same way (the second never back to where the first began).
    pair() {
      if (index + 2 * direction < 0 || index + 2 * direction >= walk) direction = -direction;
      index += 2 * direction;
      const key = direction > 0 ? 'Right' : 'Left';
      return [key, key];
    },
    set(to) {
      index = to;
    },
    // Another slide, whatever the song's length.
    jump(by) {
      index = (index + (by % slides || 1)) % slides;
      return index;
    },
    // A pick puts its song's first slide live.
    reset() {
      index = 0;
      direction = 1;
    },
  };
}

// What the projector showed for each slide of the last session's song, for the look floor: the page's style
// sheets, and per slide its title's and text's elements as the program drew them (the fitted sizes in them)
// and its background picture.
let looks = null;
const SLIDE_SNAPSHOT = `
  const slide = document.querySelector('[data-testid="projection-slide"]');
  const current = await window.__TESSIVO__.invoke('get_current_slide');
  return { title: slide.querySelector('[data-testid="projection-title"]')?.outerHTML ?? '',
           text: slide.querySelector('[data-testid="projection-text"]').outerHTML,
           picture: slide.querySelector('[data-testid="projection-background"]') ? current.background : null,
           root: (() => { const r = slide.cloneNode(false); r.removeAttribute('data-plated'); return r.outerHTML; })(),
           host: slide.querySelector('[data-testid="projection-background"]')?.cloneNode(false).outerHTML ?? '',
           html: document.documentElement.className, body: document.body.className,
           css: arguments[0] ? [...document.styleSheets].map((sheet) => [...sheet.cssRules].map((r) => r.cssText).join('\\n')).join('\\n') : '' };`;

// Each slide of the live song clicked in turn, and what the projector page drew for it.
async function snapshotSlides(s, slides) {
  const inProjection = await projectionPage(s);
  const shots = [];
  for (let i = 0; i < slides; i++) {
    await s.run(`document.querySelector('[data-testid="slide-card-' + arguments[0] + '"]').click()`, i);
    // Drawn once the page's text is the slide the shell holds (a repeated chorus is the same text).
    shots.push(await inProjection(`
      const end = Date.now() + 3000;
      for (;;) {
        const current = await window.__TESSIVO__.invoke('get_current_slide');
        const text = document.querySelector('[data-testid="projection-text"] .projection-shadow-drop');
        if ((current && text && text.innerHTML === current.content) || Date.now() > end) break;
        await new Promise((r) => setTimeout(r, 20));
      }
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      ${SLIDE_SNAPSHOT}`, i === 0));
  }
  return shots;
}

// The look floor's page: the program's style sheets and slides, its fonts and pictures read from the built pages.
const DIST = new URL('../web/dist/', import.meta.url).href;
// With `layers`, every slide is drawn ahead on a layer of its own over the one picture, and a key only shows
// another layer (the drawing before the key, tried on the floor).
// With `plates`, each slide's shadows are drawn ahead into a bitmap of their own under text without shadows.
// `bare`: the text floor, the same title and text at the program's fitted sizes, white on black: no picture,
// no shadows (what any drawing of these slides must paint on each step).
function writeLookPage(shots, file, { layers = false, plates = false, bare = false } = {}) {
  const fileUrl = (p) => (p.startsWith('/') && !p.startsWith('//') && fs.existsSync(new URL('.' + p, DIST)) ? new URL('.' + p, DIST).href : `file://${p}`);
  const css = shots[0].css.replace(/url\((["']?)(?:[a-z]+:\/\/[^/"')]*)?\/(assets|backgrounds)\//g, `url($1${DIST}$2/`);
  const slides = shots.map((shot) => ({ title: shot.title, text: shot.text, picture: shot.picture && !bare ? fileUrl(shot.picture) : null }));
  const first = shots[0];
  fs.writeFileSync(file, `<!doctype html><html class="${first.html}"><head><meta charset="UTF-8"><title>floor-projection</title><style>${css}${plates ? '.plated .projection-shadow-drop{text-shadow:none!important}' : ''}${bare ? '.projection-shadow-drop{text-shadow:none!important}' : ''}</style></head>
<body class="${first.body}">${first.root.replace('></div>', `>${first.host}${first.title}${first.text}</div>`)}
<script>
const slides = ${JSON.stringify(slides).replace(/</g, '\\u003c')};
const canvases = new Map();
// Each picture drawn once at the screen's size with its dimming, as the program's copy is.
async function drawPictures() {
  for (const url of new Set(slides.map((s) => s.picture).filter(Boolean))) {
    const img = new Image();
    img.src = url;
    await img.decode();
    const c = canvases.get(url) ?? document.createElement('canvas');
    c.width = Math.round(innerWidth * devicePixelRatio);
    c.height = Math.round(innerHeight * devicePixelRatio);
    c.style.cssText = 'display:block;width:100%;height:100%';
    const g = c.getContext('2d', { alpha: false });
    g.imageSmoothingQuality = 'high';
    g.drawImage(img, 0, 0, c.width, c.height);
    g.fillStyle = 'rgba(0, 0, 0, 0.3)';
    g.fillRect(0, 0, c.width, c.height);
    canvases.set(url, c);
  }
}
const parse = (html) => { const t = document.createElement('template'); t.innerHTML = html; return t.content.firstElementChild; };
// Only what differs is set, as the program's page sets it.
function morph(a, b) {
  for (const { name, value } of b.attributes) if (a.getAttribute(name) !== value) a.setAttribute(name, value);
  for (const { name } of [...a.attributes]) if (!b.hasAttribute(name)) a.removeAttribute(name);
  const x = a.childNodes, y = b.childNodes;
  const same = x.length === y.length && [...x].every((n, i) => n.nodeType === y[i].nodeType && n.nodeName === y[i].nodeName && n.nodeType !== 3);
  if (same) [...x].forEach((n, i) => morph(n, y[i]));
  else if (a.innerHTML !== b.innerHTML) a.innerHTML = b.innerHTML;
}
let shown = 0;
const layered = ${layers};
const plated = ${plates};
const plateOf = new Map();
function shadowsOf(style) {
  const out = [];
  const re = /(rgba?\\([^)]*\\)|#[0-9a-fA-F]+)\\s+(-?[\\d.]+)px\\s+(-?[\\d.]+)px(?:\\s+([\\d.]+)px)?/g;
  for (let m; (m = re.exec(style)); ) out.push({ color: m[1], x: +m[2], y: +m[3], blur: +(m[4] || 0) });
  return out;
}
function makePlate(root) {
  const ratio = devicePixelRatio || 1;
  const glyphs = [];
  let shadows = null;
  for (const el of root.querySelectorAll('.projection-shadow-drop')) {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode()); ) {
      const style = getComputedStyle(node.parentElement);
      shadows ??= shadowsOf(style.textShadow);
      const font = style.fontStyle + ' ' + style.fontWeight + ' ' + style.fontSize + ' ' + style.fontFamily;
      const upper = style.textTransform === 'uppercase';
      const range = document.createRange();
      for (const { segment, index } of new Intl.Segmenter().segment(node.data)) {
        if (!segment.trim()) continue;
        range.setStart(node, index); range.setEnd(node, index + segment.length);
        const r = range.getClientRects()[0];
        if (r) glyphs.push({ text: upper ? segment.toLocaleUpperCase() : segment, font, x: r.left, top: r.top, bottom: r.bottom, right: r.right });
      }
    }
  }
  if (!glyphs.length || !shadows?.length) return null;
  const reach = Math.max(...shadows.map((s) => Math.max(Math.abs(s.x), Math.abs(s.y)) + s.blur * 1.5)) + 2;
  const left = Math.max(0, Math.floor(Math.min(...glyphs.map((g) => g.x)) - reach));
  const top = Math.max(0, Math.floor(Math.min(...glyphs.map((g) => g.top)) - reach));
  const right = Math.min(innerWidth, Math.ceil(Math.max(...glyphs.map((g) => g.right)) + reach));
  const bottom = Math.min(innerHeight, Math.ceil(Math.max(...glyphs.map((g) => g.bottom)) + reach));
  const w = Math.round((right - left) * ratio), h = Math.round((bottom - top) * ratio);
  const mask = document.createElement('canvas'); mask.width = w; mask.height = h;
  const m = mask.getContext('2d');
  m.scale(ratio, ratio); m.translate(-left, -top); m.fillStyle = '#000'; m.textBaseline = 'alphabetic';
  for (const g of glyphs) { if (m.font !== g.font) m.font = g.font; const a = m.measureText(g.text).fontBoundingBoxAscent; m.fillText(g.text, g.x, g.top + a); }
  const plate = document.createElement('canvas'); plate.width = w; plate.height = h;
  const p = plate.getContext('2d');
  const away = w + 100;
  for (const s of [...shadows].reverse()) {
    p.shadowColor = s.color; p.shadowBlur = s.blur * ratio; p.shadowOffsetX = s.x * ratio + away; p.shadowOffsetY = s.y * ratio;
    p.drawImage(mask, -away, 0);
  }
  const css = 'position:absolute;pointer-events:none;left:' + left + 'px;top:' + top + 'px;width:' + (right - left) + 'px;height:' + (bottom - top) + 'px';
  // A picture, as the program's page shows it (a canvas costs the engine a layer of its own).
  const img = new Image();
  img.style.cssText = css;
  img.src = plate.toDataURL();
  return img;
}
function showLayer(index) {
  const root = document.querySelector('[data-testid="projection-slide"]');
  if (!root.dataset.layers) {
    root.dataset.layers = '1';
    root.querySelector('[data-testid="projection-title"]')?.remove();
    root.querySelector('[data-testid="projection-text"]').remove();
    for (const s of slides) {
      const layer = document.createElement('div');
      layer.style.cssText = 'position:absolute;inset:0;opacity:0;will-change:opacity';
      if (s.title) layer.appendChild(parse(s.title));
      layer.appendChild(parse(s.text));
      root.appendChild(layer);
    }
  }
  const host = root.querySelector('[data-testid="projection-background"]');
  const s = slides[index % slides.length];
  const canvas = s.picture && canvases.get(s.picture);
  if (host && (canvas ? host.firstChild !== canvas : host.firstChild)) canvas ? host.replaceChildren(canvas) : host.replaceChildren();
  [...root.children].slice(1).forEach((layer, i) => (layer.style.opacity = i === index % slides.length ? '1' : '0'));
}
function show(index) {
  if (layered) return showLayer((shown = index < 0 ? 0 : index));
  shown = index < 0 ? 0 : index;
  const s = slides[shown % slides.length];
  const root = document.querySelector('[data-testid="projection-slide"]');
  const host = root.querySelector('[data-testid="projection-background"]');
  const canvas = s.picture && canvases.get(s.picture);
  if (host && (canvas ? host.firstChild !== canvas : host.firstChild)) canvas ? host.replaceChildren(canvas) : host.replaceChildren();
  const title = root.querySelector('[data-testid="projection-title"]');
  const text = root.querySelector('[data-testid="projection-text"]');
  if (s.title && title) morph(title, parse(s.title));
  else if (s.title) root.insertBefore(parse(s.title), text);
  else title?.remove();
  morph(text, parse(s.text));
  if (plated) {
    const plate = plateOf.get(shown % slides.length);
    let host = root.querySelector('#plate-host');
    if (!host) { host = document.createElement('div'); host.id = 'plate-host'; root.insertBefore(host, root.querySelector('[data-testid="projection-title"]') ?? text); }
    if (plate ? host.firstChild !== plate : host.firstChild) plate ? host.replaceChildren(plate) : host.replaceChildren();
    root.classList.toggle('plated', !!plate);
  }
}
addEventListener('resize', () => drawPictures().then(() => show(shown)));
// Every slide laid out once, its faces loaded, before the first key.
drawPictures().then(async () => {
  for (let i = 0; i < slides.length; i++) { show(i); document.body.offsetHeight; }
  await document.fonts.ready;
  if (plated) for (let i = 0; i < slides.length; i++) { show(i); const p = makePlate(document.querySelector('[data-testid="projection-slide"]')); if (p?.decode) await p.decode(); plateOf.set(i, p); }
  if (plated) document.title = 'plates ' + [...plateOf.values()].filter(Boolean).length + '/' + slides.length;
  show(0);
});
</script></body></html>`);
}

let f5Count;
let sessionCount;
// Each round projects another song of the library, the same for every build.
let benchRound = 0;
async function programSession(build, record) {
  const home = tempHome();
  Object.assign(home.env, build.env);
  execFileSync(path.join(buildDir, 'bench_seed_library'), [String(LIBRARY)], { env: home.env, stdio: 'ignore' });
  const s = await startSession(home, path.join(build.dir, 'tessivo-e2e'));
  try {
    const song = await openLibrarySong(s, benchRound);
    const visible = () => s.run(`return window.__TESSIVO__.invoke('plugin:window|is_visible', { label: 'projection' })`);
    // F5 pressed again until the window shows (a start on a loaded machine may miss it).
    // The driver's current page may have become the projection's (its window made meanwhile): the keys
    // and scripts below are the console's.
    const toConsole = async () => {
      for (const h of await s.wd('GET', '/window/handles')) {
        await s.wd('POST', '/window', { handle: h });
        if (!(await s.url()).includes('#/projection')) return;
      }
    };
    await toConsole();
    // The song picked, as its slide cards show; a click the list's late search answer swallowed is repeated.
    for (let tries = 0; ; tries++) {
      const picked = await s.run(`
        const end = Date.now() + 3000;
        while (!document.querySelector('[data-testid="slide-card-0"]') && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
        if (document.querySelector('[data-testid="slide-card-0"]')) return true;
        document.querySelector('[data-testid="' + arguments[0] + '"]')?.click();
        return false;`, song.songs[0]);
      if (picked) break;
      if (tries === 5) throw new Error('the bench song never picked');
    }
    await s.run(`window.__f5s = 0; window.__f5handled = 0; window.addEventListener('keydown', (e) => { if (e.key === 'F5') window.__f5s++; }, true);
      window.addEventListener('keydown', (e) => { if (e.key === 'F5' && e.defaultPrevented) window.__f5handled++; });`);
    // The session's first F5 is the operator's first of a service: a real key, timed to the projector's pixels.
    const startWindow = await waitFor(() => quietly('xdotool', 'search', '--onlyvisible', '--name', '^Tessivo$').split('\n')[0], 10000, 'the console window');
    // The split's stamps before the first F5 too (the prepared window's page is there already).
    const split = SPLIT ? await installStamps(s) : null;
    // PIXEL_BENCH_CSS_BEFORE=1: the candidate look from the session's first F5 on.
    const cssFirst = process.env.PIXEL_BENCH_CSS_BEFORE === '1';
    if (build.css && cssFirst) await styleProjection(s, build.css);
    if (process.env[`PIXEL_BENCH_PROJECTION_JS_${build.name}`]) await styleProjection(s, '', process.env[`PIXEL_BENCH_PROJECTION_JS_${build.name}`]);
    if (build.consoleCss && cssFirst)
      await s.run(`const style = document.createElement('style'); style.textContent = arguments[0]; document.head.appendChild(style);`, build.consoleCss);
    await focus(startWindow);
    for (let tries = 1; ; tries++) {
      await toConsole();
      if (tries === 1) {
        // PIXEL_BENCH_PERF_FIRST=<file>: a perf profile of the program's processes over the first F5 (diagnosis only).
        let perf = null;
        // PIXEL_BENCH_FIRST_F5_AFTER_MS: the song picked, the operator waits that long (a service's first F5
        // comes minutes after the start).
        if (build.spinWait && build.firstF5AfterMs > 1000) {
          // PIXEL_BENCH_SPIN_WAIT_<name>=1: the bench's cores kept busy through the wait but its last 300 ms (diagnosis:
          // whether the cores' own idling is what cools).
          const stop = busy(4);
          await sleep(build.firstF5AfterMs - 300);
          stop();
          await sleep(300);
        } else await sleep(build.firstF5AfterMs);
        if (process.env.PIXEL_BENCH_PERF_FIRST) {
          const pids = processTree(Number(quietly('xdotool', 'getwindowpid', startWindow)));
          perf = spawn('perf', ['record', '-F', '4000', '-g', '-k', 'CLOCK_REALTIME', '-o', `${process.env.PIXEL_BENCH_PERF_FIRST}.${build.name}.${(sessionCount ?? 0) + 1}`, '-p', pids.join(',')], { stdio: 'ignore' });
          await sleep(1500);
        }
        await measure(record, 'first F5 after start', 'key F5');
        if (perf) {
          const f5 = record['first F5 after start'].sent.at(-1);
          console.log(`[bench] perf first F5 ${build.name}: sent ${(f5.sent / 1000).toFixed(4)} final ${(f5.final / 1000).toFixed(4)}`);
          perf.kill('SIGINT');
          await new Promise((r) => perf.once('exit', r));
        }
      }
      else await s.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE035' }, { type: 'keyUp', value: '\uE035' }] }] });
      try {
        await waitFor(visible, 10000, 'the projection window shown');
        break;
      } catch (error) {
        console.log(`[bench] F5 ${tries} not shown; F5 keydowns in the console page: ${await s.run('return window.__f5s + " handled " + window.__f5handled + " " + location.hash + " " + document.title')}; ` +
          (await s.run(`return [...document.querySelectorAll('[role=status],[role=alert],[aria-live]')].map((e) => e.textContent).join(' / ') + ' | active: ' + document.activeElement?.tagName + ' ' + (document.activeElement?.getAttribute('aria-label') || '') + ' | ' + (document.body.innerText.match(/.{0,60}(projetar|Nenhum).{0,60}/g) || []).join(' // ')`)));
        if (tries === 4) {
          console.log(s.output.split('\n').filter((l) => !l.includes('[trace]')).slice(-40).join('\n'));
          throw error;
        }
      }
    }
    // PIXEL_BENCH_FIRST_ONLY=1: the session ends after its first F5 (the first F5 compared alone).
    if (FIRST_ONLY) {
      if (split) await collectSplit(s, split, record);
      return;
    }
    const consoleWindow = await waitFor(() => quietly('xdotool', 'search', '--onlyvisible', '--name', '^Tessivo$').split('\n')[0], 10000, 'the console window');
    const pid = Number(quietly('xdotool', 'getwindowpid', consoleWindow));
    if (process.env.PIXEL_BENCH_PLATED !== '0') {
      const inProjection = await projectionPage(s);
      platedNow = () => inProjection(`return !!document.querySelector('[data-testid="projection-slide"]')?.hasAttribute('data-plated')`);
    }
    await focus(consoleWindow);

    if (build.css && !cssFirst) await styleProjection(s, build.css);
    if (build.consoleCss && !cssFirst)
      await s.run(`const style = document.createElement('style'); style.textContent = arguments[0]; document.head.appendChild(style);`, build.consoleCss);
    // PIXEL_BENCH_CONSOLE_JS_<name>: a candidate change of the console's behaviour, run in its page (diagnosis).
    if (process.env[`PIXEL_BENCH_CONSOLE_JS_${build.name}`]) await s.run(process.env[`PIXEL_BENCH_CONSOLE_JS_${build.name}`]);
    await warmUp();
    const walk = walker(song.slides);
    // The screen point of the element `selector` finds in the console, scrolled to the middle of its list.
    async function pointOf(selector) {
      const origin = windowOrigin(consoleWindow);
      const r = await s.run(
        `const element = document.querySelector(arguments[0]);
         element.scrollIntoView({ block: 'center' });
         await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         const b = element.getBoundingClientRect();
         return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`,
        selector,
      );
      return { x: Math.round(origin.x + r.x), y: Math.round(origin.y + r.y) };
    }
    const rowPoint = (testid) => pointOf(`[data-testid="${testid}"]`);
    const cardPoint = (index) => pointOf(`[data-testid="slide-card-${index}"]`);
    const unused = {};
    // A real key whose figure is not kept, then the window's state it leads to.
    const keyTo = async (key, shown) => {
      await measure(unused, 'unused', `key ${key}`);
      await waitFor(async () => (await visible()) === shown, 20000, shown ? 'the window shown' : 'the window hidden');
    };

    // João 3 live from the Bible tab: its verses stepped at the operator's pace, then verses seven on
    // picked in the grid; the song live again after it.
    async function bibleBlock(condition) {
      await keyTo('Escape', false);
      await s.run(`
        const wait = async (fn, ms = 20000) => { const end = Date.now() + ms;
          for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw 'timeout'; await new Promise((r) => setTimeout(r, 50)); } };
        document.querySelector('[data-testid="nav-bible"]').click();
        await wait(() => document.querySelector('[data-testid="bible-books"], [data-testid="bible-verses"]'));
        if (!document.querySelector('[data-testid="bible-books"]')) {
          document.querySelector('button[aria-label="Voltar para livros"]').click();
          await wait(() => document.querySelector('[data-testid="bible-books"]'));
        }
        [...document.querySelectorAll('[data-testid="bible-books"] button')].find((b) => b.firstChild?.textContent === 'João').click();
        (await wait(() => [...document.querySelectorAll('[data-testid="bible-chapters"] button')].find((b) => b.textContent === '3'))).click();
        await wait(() => document.querySelector('[data-testid="bible-verses"]'));
        await new Promise((r) => setTimeout(r, 400));`);
      const verses = await s.run(`return document.querySelectorAll('[data-testid="bible-verses"] button[aria-label^="Versículo"]').length`);
      await focus(consoleWindow);
      await keyTo('F5', true);
      await warmUp();
      const walk = walker(verses);
      for (let i = 0; i < BIBLE_STEPS; i++) await measure(record, `bible key ${condition}`, `key ${walk.step()}`, OPERATOR_MS);
      for (let i = 0; i < BIBLE_PICKS; i++) {
        const verse = (walk.index + 7) % verses;
        walk.set(verse);
        const p = await pointOf(`[data-testid="bible-verses"] button[aria-label="Versículo ${verse + 1}"]`);
        await measure(record, `bible pick ${condition}`, `click ${p.x} ${p.y}`, OPERATOR_MS, CLICK_WINDOW_MS);
      }
      await keyTo('Escape', false);
      await s.run(`
        document.querySelector('[data-testid="nav-songs"]').click();
        const end = Date.now() + 20000;
        while (!document.querySelector('[data-testid="slide-card-0"]') && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
        await new Promise((r) => setTimeout(r, 400));`);
      await focus(consoleWindow);
      await keyTo('F5', true);
      await warmUp();
    }

    for (const condition of CONDITIONS) {
      let stop = () => {};
      if (condition === 'searching') {
        await s.run(`
          window.__searching = true;
          const words = ['senhor', 's', 'deus', '12', 'graça', 'senhor deus', 'a', 'cristo', '', 'luz'];
          (async () => {
            for (let i = 0; window.__searching; i++)
              await window.__TESSIVO__.invoke('search_songs', { query: words[i % words.length], category: 'Todas', limit: 100, offset: 0 }).catch(() => {});
          })();`);
        stop = () => s.run(`window.__searching = false;`);
      } else if (condition === 'busy') {
        stop = busy();
      }
      for (let i = 0; i < STEPS; i++) {
        await sleep(KEY_GAP_MS);
        await measure(record, `key ${condition}`, `key ${walk.step()}`, OPERATOR_MS);
      }
      for (let i = 0; i < PAIRS; i++) {
        const [first, second] = walk.pair();
        await measure(record, `key quick ${condition}`, `pair ${QUICK_MS} ${first} ${second}`, OPERATOR_MS);
      }
      // A click on the next slide's card (as a key's), then on cards seven on.
      for (let i = 0; i < CLICKS; i++) {
        walk.step();
        const p = await cardPoint(walk.index);
        await measure(record, `click ${condition}`, `click ${p.x} ${p.y}`, Math.max(OPERATOR_MS, KEY_GAP_MS));
      }
      for (let i = 0; i < JUMPS; i++) {
        const p = await cardPoint(walk.jump(7));
        await measure(record, `click a jump ${condition}`, `click ${p.x} ${p.y}`, Math.max(OPERATOR_MS, KEY_GAP_MS));
      }
      for (let i = 0; i < F5S; i++) {
        await measure(record, `Esc ${condition}`, 'key Escape');
        await waitFor(async () => !(await visible()), 20000, 'the window hidden');
        // pick the stanza while nothing is projected: the projector stays dark
        await s.run(`document.querySelector('[data-testid="slide-card-' + arguments[0] + '"]').click()`, walk.jump(5));
        await sleep(400);
        await focus(consoleWindow);
        // PIXEL_BENCH_F5_IDLE_MS: the window left veiled that long before the F5 (diagnosis).
        const idles = (process.env.PIXEL_BENCH_F5_IDLE_MS || '0').split(',').map(Number);
        f5Count = (f5Count ?? -1) + 1;
        await sleep(idles[f5Count % idles.length]);
        await measure(record, `F5 ${condition}`, 'key F5');
      }
      // An even count: the session's song is live again, on its first slide.
      for (let i = 0; i < PICKS; i++) {
        const p = await rowPoint(song.songs[(i + 1) % 2]);
        await measure(record, `pick ${condition}`, `click ${p.x} ${p.y}`, OPERATOR_MS, CLICK_WINDOW_MS);
      }
      if (BIBLE_STEPS + BIBLE_PICKS > 0) await bibleBlock(condition);
      walk.reset();
      await stop();
    }
    await stillKeys(record, walk);
    // Nothing changing: the pointer away from the cards, the last smooth scroll over, and the slides named
    // ahead drawn (no line of the projection page's about them for 3 s): how long that took is its own row.
    quietly('xdotool', 'mousemove', '960', '1070');
    const aheadLines = () => (s.output.match(/\[projection\] (Slides preparados|Slide sem preparo)/g) || []).length;
    let lines = aheadLines();
    let lastLine = lastInput;
    for (const end = Date.now() + 60000; Date.now() - Math.max(lastLine, lastInput + 2000) < 3000 && Date.now() < end; ) {
      await sleep(200);
      if (aheadLines() !== lines) [lines, lastLine] = [aheadLines(), Date.now()];
    }
    (record.aheadDone ??= []).push((lastLine - lastInput) / 1000);
    const held = [...s.output.matchAll(/\[projection\] Slides preparados: .*placas ([\d.]+) MiB/g)].at(-1);
    if (held) (record.plates ??= []).push(Number(held[1]));
    const still = await idle(pid);
    // What the console draws while nothing changes: the element under each damaged rectangle.
    const origin = windowOrigin(consoleWindow);
    still.rects = await s.run(
      `return arguments[0].map(([x, y, w, h, n]) => {
         const e = document.elementFromPoint(x + w / 2, y + h / 2);
         const name = e ? e.tagName.toLowerCase() + (e.dataset.testid ? '[' + e.dataset.testid + ']' : '') + '.' + String(e.className).slice(0, 60) : '?';
         return x + ',' + y + ' ' + w + 'x' + h + ' ×' + n + ' ' + name;
       }).join('; ')`,
      still.rects
        .split(';')
        .filter(Boolean)
        .map((r) => r.split(/[,x]/).map(Number))
        .filter(([x]) => x < 1920)
        .map(([x, y, w, h, n]) => [x - origin.x, y - origin.y, w, h, n]),
    );
    (record.idle ??= []).push(still);
    if (split) await collectSplit(s, split, record);
    if (build === builds[0]) looks = await snapshotSlides(s, song.slides);
  } finally {
    platedNow = null;
    // PIXEL_BENCH_OUTPUT=<prefix>: each session's output (the program's and its web processes') kept in a file.
    if (process.env.PIXEL_BENCH_OUTPUT) fs.writeFileSync(`${process.env.PIXEL_BENCH_OUTPUT}.${build.name}.${(sessionCount = (sessionCount ?? 0) + 1)}`, s.output);
    await s.close();
    home.remove();
  }
}

async function floorSession(record, args = [], slides = 24) {
  const floor = spawn(path.join(buildDir, 'bench_bare_floor'), args, { stdio: ['ignore', 'ignore', 'inherit'] });
  try {
    const consoleWindow = await waitFor(() => quietly('xdotool', 'search', '--onlyvisible', '--name', '^floor-console$').split('\n')[0], 20000, 'the floor console');
    await waitFor(() => quietly('xdotool', 'search', '--onlyvisible', '--name', '^floor-projection$'), 20000, 'the floor projection');
    await focus(consoleWindow);
    // Its first key only once both pages have drawn.
    await sleep(1500);
    await warmUp();
    const walk = walker(slides);
    const cardPoint = (index) => {
      const origin = windowOrigin(consoleWindow);
      return { x: origin.x + 12 + (index % 4) * 272 + 130, y: origin.y + 12 + Math.floor(index / 4) * 108 + 48 };
    };
    for (const condition of CONDITIONS) {
      if (condition === 'searching') continue;
      const stop = condition === 'busy' ? busy() : () => {};
      for (let i = 0; i < STEPS; i++) await measure(record, `key ${condition}`, `key ${walk.step()}`, OPERATOR_MS);
      for (let i = 0; i < PAIRS; i++) {
        const [first, second] = walk.pair();
        await measure(record, `key quick ${condition}`, `pair ${QUICK_MS} ${first} ${second}`, OPERATOR_MS);
      }
      // The floor draws every slide the same way: a click anywhere is its click and its jump.
      for (let i = 0; i < CLICKS; i++) {
        const p = cardPoint(walk.jump(7));
        await measure(record, `click ${condition}`, `click ${p.x} ${p.y}`, OPERATOR_MS);
      }
      stop();
    }
    await stillKeys(record, walk);
    quietly('xdotool', 'mousemove', '960', '1070');
    await sleep(2000);
    (record.idle ??= []).push(await idle(floor.pid));
  } finally {
    floor.kill('SIGTERM');
    await new Promise((r) => (floor.exitCode !== null ? r() : floor.once('exit', r)));
  }
}

// The split of each key's time, on the wall clock the pages and the probe share: the key's way into the
// console page, the command until the projection page has the slide, that page's render, its frame until
// GTK draws the view, GTK's drawing, and the X server until the probe saw the pixels. GTK's draws come from
// the program's output with TESSIVO_TRACE_DRAW=1.
const SPLIT = process.env.PIXEL_BENCH_SPLIT === '1';
if (SPLIT) process.env.TESSIVO_TRACE_DRAW = '1';

// A candidate change of the projection page's look, tried without a build: PIXEL_BENCH_CSS_<build name>
// (the console's: PIXEL_BENCH_CONSOLE_CSS_<build name>).
async function styleProjection(s, css, script = null) {
  const consoleHandle = await s.wd('GET', '/window');
  for (const h of await s.wd('GET', '/window/handles')) {
    if (h === consoleHandle) continue;
    await s.wd('POST', '/window', { handle: h });
    if ((await s.url()).includes('#/projection') && script) console.log('[bench] projection script: ' + (await s.run(script)));
    else if ((await s.url()).includes('#/projection'))
      await s.run(`const style = document.createElement('style'); style.textContent = arguments[0]; document.head.appendChild(style);`, css);
  }
  await s.wd('POST', '/window', { handle: consoleHandle });
}

async function installStamps(s) {
  const inProjection = await projectionPage(s);
  const { consoleHandle, projectionHandle } = inProjection;
  await inProjection(`
    window.__arrivals = []; window.__changes = []; window.__fonts = [];
    const now = () => performance.timeOrigin + performance.now();
    for (const what of ['loading', 'loadingdone'])
      document.fonts.addEventListener(what, (e) => window.__fonts.push({ what: 'font ' + what + ' ' + e.fontfaces.map((f) => f.family + ' ' + f.weight + ' ' + f.style).join(','), t: now() }));
    // The fit's trials: each reads the box's scrollHeight after setting a size, a layout each.
    window.__layouts = 0;
    window.__arrivalLayouts = [];
    const scrollHeight = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight');
    Object.defineProperty(Element.prototype, 'scrollHeight', { configurable: true, get() { window.__layouts++; return scrollHeight.get.call(this); } });
    await window.__TESSIVO__.listen('update_projection', () => { window.__arrivals.push(now()); window.__arrivalLayouts.push(window.__layouts); });
    window.__gaps = [];
    let watching = 0;
    const named = (n) => (n.nodeType === 1 ? n.tagName.toLowerCase() + (n.dataset?.testid ? '#' + n.dataset.testid : '') : n.nodeName);
    new MutationObserver((records) => {
      const changed = now();
      // What changed, for the slow keys' timelines: the kinds of mutation and their targets.
      const what = [...new Set(records.map((r) => r.type + (r.attributeName ? ' ' + r.attributeName : '') + ' ' + named(r.target)))].slice(0, 4).join(', ');
      requestAnimationFrame(() => window.__changes.push({ changed, frame: now(), what, layouts: window.__layouts }));
      // PIXEL_BENCH_F5_TRACE: the next frames and the page thread's stalls (a task chain's gaps over 8 ms).
      if (!window.__traceFrames) return;
      requestAnimationFrame(() => requestAnimationFrame(() => { window.__gaps.push({ what: 'page: 2nd frame', t: now() });
        requestAnimationFrame(() => window.__gaps.push({ what: 'page: 3rd frame', t: now() })); }));
      if (watching) return;
      watching = 1;
      let last = now();
      const until = last + 400;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const t = now();
        if (t - last > 8) window.__gaps.push({ what: 'page: thread busy ' + (t - last).toFixed(1) + ' ms until', t });
        last = t;
        if (t < until) channel.port2.postMessage(0); else watching = 0;
      };
      channel.port2.postMessage(0);
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
  if (process.env.PIXEL_BENCH_F5_TRACE === '1') await inProjection(`window.__traceFrames = true;`);
  await s.run(`
    window.__keys = [];
    // An event's timeStamp reads up to several ms after its listeners run here: 'seen' is the page's clock
    // when the first listener runs.
    window.addEventListener('keydown', (e) => {
      const k = { t: performance.timeOrigin + e.timeStamp, seen: performance.timeOrigin + performance.now() };
      window.__keys.push(k);
      requestAnimationFrame(() => requestAnimationFrame(() => (k.console = performance.timeOrigin + performance.now())));
    }, true);
    window.__clicks = [];
    window.addEventListener('mousedown', (e) => {
      const k = { t: performance.timeOrigin + e.timeStamp, seen: performance.timeOrigin + performance.now() };
      window.__clicks.push(k);
      requestAnimationFrame(() => requestAnimationFrame(() => (k.console = performance.timeOrigin + performance.now())));
    }, true);
    window.addEventListener('click', (e) => {
      const k = window.__clicks.at(-1);
      if (k) k.click = performance.timeOrigin + e.timeStamp;
    }, true);
    // Between the press and the release: the press's listeners, its focus change, the release's arrival.
    window.addEventListener('mousedown', () => {
      const k = window.__clicks.at(-1);
      queueMicrotask(() => (k.downDone = performance.timeOrigin + performance.now()));
    });
    window.addEventListener('focusin', () => {
      const k = window.__clicks.at(-1);
      if (k && k.up === undefined) k.focused = performance.timeOrigin + performance.now();
    }, true);
    window.addEventListener('mouseup', (e) => {
      const k = window.__clicks.at(-1);
      if (k) k.up = performance.timeOrigin + performance.now();
    }, true);
    window.addEventListener('click', () => {
      const k = window.__clicks.at(-1);
      if (k) k.clickSeen = performance.timeOrigin + performance.now();
    }, true);`);
  return { consoleHandle, projectionHandle };
}

async function collectSplit(s, { consoleHandle, projectionHandle }, record) {
  const keys = await s.run(`return window.__keys`);
  const clicks = await s.run(`return window.__clicks`);
  // The console page's posts to the native side, stamped by the bridge under the trace switch.
  const posts = (await s.run(`return window.__TESSIVO__.__posts || []`)).filter((p) => p.cmd === 'project_slide').map((p) => p.t);
  await s.wd('POST', '/window', { handle: projectionHandle });
  const arrivals = await s.run(`return window.__arrivals`);
  const arrivalLayouts = await s.run(`return window.__arrivalLayouts`);
  const changes = await s.run(`return window.__changes`);
  const fonts = [...(await s.run(`return window.__fonts`)), ...(await s.run(`return window.__gaps`))];
  if (process.env.PIXEL_BENCH_F5_TRACE === '1')
    console.log('projection page faces loaded at the end: ' + (await s.run(`return [...document.fonts].filter((f) => f.status !== 'unloaded').map((f) => f.family + ' ' + f.weight + ' ' + f.style + ' ' + f.status).join(', ')`)));
  await s.wd('POST', '/window', { handle: consoleHandle });
  const draws = [];
  for (const m of s.output.matchAll(/\[trace\] draw-(start|end) projection ([\d.]+)/g)) {
    if (m[1] === 'start') draws.push({ start: Number(m[2]) });
    else if (draws.length) draws.at(-1).end = Number(m[2]);
  }
  const after = (list, t, f = (x) => x) => list.find((x) => f(x) >= t);
  // The command's hops, from the shell's and the lane's stamps, and the GTK thread's draws of the console.
  const traceOf = (what) => [...s.output.matchAll(new RegExp(`\\[trace\\] ${what} ([\\d.]+)$`, 'gm'))].map((m) => Number(m[1]));
  const hops = {
    received: traceOf('command project_slide received'),
    lane: traceOf('command project_slide on its lane'),
    emitted: traceOf('event update_projection posted'),
    delivering: traceOf('event update_projection delivering'),
    handed: traceOf('event update_projection handed to the pages'),
  };
  const consoleDraws = [];
  for (const m of s.output.matchAll(/\[trace\] draw-(start|end) console ([\d.]+)/g)) {
    if (m[1] === 'start') consoleDraws.push({ start: Number(m[2]) });
    else if (consoleDraws.length) consoleDraws.at(-1).end = Number(m[2]);
  }
  const drawingWithin = (from, to) =>
    consoleDraws.reduce((sum, d) => sum + (d.end === undefined ? 0 : Math.max(0, Math.min(d.end, to) - Math.max(d.start, from))), 0);
  const timelines = [];
  for (const [kind, inputs] of [['key', keys], ['click', clicks], ['pick', clicks]])
  for (const condition of CONDITIONS)
    for (const { sent, final } of record[`${kind} ${condition}`]?.sent ?? []) {
      const key = after(inputs, sent - 1, (k) => k.t);
      const arrival = key && after(arrivals, key.seen ?? key.t);
      const change = arrival && after(changes, arrival, (c) => c.changed);
      const draw = [...draws].reverse().find((d) => d.end !== undefined && d.end <= final + 1);
      if (!key || !arrival || !change || key.t > final) continue;
      const drawn = draw && draw.start >= change.frame ? draw : null;
      const parts = (record[`${kind === 'key' ? '' : `${kind} `}split ${condition}`] ??= {});
      const add = (name, v) => (parts[name] ??= []).push(v);
      add('X key → keydown in the console page (its timeStamp)', key.t - sent);
      if (kind !== 'key') {
        add('(click) mousedown → click event', (key.click ?? NaN) - key.t);
        add('  (click) mousedown listener → its listeners done', (key.downDone ?? NaN) - key.seen);
        add('  (click) mousedown listener → focus moved (its default action)', (key.focused ?? NaN) - key.seen);
        add('  (click) mousedown listener → mouseup listener', (key.up ?? NaN) - key.seen);
        add('  (click) mouseup listener → click listener', (key.clickSeen ?? NaN) - (key.up ?? NaN));
      }
      add('  X key → the console page\'s first keydown listener (page clock)', key.seen - sent);
      add('keydown listener → update_projection in the projection page (command)', arrival - key.seen);
      // Its hops, when every stamp lies between the keydown and the arrival (else another key's). The pages'
      // clock has whole milliseconds: a page's stamp may read up to 1 ms before the shell's stamp it follows.
      const SLACK = 1;
      const post = after(posts, key.seen - SLACK);
      const received = post !== undefined && after(hops.received, post);
      const lane = received !== undefined && after(hops.lane, received);
      const emitted = lane !== undefined && after(hops.emitted, lane);
      const delivering = emitted !== undefined && after(hops.delivering, emitted);
      const handed = delivering !== undefined && after(hops.handed, delivering);
      const inOrder = [key.seen, post, received, lane, emitted, delivering, handed, arrival].every((t, i, all) => typeof t === 'number' && (i === 0 || t >= all[i - 1] - SLACK)) && handed <= arrival + SLACK;
      const hop = (v) => (inOrder ? v : NaN);
      add('  command: keydown listener → project_slide posted (console page)', hop(post - key.seen));
      add('  command: posted → received on the GTK thread', hop(received - post));
      add('  command:   of which the GTK thread drawing the console', hop(drawingWithin(post, received)));
      add('  command: received → on the projection lane', hop(lane - received));
      add('  command: on the lane → update_projection posted to the GTK thread', hop(emitted - lane));
      add('  command: posted → delivering on the GTK thread', hop(delivering - emitted));
      add('  command:   of which the GTK thread drawing the console', hop(drawingWithin(emitted, delivering)));
      add('  command: delivering → handed to the projection page', hop(handed - delivering));
      add('  command: handed → update_projection in the projection page', hop(arrival - handed));
      add('update_projection → document changed (render, fit)', change.changed - arrival);
      add('  fit trials (a layout each) before its frame (count)', change.layouts - arrivalLayouts[arrivals.indexOf(arrival)]);
      add('document changed → its next animation frame', change.frame - change.changed);
      add('animation frame → GTK draws the view (frame to the window)', drawn ? drawn.start - change.frame : NaN);
      add('GTK drawing the view', drawn ? drawn.end - drawn.start : NaN);
      add('GTK drawn → pixels final (X server)', drawn ? final - drawn.end : NaN);
      add('animation frame → pixels final', final - change.frame);
      add('keydown listener → the console\'s own second frame (beside the path)', (key.console ?? NaN) - key.seen);
      add('total', final - sent);
      timelines.push({ condition: `${kind} ${condition}`, total: final - sent, sent, final, stamps: [
        ['keydown', key.seen], ['update_projection', arrival], ['document changed', change.changed],
        ['animation frame', change.frame], ['console second frame', key.console]] });
    }
  const traces = [...s.output.matchAll(/\[trace\] (.+) ([\d.]+)$/gm)].map((m) => ({ what: m[1], t: Number(m[2]) }));
  // The projection page's font loads and its frames, among the shell's stamps (for the F5 timelines).
  traces.push(...fonts, ...changes.flatMap((c) => [{ what: `page: document changed (${c.what})`, t: c.changed }, { what: 'page: its frame', t: c.frame }]));
  traces.sort((a, b) => a.t - b.t);
  // The slowest keys one by one (PIXEL_BENCH_SPLIT_SLOW=1): the pages' stamps and every GTK draw on the way.
  if (process.env.PIXEL_BENCH_SPLIT_SLOW === '1') {
    const cut = [...timelines].sort((a, b) => b.total - a.total)[Math.floor(timelines.length / 10)]?.total ?? Infinity;
    for (const line of timelines.filter((l) => l.total >= cut)) {
      const events = [...line.stamps.filter(([, t]) => t), ...traces.filter((x) => x.t >= line.sent && x.t <= line.final + 1).map((x) => [x.what, x.t])]
        .sort((a, b) => a[1] - b[1]);
      console.log(`slow key ${line.condition} ${line.total.toFixed(1)} ms: ` + events.map(([w, t]) => `${(t - line.sent).toFixed(1)} ${w}`).join(' | '));
    }
  }
  for (const condition of ['first', ...CONDITIONS])
    for (const { sent, final, first, frames } of record[condition === 'first' ? 'first F5 after start' : `F5 ${condition}`]?.sent.slice(condition === 'first' ? -1 : 0) ?? []) {
      const key = after(keys, sent - 1, (k) => k.t);
      const arrival = key && after(arrivals, key.seen ?? key.t);
      if (!key || !arrival || key.t > final) continue;
      const next = (what, from) => traces.find((x) => x.t >= from && x.t <= final + 1000 && (typeof what === 'string' ? x.what === what : what.test(x.what)));
      const painted = next('emit projection-painted projection', arrival);
      const firstOp = painted && next(/^op projection /, painted.t);
      const show = painted && next('op projection show', painted.t);
      const raise = show && next('op projection raise', show.t);
      const map = show && next('map-event projection', show.t);
      const configures = show ? traces.filter((x) => x.t >= show.t && x.t <= final && x.what.startsWith('configure-event projection')) : [];
      const draw = show && next('draw-start projection', show.t);
      const drawEnd = draw && next('draw-end projection', draw.t);
      const lastDraw = [...traces].reverse().find((x) => x.what === 'draw-end projection' && x.t <= final + 1);
      const change = after(changes, arrival, (c) => c.changed);
      const parts = (record[`F5 split ${condition}`] ??= {});
      const add = (name, v) => (parts[name] ??= []).push(v ?? NaN);
      const since = (a, b) => (a && b ? a.t - b.t : NaN);
      add('X key → keydown in the console page', key.t - sent);
      add('keydown listener → update_projection in the projection page (window checks, command)', arrival - key.seen);
      add('page: document changed → its next animation frame (none while hidden)', change ? change.frame - change.changed : NaN);
      add('update_projection → projection-painted at the shell (render, frame, ack)', painted ? painted.t - arrival : NaN);
      add('projection-painted → first window step (lane, GTK thread)', since(firstOp, painted));
      add('first window step → show (full screen, on top asked before it)', since(show, firstOp));
      add('show → raise', since(raise, show));
      add('show → map event at GTK (a hidden window only)', since(map, show));
      add('configure events from show to pixels final (count)', configures.length);
      add('show → first GTK draw of the view after it', since(draw, show));
      add('first GTK draw (duration)', since(drawEnd, draw));
      add('first GTK draw → first projector pixels', drawEnd ? first - drawEnd.t : NaN);
      add('show → first projector pixels', show ? first - show.t : NaN);
      add('first projector pixels → pixels final', final - first);
      add('distinct projector images on the way (count)', frames);
      add('last GTK draw → pixels final', lastDraw ? final - lastDraw.t : NaN);
      add('total', final - sent);
      if (process.env.PIXEL_BENCH_F5_TRACE === '1' && show)
        console.log(
          `F5 ${condition}: ${(key.t - sent).toFixed(1)} keydown | ${(arrival - sent).toFixed(1)} update_projection in the page | ` +
            (change ? `${(change.changed - sent).toFixed(1)} document changed | ${(change.frame - sent).toFixed(1)} its animation frame | ` : '') +
            traces.filter((x) => x.t >= key.t - 1 && x.t <= final + 1).map((x) => `${(x.t - sent).toFixed(1)} ${x.what}`).join(' | ') +
            ` | ${(first - sent).toFixed(1)} first pixels | ${(final - sent).toFixed(1)} final (${frames} images)`,
        );
    }
}

const loadAt = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const loads = [loadAt()];
const builds = (process.env.PIXEL_BENCH_BUILDS || `program=${buildDir}`).split(',').map((entry) => {
  const [name, dir] = entry.includes('=') ? entry.split('=') : [entry, entry];
  // PIXEL_BENCH_ENV_<name>="NAME=value NAME=value": the program's environment for that build (diagnosis);
  // PIXEL_BENCH_FIRST_F5_AFTER_MS_<name>: its own wait before the first F5.
  const env = Object.fromEntries((process.env[`PIXEL_BENCH_ENV_${name}`] || '').split(' ').filter(Boolean).map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]));
  const firstF5AfterMs = Number(process.env[`PIXEL_BENCH_FIRST_F5_AFTER_MS_${name}`] ?? process.env.PIXEL_BENCH_FIRST_F5_AFTER_MS ?? 0);
  return { name, dir: path.resolve(dir), record: {}, css: process.env[`PIXEL_BENCH_CSS_${name}`],
    consoleCss: process.env[`PIXEL_BENCH_CONSOLE_CSS_${name}`], env, firstF5AfterMs, spinWait: process.env[`PIXEL_BENCH_SPIN_WAIT_${name}`] === '1' };
});
const floorRecord = {};
// PIXEL_BENCH_FLOOR_INACTIVE=1: a second floor whose projection window is left inactive (the program's never is).
const activeFloor = process.env.PIXEL_BENCH_FLOOR_INACTIVE ? {} : null;
// PIXEL_BENCH_FLOOR_SHADOWS=1: a floor whose four lines carry the projector's three blurred shadows.
const shadowFloor = process.env.PIXEL_BENCH_FLOOR_SHADOWS ? {} : null;
// The look floor: the last session's song as the program drew it (its fitted sizes, title, picture, shadows).
const lookFloor = {};
// The text floor: the same title and text at the program's sizes, white on black (what any drawing must paint).
const textFloor = {};
// PIXEL_BENCH_FLOOR_LAYERS=1: the look floor with every slide drawn ahead on a layer of its own.
const layersFloor = process.env.PIXEL_BENCH_FLOOR_LAYERS ? {} : null;
// PIXEL_BENCH_FLOOR_PLATES=1: the look floor with each slide's shadows drawn ahead into a bitmap.
const platesFloor = process.env.PIXEL_BENCH_FLOOR_PLATES ? {} : null;
try {
  for (let round = 0; round < ROUNDS; round++) {
    benchRound = round;
    for (const build of builds)
      // A session whose first F5 never starts the projection (a fault of its own, before any figure is
      // taken) is replaced by a fresh one.
      for (let attempt = 1; ; attempt++) {
        try {
          await programSession(build, build.record);
          break;
        } catch (error) {
          if (attempt === 4 || !String(error?.message).includes('the projection window shown')) throw error;
          console.log(`[bench] ${build.name}: session started again (${error.message})`);
        }
      }
    if (!FIRST_ONLY) await floorSession(floorRecord, [], looks?.length);
    if (!FIRST_ONLY && looks) {
      const page = path.join(os.tmpdir(), `tessivo-look-floor-${process.pid}.html`);
      writeLookPage(looks, page);
      await floorSession(lookFloor, ['--look', page], looks.length);
      writeLookPage(looks, page, { bare: true });
      await floorSession(textFloor, ['--look', page], looks.length);
      if (layersFloor) {
        writeLookPage(looks, page, { layers: true });
        await floorSession(layersFloor, ['--look', page], looks.length);
      }
      if (platesFloor) {
        writeLookPage(looks, page, { plates: true });
        await floorSession(platesFloor, ['--look', page], looks.length);
      }
    }
    if (activeFloor && !FIRST_ONLY) await floorSession(activeFloor, ['--inactive'], looks?.length);
    if (shadowFloor && !FIRST_ONLY) await floorSession(shadowFloor, ['--shadows'], looks?.length);
    loads.push(loadAt());
  }
} finally {
  probe.close();
}

// The table: one column per program build and the floor; the last column the first build's excess.
const columns = [...builds.map((b) => ({ name: b.name, record: b.record })), ...(activeFloor ? [{ name: 'floor, window inactive', record: activeFloor }] : []),
  ...(shadowFloor ? [{ name: 'floor with the shadows', record: shadowFloor }] : []), { name: 'look floor', record: lookFloor }, { name: 'text floor', record: textFloor }, ...(layersFloor ? [{ name: 'look floor, layers drawn ahead', record: layersFloor }] : []), ...(platesFloor ? [{ name: 'look floor, shadows drawn ahead', record: platesFloor }] : []), { name: 'floor', record: floorRecord }];
console.log(`\nlibrary of ${LIBRARY} songs, ${ROUNDS} rounds, ${os.cpus().length} cores; load average at the start and after each round: ${loads.join(' | ')}`);
console.log(`input → projector pixels final, median / p95 / max ms; a pick from the end of its ${CLICK_WINDOW_MS} ms window (n per cell: keys ${STEPS * ROUNDS}, quick keys ${PAIRS * ROUNDS}, clicks ${CLICKS * ROUNDS}, jumps ${JUMPS * ROUNDS}, picks ${PICKS * ROUNDS}, Bible steps ${BIBLE_STEPS * ROUNDS} and picks ${BIBLE_PICKS * ROUNDS}, F5 ${F5S * ROUNDS}); busy: ${BUSY} busy processes`);
// Each input's row, and the floors' row it is held against (a floor draws any slide as it draws the next:
// its click stands for a jump and a pick, its key for a Bible step).
const INPUTS = [
  ['key', "key, operator's pace", 'key'],
  ['key quick', `key, quick pace (the second of two ${QUICK_MS} ms apart)`, 'key quick'],
  ['click', 'click on the next card', 'click'],
  ['click a jump', 'click seven cards on', 'click'],
  ['pick', 'pick of another song while live', 'click'],
  ['bible key', 'Bible: a step', 'key'],
  ['bible pick', 'Bible: a pick seven verses on', 'click'],
  ['F5', 'F5', null],
  ['Esc', 'Esc', null],
];
const floorColumns = new Set([floorRecord, lookFloor, textFloor]);
const row = (name, label = name, reference = name) => {
  const cells = columns.map((c) => {
    const own = c.record[name];
    // A floor's cell for an input it has no row of: its reference row's, in brackets.
    const r = own ?? (floorColumns.has(c.record) && reference ? c.record[reference] : undefined);
    const text = fmtStat(summary(r?.ms)) + (r?.missed ? ` (${r.missed} unchanged)` : '');
    return own || text === '–' ? text : `[${text}]`;
  });
  const of = (record) => summary(record[name]?.ms ?? (reference ? record[reference]?.ms : undefined));
  const look = of(lookFloor);
  // The goals against a floor: within a frame of it at the median and two at p95, never slower than the look floor.
  const against = (floor) =>
    builds.map((c) => {
      const s = summary(c.record[name]?.ms);
      if (!s || !floor) return '';
      const goals = s.median <= floor.median + 16.7 && s.p95 <= floor.p95 + 33 && (!look || (s.median <= look.median && s.p95 <= look.p95));
      return `+${(s.median - floor.median).toFixed(1)} / +${(s.p95 - floor.p95).toFixed(1)}${look ? (goals ? ' met' : ' not met') : ''}`;
    });
  const excess = [...against(of(floorRecord)), ...against(of(textFloor))];
  return [label, ...cells, ...excess];
};
const rows = [];
for (const [kind, label, reference] of INPUTS)
  for (const condition of CONDITIONS) rows.push(row(`${kind} ${condition}`, `${label}, ${condition}`, reference && `${reference} ${condition}`));
for (const ms of IDLE_KEYS_MS) rows.push(row(`key after ${ms / 1000} s still`));
// How many distinct images the probe saw on the way to the final one (1: the slide came in one frame).
for (const kind of ['key', 'click']) for (const condition of CONDITIONS)
  rows.push([`${kind} ${condition}: images on the way, median (max)`, ...columns.map((c) => {
    const frames = summary(c.record[`${kind} ${condition}`]?.sent.map((x) => x.frames));
    return frames ? `${frames.median} (${Math.max(...c.record[`${kind} ${condition}`].sent.map((x) => x.frames))})` : '–';
  })]);
// How much of the projector each input had drawn again (the damage the X server was told of), a slide's worth.
for (const [kind, label] of INPUTS.slice(0, 7))
  for (const condition of CONDITIONS.slice(0, 1))
    rows.push([`${label}, ${condition}: projector repainted, megapixels, median (max)`, ...columns.map((c) => {
      const px = summary(c.record[`${kind} ${condition}`]?.sent.map((x) => x.damaged / 1e6).filter((v) => !Number.isNaN(v)));
      return px ? `${px.median.toFixed(2)} (${px.max.toFixed(2)})` : '–';
    })]);
// How often the slide an input led to was shown from its plate (its shadows drawn ahead).
for (const [kind, label] of INPUTS.slice(0, 7))
  for (const condition of CONDITIONS)
    rows.push([`${label}, ${condition}: shown from a plate`, ...columns.map((c) => {
      const plated = c.record[`${kind} ${condition}`]?.plated;
      return plated ? `${plated.filter(Boolean).length} of ${plated.length}` : '–';
    })]);
rows.push(['drawing ahead over, s after the last input (its last line)', ...columns.map((c) => (c.record.aheadDone ? c.record.aheadDone.map((t) => t.toFixed(1)).join(', ') : '–'))]);
rows.push(['decoded plates held then, MiB (the last line of the projection page\'s)', ...columns.map((c) => (c.record.plates ? c.record.plates.map((t) => t.toFixed(1)).join(', ') : '–'))]);
rows.push(['first F5 after start', ...columns.map((c) => fmtStat(summary(c.record['first F5 after start']?.ms)))]);
const idleRow = (f) => columns.map((c) => (c.record.idle ? summary(c.record.idle.map(f)) : null));
rows.push([`idle DAMAGE events in ${IDLE_MS / 1000} s, console monitor`, ...idleRow((i) => i.console).map((s) => (s ? `${s.median} (max ${s.max})` : '–'))]);
rows.push([`idle DAMAGE events in ${IDLE_MS / 1000} s, projector monitor`, ...idleRow((i) => i.projection).map((s) => (s ? `${s.median} (max ${s.max})` : '–'))]);
rows.push(['idle CPU, % of a core, all processes', ...idleRow((i) => i.cpu).map((s) => (s ? `${s.median.toFixed(1)} (max ${s.max.toFixed(1)})` : '–'))]);
rows.push(['PSS then, all processes, MiB', ...idleRow((i) => i.pss).map((s) => (s ? `${s.median.toFixed(1)} (max ${s.max.toFixed(1)})` : '–'))]);
const header = ['measure', ...columns.map((c) => c.name), ...builds.map((b) => `${b.name} − floor (median / p95), goals`), ...builds.map((b) => `${b.name} − text floor, goals`)];
console.log('| ' + header.join(' | ') + ' |');
console.log('|' + header.map(() => '---').join('|') + '|');
for (const r of rows) console.log('| ' + r.join(' | ') + ' |');
for (const b of builds)
  for (const [kind, condition] of CONDITIONS.flatMap((c) => [['key', c], ['click', c], ['pick', c]])) {
    const parts = b.record[`${kind === 'key' ? '' : `${kind} `}split ${condition}`];
    if (!parts) continue;
    console.log(`\nwhere a ${kind}'s time goes, ${b.name}, ${condition} (median / p95 ms, n=${parts.total.length}):`);
    for (const [name, values] of Object.entries(parts)) console.log(`  ${name}: ${fmtStat(summary(values.filter((v) => !Number.isNaN(v))))}`);
  }
for (const b of builds)
  for (const condition of ['first', ...CONDITIONS]) {
    const parts = b.record[`F5 split ${condition}`];
    if (!parts) continue;
    console.log(`\nwhere F5's time goes, ${b.name}, ${condition} (median / p95 ms, n=${parts.total.length}; a step the build does not stamp is –):`);
    for (const [name, values] of Object.entries(parts)) console.log(`  ${name}: ${fmtStat(summary(values.filter((v) => !Number.isNaN(v))))}`);
  }
for (const c of columns) if (c.record.idle) console.log(`idle rectangles (${c.name}): ${c.record.idle.map((i) => i.rects).join(' ')}`);
