// Prints (never asserts) what the console does after a song is picked in the list, pick by pick: its frames
// and the spans its main thread was busy (a MessageChannel ping), the layout-forcing reads and their time,
// real keys (XTest) sent every 100 ms with the delay to their keydown and to its second frame, and, in a
// build whose pages carry them, the stamps in window.__stamps (React Profiler commits, fit effects).
//   bash scripts/with-display.sh --two-monitors node bench/pick_probe.mjs
// BUILD=dir picks the build; STANZAS=12 the songs' size; ORDER=0,1,0 the rows picked in turn (a row picked
// twice in a row renders nothing: the click alone); SLEEP=ms between the seed and the first pick; HIDE_CSS a
// style sheet added first (e.g. [data-testid="slide-preview"]{display:none !important}); PRELUDE a page script
// run before the first pick; SAME_TEXT=1 gives both songs the same text; KEY_DELAY=ms between the click and
// the first key (to move the keys against the pick's work); SHAPE=one puts all the lines in one stanza; MODE=subtitle
// projects in subtitle mode (two lines a slide).
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { buildDir, startSession, tempHome, waitFor, x } from '../tests/e2e/harness.mjs';
import { seedAndFind } from './bench_song.mjs';

const build = process.env.BUILD || buildDir;
const stanzas = Number(process.env.STANZAS || 12);
const line = (i) => `Cantarei ao Senhor enquanto eu viver, louvarei o seu nome com alegria no coração ${String(i).padStart(5, '0')}`;
const lines = Array.from({ length: stanzas * 4 }, (_, i) => line(i));
const oneStanza = process.env.SHAPE === 'one';
const text = oneStanza ? lines.join('\n') : lines.map((l, i) => (i > 0 && i % 4 === 0 ? '\n' : '') + l).join('\n');
const mode = process.env.MODE || 'default';
// What the live panel counts once the song is drawn.
const shownCount = mode === 'subtitle' ? Math.ceil(lines.length / 2) : oneStanza ? 1 : stanzas;
// The web processes on this display, earliest first (the console's, then the projection's): CPU time is
// what a pick costs whatever the machine's load, where the busy spans above stretch with it.
function webProcesses() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (!fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`DISPLAY=${process.env.DISPLAY}`)) continue;
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      found.push({ pid: Number(entry), start: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) });
    } catch (_) {}
  }
  return found.sort((a, b) => a.start - b.start).map((p) => p.pid);
}
// Nanoseconds on a CPU of the process's main thread and of its other threads.
function cpuOf(pid) {
  let main = 0;
  let others = 0;
  try {
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      const ns = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
      if (Number(tid) === pid) main += ns;
      else others += ns;
    }
  } catch (_) {}
  return { main, others };
}
const home = tempHome();
const s = await startSession(home, path.join(build, 'tessivo-e2e'));
try {
  // The second song's text differs in every line unless SAME_TEXT=1: with the same slides a later pick
  // re-renders no card, so it would not show what a pick of another song costs.
  const other = process.env.SAME_TEXT === '1' ? text : text.replaceAll('Cantarei', 'Louvarei');
  await seedAndFind(s, 'Louvor Enorme', text, `await t.invoke('add_song', { title: 'Louvor Enorme Dois', collectionName: 'Avulsos', number: 9997, content: arguments[2] }); await t.invoke('save_setting', { key: 'projectionMode', value: arguments[3] });`, [other, mode]);
  await waitFor(() => s.run(`return document.querySelectorAll('[role="button"][data-testid^="song-"]').length >= 2`), 20000);
  // PRELUDE: a page script run (and awaited) before the picks, e.g. to try what a warmed cache changes.
  if (process.env.PRELUDE) await s.run(process.env.PRELUDE);
  await sleep(Number(process.env.SLEEP ?? 1500));
  await s.run(`
    const log = window.__log = [];
    const T0 = { t: 0 };
    window.__T0 = T0;
    const now = () => performance.now();
    const counts = window.__counts = {};
    const add = (name, dt) => { const c = counts[name] ??= { n: 0, ms: 0, max: 0 }; c.n++; c.ms += dt; c.max = Math.max(c.max, dt); if (dt > 5) log.push([now() - T0.t, name, dt]); };
    const wrapGetter = (proto, name) => {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (!d || !d.get) return;
      Object.defineProperty(proto, name, { ...d, get() { const a = now(); const v = d.get.call(this); add(name, now() - a); return v; } });
    };
    for (const n of ['offsetHeight','offsetWidth','offsetTop','offsetLeft']) wrapGetter(HTMLElement.prototype, n);
    for (const n of ['scrollHeight','scrollWidth','clientHeight','clientWidth','scrollTop']) wrapGetter(Element.prototype, n);
    const wrapFn = (obj, name, label) => { const f = obj[name]; obj[name] = function (...a) { const t = now(); const v = f.apply(this, a); add(label || name, now() - t); return v; }; };
    wrapFn(Element.prototype, 'getBoundingClientRect');
    wrapFn(Element.prototype, 'scrollIntoView');
    wrapFn(HTMLElement.prototype, 'focus');
    wrapFn(window, 'getComputedStyle');
    const inv = window.__TESSIVO__.invoke.bind(window.__TESSIVO__);
    try { window.__TESSIVO__.invoke = (cmd, args) => { const t = now(); log.push([t - T0.t, 'invoke ' + cmd, 0]); const p = inv(cmd, args); p.then(() => log.push([now() - T0.t, 'answer ' + cmd, now() - t]), () => {}); return p; }; } catch (e) { log.push([0, 'no invoke wrap ' + e, 0]); }
    const frames = window.__frames = [];
    const tick = () => { frames.push(now() - T0.t); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    const pings = window.__pings = [];
    const mc = new MessageChannel(); let last = now();
    mc.port1.onmessage = () => { const t = now(); if (t - last > 30) pings.push([last - T0.t, t - last]); last = t; st(() => mc.port2.postMessage(0), 5); };
    const st = setTimeout;
    mc.port2.postMessage(0);
    new MutationObserver((ms) => { let n = 0; for (const m of ms) n += m.addedNodes.length + m.removedNodes.length + (m.type !== 'childList' ? 1 : 0); log.push([now() - T0.t, 'mutations ' + ms.length + ' nodes ' + n, 0]); }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    window.__keys = [];
    window.addEventListener('keydown', (e) => { const t = performance.timeOrigin + now(); requestAnimationFrame(() => requestAnimationFrame(() => window.__keys.push([t, performance.timeOrigin + now()]))); }, true);
    const ev = (e) => { log.push([now() - T0.t, 'event ' + e.type + (e.key ? ' ' + e.key : ''), 0]); };
    for (const t of ['click', 'keydown', 'mousedown', 'mouseup']) window.addEventListener(t, ev, true);
    window.setTimeout = (f, ms, ...a) => { if (ms >= 100) { log.push([now() - T0.t, 'setTimeout ' + ms, 0]); const g = f; f = (...b) => { const t = now(); g(...b); log.push([now() - T0.t, 'timeout ' + ms + ' ran', now() - t]); }; } return st(f, ms, ...a); };
    if (arguments[0]) { const css = document.createElement('style'); css.textContent = arguments[0]; document.head.appendChild(css); }
  `, process.env.HIDE_CSS || '');
  const rows = await s.wd('POST', '/elements', { using: 'css selector', value: '[role="button"][data-testid^="song-"]' });
  const order = (process.env.ORDER || '0,1,0').split(',').map(Number);
  for (let pick = 0; pick < order.length; pick++) {
  const row = rows[order[pick]];
  await s.run(`window.__T0.t = performance.now(); for (const k in window.__counts) delete window.__counts[k]; window.__log.length = 0; window.__frames.length = 0; window.__pings.length = 0; if (window.__stamps) window.__stamps.length = 0; window.__keys.length = 0;`);
  const procs = webProcesses();
  const cpuBefore = procs.map(cpuOf);
  const sent = Date.now();
  await s.wd('POST', `/element/${Object.values(row)[0]}/click`, {});
  const keysSent = [];
  const keysAt = [];
  if (process.env.KEY_DELAY) await sleep(Number(process.env.KEY_DELAY));
  for (let i = 0; i < 12; i++) { keysSent.push(Date.now() - sent); keysAt.push(Date.now()); x('xdotool', 'key', 'shift'); await sleep(100); }
  await waitFor(() => s.run(`return document.body.textContent.includes('${shownCount} estrofes')`), 60000);
  await sleep(1500);
  const cpu = procs.map((pid, i) => { const now = cpuOf(pid); return `${pid} main ${((now.main - cpuBefore[i].main) / 1e6).toFixed(0)} others ${((now.others - cpuBefore[i].others) / 1e6).toFixed(0)}`; });
  const got = await s.run(`return { log: window.__log, counts: window.__counts, frames: window.__frames, pings: window.__pings, stamps: (window.__stamps || []).map(([t, w, d, st]) => [t - window.__T0.t, w, d, st === undefined ? undefined : st - window.__T0.t]), nodes: document.getElementsByTagName('*').length, keys: window.__keys, t0abs: performance.timeOrigin + window.__T0.t, fonts: [...document.fonts].filter((f) => f.status !== 'unloaded').map((f) => f.family + ' ' + f.weight + ' ' + f.style + ' ' + f.status).join('; ') }`);
  const load = (await import('node:fs')).readFileSync('/proc/loadavg', 'utf8').trim();
  console.log(`--- pick ${pick + 1} (row ${order[pick]}): load`, load, 'nodes', got.nodes, 'keys sent (ms after the click request):', keysSent.join(' '));
  console.log('fonts in use:', got.fonts);
  console.log('keys (sent at page ms → keydown +ms, answer +ms):', got.keys.map(([down, answer], i) => `${(keysAt[i] - got.t0abs).toFixed(0)}→+${(down - keysAt[i]).toFixed(0)},+${(answer - keysAt[i]).toFixed(0)}`).join('  '));
  const gaps = [];
  for (let i = 1; i < got.frames.length; i++) if (got.frames[i] - got.frames[i - 1] > 40) gaps.push(`${got.frames[i - 1].toFixed(0)}→${got.frames[i].toFixed(0)} (${(got.frames[i] - got.frames[i - 1]).toFixed(0)})`);
  const answers = got.keys.map(([down, answer], i) => answer - keysAt[i]);
  const busy = got.pings.filter(([a]) => a > 150 && a < 1500).reduce((sum, [, d]) => sum + d, 0);
  console.log(`SUMMARY pick ${pick + 1} row ${order[pick]}: busy 150–1500 ms ${busy.toFixed(0)} ms; key answers max ${Math.max(...answers).toFixed(0)}, sum over 60 ${answers.reduce((a, v) => a + Math.max(0, v - 60), 0).toFixed(0)}; frames > 40 ms: ${gaps.join(', ')}`);
  console.log(`CPU ms of the web processes (console first) over the pick: ${cpu.join('; ')}`);
  console.log('frame gaps > 40 ms:', gaps.join(', '));
  console.log('main thread busy > 30 ms (from, for):', got.pings.map(([a, d]) => `${a.toFixed(0)}+${d.toFixed(0)}`).join(', '));
  console.log('counts:', JSON.stringify(Object.fromEntries(Object.entries(got.counts).map(([k, v]) => [k, `${v.n}x ${v.ms.toFixed(1)}ms max ${v.max.toFixed(1)}`]))));
  for (const [t, what, dt, st] of got.stamps) got.log.push([t, '# ' + what + (typeof st === 'number' ? ' from ' + st.toFixed(1) : ''), dt]);
  got.log.sort((a, b) => a[0] - b[0]);
  for (const [t, what, dt] of got.log) if (!/keydown Shift/.test(what)) console.log(t.toFixed(1).padStart(8), what, dt ? dt.toFixed(1) : '');
  }
} finally {
  await s.close();
  home.remove();
}
