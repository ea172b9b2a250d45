// Prints (never asserts) the live path's figures in the real program on two monitors: the time from the
// operator's key (→ / ←), a click on a stanza card, or F5 with the window prepared, to the second animation
// frame after the projection window's document changed (the frame after the one that drew the slide).
// Three conditions, interleaved round by round so that the machine's noise falls on all of them alike:
// quiet; while the console searches a 10,000-song library without pause; while 16 recording downloads stall
// on a loopback server.
//   bash scripts/bench-live.sh            (LIVE_BENCH_ROUNDS=4 by default)
// LIVE_BENCH_BUILDS="before=/other/checkout/build,after=build" measures several builds side by side:
// one session per build and round, the builds taking turns.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { buildDir, startSession, tempHome, waitFor } from '../tests/e2e/harness.mjs';
import { openBenchSong } from './bench_song.mjs';

const ROUNDS = Number(process.env.LIVE_BENCH_ROUNDS || 4);
const LIBRARY = Number(process.env.LIVE_BENCH_LIBRARY || 10000);
const CONDITIONS = (process.env.LIVE_BENCH_CONDITIONS || 'quiet,searching,downloading').split(',');
const STANZAS = 24;
const STEPS = 18; // arrow keys per condition and round
const CLICKS = 6; // stanza clicks per condition and round
const GAP_MS = 250; // pause between two inputs, so one slide's paint is not merged with the next's

const KEYS = { ArrowRight: '\uE014', ArrowLeft: '\uE012', F5: '\uE035', Escape: '\uE00C' };
const marker = (i) => `ESTROFE ${String(i + 1).padStart(2, '0')}`;

function stats(values) {
  if (values.length === 0) return 'no samples';
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms (min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)}, n=${sorted.length})`;
}

// Recording server that sends the head and a first kilobyte, then nothing: each download stalls.
function stallServer() {
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Length': String(50 * 1024 * 1024) });
    res.write(Buffer.alloc(1024));
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({
        port: server.address().port,
        dropAll: () => {
          for (const socket of sockets) socket.destroy();
        },
        close: () => {
          for (const socket of sockets) socket.destroy();
          server.close();
        },
      }),
    ),
  );
}

const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`machine load average at the start: ${load} on ${os.cpus().length} cores`);

const builds = (process.env.LIVE_BENCH_BUILDS || `this=${buildDir}`).split(',').map((entry) => {
  const [name, dir] = entry.includes('=') ? entry.split('=') : [entry, entry];
  return { name, dir: path.resolve(dir) };
});
const recordings = await stallServer();

// One program session: the song, F5, then one round of every condition. Returns the raw records.
async function session(build) {
  const home = tempHome();
  execFileSync(path.join(buildDir, 'bench_seed_library'), [String(LIBRARY)], { env: home.env, stdio: 'ignore' });
  const s = await startSession(home, path.join(build.dir, 'tessivo-e2e'));

  const actions = (list) => s.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: list }] });
  const press = (key) => actions([{ type: 'keyDown', value: KEYS[key] }, { type: 'keyUp', value: KEYS[key] }]);
  async function clickCard(index) {
    const element = await s.wd('POST', '/element', { using: 'css selector', value: `[data-testid="slide-card-${index}"]` });
    await s.wd('POST', `/element/${Object.values(element)[0]}/click`, {});
  }

  try {
    // Pick the song, start the projection, and wait for the window on the second monitor.
    await openBenchSong(s, STANZAS);
    await s.run(
      `// The inputs' own times, on the page's clock (the same wall clock as the projection page's).
       window.__inputs = [];
       // and the console's own second frame after each, when its preview shows the new slide.
       const stamp = (e) => {
         const input = { type: e.type, key: e.key, t: performance.timeOrigin + e.timeStamp };
         window.__inputs.push(input);
         requestAnimationFrame(() => requestAnimationFrame(() => (input.console = performance.timeOrigin + performance.now())));
       };
       window.addEventListener('keydown', stamp, true);
       window.addEventListener('pointerdown', stamp, true);
       window.addEventListener('click', stamp, true);`,
    );
    await press('F5');
    await waitFor(() => s.run(`return window.__TESSIVO__.invoke('plugin:window|is_visible', { label: 'projection' })`), 15000, 'the projection window shown');

    // The projection page records, for every change of its document, the second frame after it.
    const handles = await s.wd('GET', '/window/handles');
    const consoleHandle = await s.wd('GET', '/window');
    let projectionHandle = null;
    for (const h of handles) {
      if (h === consoleHandle) continue;
      await s.wd('POST', '/window', { handle: h });
      if ((await s.url()).includes('#/projection')) projectionHandle = h;
    }
    if (!projectionHandle) throw new Error('no projection page among the window handles');
    await s.wd('POST', '/window', { handle: projectionHandle });
    await s.run(`
      window.__frames = [];
      window.__arrivals = [];
      const now = () => performance.timeOrigin + performance.now();
      const text = () => (document.querySelector('[data-testid=projection-text]') || document.body).textContent;
      await window.__TESSIVO__.listen('update_projection', (e) => window.__arrivals.push({ t: now(), content: (e.payload && e.payload.content) || '' }));
      // Each batch of changes gets its own pair of frames; hidden, the window draws none until it is shown.
      new MutationObserver(() => {
        const changed = now();
        const seen = text();
        requestAnimationFrame(() => {
          const first = now();
          requestAnimationFrame(() => window.__frames.push({ changed, first, t: now(), seen }));
        });
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
    await s.wd('POST', '/window', { handle: consoleHandle });

    const samples = { quiet: [], searching: [], downloading: [] };
    let index = 0; // the live stanza
    let direction = 1;
    let downloadsStarted = 0;

    async function startLoad(condition) {
      if (condition === 'searching') {
        await s.run(`
          window.__searching = true;
          window.__searches = 0;
          const words = ['senhor', 's', 'deus', '12', 'graça', 'senhor deus', 'a', 'cristo', '', 'luz'];
          (async () => {
            for (let i = 0; window.__searching; i++)
              await window.__TESSIVO__.invoke('search_songs', { query: words[i % words.length], category: 'Todas', limit: 100, offset: 0 })
                .then(() => window.__searches++, () => {});
          })();`);
      } else if (condition === 'downloading') {
        const urls = Array.from({ length: 16 }, (_, i) => `http://127.0.0.1:${recordings.port}/gravacao-${downloadsStarted + i}.mp3`);
        downloadsStarted += 16;
        await s.run(`for (const audioUrl of arguments[0]) window.__TESSIVO__.invoke('download_audio', { audioUrl }).catch(() => {});`, urls);
        await sleep(300);
      }
    }
    async function stopLoad(condition) {
      if (condition === 'searching') return s.run(`window.__searching = false; return window.__searches;`);
      if (condition === 'downloading') recordings.dropAll();
      return null;
    }

    const pending = []; // { condition, kind, marker, inputIndex }
    async function input(condition, kind, action, target) {
      const before = await s.run(`return window.__inputs.length`);
      await action();
      pending.push({ condition, kind, marker: marker(target), inputIndex: before });
      await sleep(GAP_MS);
    }

    let searches = 0;
    for (const condition of CONDITIONS) {
      await startLoad(condition);
      for (let i = 0; i < STEPS; i++) {
        if (index + direction < 0 || index + direction >= STANZAS) direction = -direction;
        index += direction;
        await input(condition, 'key', () => press(direction > 0 ? 'ArrowRight' : 'ArrowLeft'), index);
      }
      for (let i = 0; i < CLICKS; i++) {
        index = (index + 7) % STANZAS;
        await input(condition, 'click', () => clickCard(index), index);
      }
      // F5 with the window prepared: stop (the window hides), pick another stanza, start again.
      for (let i = 0; i < 2; i++) {
        await press('Escape');
        await waitFor(async () => !(await s.run(`return window.__TESSIVO__.invoke('plugin:window|is_visible', { label: 'projection' })`)), 5000, 'the window hidden');
        index = (index + 5) % STANZAS;
        await clickCard(index);
        await sleep(400);
        await input(condition, 'f5', () => press('F5'), index);
        await sleep(400);
      }
      const done = await stopLoad(condition);
      if (done !== null) searches += done;
    }

    const inputs = await s.run(`return window.__inputs`);
    await s.wd('POST', '/window', { handle: projectionHandle });
    const frames = await s.run(`return window.__frames`);
    const arrivals = await s.run(`return window.__arrivals`);
    await s.wd('POST', '/window', { handle: consoleHandle });

    return { pending, inputs, frames, arrivals, searches };
  } finally {
    await s.close();
    home.remove();
  }
}

const collected = new Map(builds.map((b) => [b.name, { results: {}, missed: {}, searches: 0 }]));
try {
  for (let round = 0; round < ROUNDS; round++)
    for (const build of builds) {
      const raw = await session(build);
      tally(raw, collected.get(build.name));
    }
} finally {
  recordings.close();
}
for (const build of builds) report(build, collected.get(build.name));

function tally({ pending, inputs, frames, arrivals, searches }, into) {
  into.searches += searches;
  const { results, missed } = into;
  const wanted = { key: ['keydown'], click: ['pointerdown'], f5: ['keydown'] };
  for (const p of pending) {
    const input = inputs.slice(p.inputIndex).find((e) => wanted[p.kind].includes(e.type));
    const name = `${p.kind} ${p.condition}`;
    results[name] ??= { total: [], arrival: [], changed: [], first: [], between: [], console: [], release: [] };
    const frame = input && frames.find((f) => f.changed >= input.t && f.seen.includes(p.marker));
    if (!frame) {
      missed[name] = (missed[name] || 0) + 1;
      continue;
    }
    results[name].total.push(frame.t - input.t);
    // A click acts on its release: how much of the time is the press held by the driver.
    const click = p.kind === 'click' && inputs.slice(p.inputIndex).find((e) => e.type === 'click');
    if (click) results[name].release.push(click.t - input.t);
    if (input.console) results[name].console.push(input.console - input.t);
    results[name].changed.push(frame.changed - input.t);
    results[name].first.push(frame.first - input.t);
    results[name].between.push(frame.t - frame.first);
    const arrival = arrivals.find((a) => a.t >= input.t && a.content.includes(p.marker));
    if (arrival) results[name].arrival.push(arrival.t - input.t);
  }
}

function report(build, { results, missed, searches }) {
  console.log(`\n== ${build.name} (${build.dir}): library of ${LIBRARY} songs; ${ROUNDS} rounds; ${searches} searches answered while searching`);
  const labels = { key: '→/← key', click: 'click on a stanza', f5: 'F5, window prepared' };
  for (const kind of ['key', 'click', 'f5'])
    for (const condition of CONDITIONS) {
      const r = results[`${kind} ${condition}`] ?? { total: [], arrival: [], changed: [], first: [], between: [], console: [], release: [] };
      const lost = missed[`${kind} ${condition}`] ? `, ${missed[`${kind} ${condition}`]} without a matching frame` : '';
      console.log(`${labels[kind]}, ${condition}: input → painted ${stats(r.total)}${lost}`);
      if (process.env.LIVE_BENCH_DETAIL === '0') continue;
      if (kind === 'click') console.log(`    press → click event (the driver's release) ${stats(r.release)}`);
      console.log(`    input → the console's own second frame ${stats(r.console)}`);
      console.log(`    input → update_projection in the projection page ${stats(r.arrival)}`);
      console.log(`    input → projection document changed ${stats(r.changed)}`);
      console.log(`    input → first frame after the change ${stats(r.first)}`);
      console.log(`    first → second frame ${stats(r.between)}`);
    }
}

