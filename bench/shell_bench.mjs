// Prints (never asserts) the shell's figures, the program beside a bare GTK window + WebKit view in the same
// run (build/bench_bare_shell, the web engine's floor):
//   - exec → navigation start and first contentful paint, exec stamped from outside (bench/stamp-exec.sh);
//   - exec → console usable: the search box takes a click (nothing covers it) and the projection window is
//     prepared (its page answered ready);
//   - PSS and RSS of all processes with both windows open; idle CPU with a slide live and nothing changing;
//   - the command round trip page → native → page;
//   - with --soak MINUTES: slides, songs, Bible, pictures and the clock stepped for that long, PSS every
//     interval, the curve and its growth.
//   bash scripts/bench-shell.sh [--runs N] [--soak MINUTES]
// TESSIVO_BENCH_PROGRAM=path measures another build of the test program (an earlier commit's) instead;
// TESSIVO_BENCH_PROGRAMS="before=path,after=path" several, their starts taking turns with the bare shell's.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { buildDir, e2eBinary, processTree, startSession, tempHome } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const launcher = path.join(here, 'stamp-exec.sh');
const bareBinary = path.join(buildDir, 'bench_bare_shell');
const programs = (process.env.TESSIVO_BENCH_PROGRAMS || `program=${process.env.TESSIVO_BENCH_PROGRAM || e2eBinary}`)
  .split(',')
  .map((entry) => {
    const [name, binary] = entry.split('=');
    return { name, binary: path.resolve(binary) };
  });
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const RUNS = arg('--runs', 7);
const SOAK_MINUTES = arg('--soak', 0);
const nowEpoch = () => performance.timeOrigin + performance.now();
const CLK_TCK = 100;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}
const fmt = (values, unit = 'ms', digits = 0) =>
  values.length === 0
    ? 'no samples'
    : `median ${quantile(values, 0.5).toFixed(digits)} ${unit}, p95 ${quantile(values, 0.95).toFixed(digits)} ${unit} (n=${values.length})`;

function memory(pid) {
  let pss = 0, rss = 0;
  const names = [];
  for (const p of processTree(pid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      names.push(fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim());
    } catch (_) {}
  }
  return { pss: pss / 1024, rss: rss / 1024, names };
}

function perProcessPss(pid) {
  const out = [];
  for (const p of processTree(pid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      out.push(`${fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim()} ${(Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024).toFixed(0)}`);
    } catch (_) {}
  }
  return out.join(', ');
}

function cpuTicks(pid) {
  let ticks = 0;
  for (const p of processTree(pid)) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(f[11]) + Number(f[12]);  // utime, stime
    } catch (_) {}
  }
  return ticks;
}

async function idleCpuPercent(pid, seconds) {
  const t0 = cpuTicks(pid), w0 = nowEpoch();
  await sleep(seconds * 1000);
  return ((cpuTicks(pid) - t0) / CLK_TCK) / ((nowEpoch() - w0) / 1000) * 100;
}

// One start of `target` through the stamping launcher, with the session and the stamp.
async function launch(target) {
  const home = tempHome();
  const stamp = path.join(home.root, 'exec-stamp');
  home.env.TESSIVO_BENCH_STAMP = stamp;
  home.env.TESSIVO_BENCH_TARGET = target;
  const s = await startSession(home, launcher);
  for (let i = 0; i < 100 && !fs.existsSync(stamp); i++) await sleep(20);
  const [execAt, pid] = fs.readFileSync(stamp, 'utf8').trim().split(' ');
  return { s, home, execAt: Number(execAt) * 1000, pid: Number(pid) };
}

async function paintTimes(s) {
  return s.run(`
    for (let i = 0; i < 100 && !performance.getEntriesByName('first-contentful-paint').length; i++)
      await new Promise((r) => setTimeout(r, 50));
    const fcp = performance.getEntriesByName('first-contentful-paint')[0];
    return { origin: performance.timeOrigin, fcp: fcp ? performance.timeOrigin + fcp.startTime : null };`);
}

// The first moment the search box takes a click: present, enabled and not covered (the fading splash
// takes no pointer events). Polled in the page from the first moment the driver can run a script.
const searchUsable = (s) =>
  s.run(`
    const began = performance.timeOrigin + performance.now();
    for (;;) {
      const input = document.querySelector('input[aria-label="Buscar louvor"]');
      if (input && !input.disabled) {
        const r = input.getBoundingClientRect();
        if (r.width > 0 && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === input)
          return { at: performance.timeOrigin + performance.now(), began };
      }
      await new Promise((r) => setTimeout(r, 4));
    }`);

// The program's line for the projection page's ready answer, as the output arrives.
async function lineSeen(s, text, ms = 30000) {
  const end = Date.now() + ms;
  while (!s.output.includes(text)) {
    if (Date.now() > end) return null;
    await sleep(2);
  }
  return nowEpoch();
}

async function showProjectionWithSlide(s, content) {
  return s.run(`
    const t = window.__TESSIVO__;
    // The projector's monitor: the console prepares its window on the last one, not on its own.
    const monitors = await t.invoke('get_monitors');
    const m = monitors[monitors.length - 1];
    await t.invoke('project_slide', { monitor: m.name, title: 'Santo', content: arguments[0],
      itemType: 'song', background: '/backgrounds/bg-song.png', titleSize: 32, lyricsSize: 72 });
    for (let i = 0; i < 100 && !(await t.invoke('plugin:window|is_visible', { label: 'projection' })); i++)
      await new Promise((r) => setTimeout(r, 50));
    return m.name;`, content);
}

async function programRun(results, first, program) {
  const { s, home, execAt, pid } = await launch(program);
  try {
    const ready = lineSeen(s, '[projection] projection-ready recebido');
    const usable = await searchUsable(s);
    const prepared = await ready;
    const paint = await paintTimes(s);
    results.nav.push(paint.origin - execAt);
    if (paint.fcp) results.fcp.push(paint.fcp - execAt);
    if (paint.fcp) results.navToFcp.push(paint.fcp - paint.origin);
    results.search.push(usable.at - execAt);
    if (usable.began > usable.at - 5) results.lateStarts++;
    if (prepared) {
      results.prepared.push(prepared - execAt);
      results.usable.push(Math.max(usable.at, prepared) - execAt);
    }
    await sleep(1500);
    await showProjectionWithSlide(s, 'SANTO, SANTO, SANTO<br />É O SENHOR');
    await sleep(2000);
    const m = memory(pid);
    results.pss.push(m.pss);
    results.rss.push(m.rss);
    if (first && !results.pssDetail) results.pssDetail = `${m.names.length} processes: ${perProcessPss(pid)} MiB`;
    results.cpu.push(await idleCpuPercent(pid, 10));
    if (first && !results.trips) {
      const trips = await roundTrips(s);
      results.trips = trips;
    }
  } finally {
    await s.close();
    home.remove();
  }
}

async function bareRun(results) {
  const { s, home, execAt, pid } = await launch(bareBinary);
  try {
    const paint = await paintTimes(s);
    results.bareNav.push(paint.origin - execAt);
    if (paint.fcp) results.bareFcp.push(paint.fcp - execAt);
    if (paint.fcp) results.bareNavToFcp.push(paint.fcp - paint.origin);
    await sleep(1500);
    results.barePss.push(memory(pid).pss);
  } finally {
    await s.close();
    home.remove();
  }
}

async function roundTrip(s, command, args) {
  const arrivals = await s.run(
    `const t = window.__TESSIVO__;
     await t.invoke('plugin:e2e|arrivals');
     for (let i = 0; i < 1001; i++) await t.invoke(arguments[0], arguments[1]);
     return t.invoke('plugin:e2e|arrivals');`,
    command,
    args,
  );
  // arrivals: the clearing call, 1001 calls, the reading call; each gap is one whole round trip
  const gaps = [];
  for (let i = 2; i < arrivals.length; i++) gaps.push((arrivals[i] - arrivals[i - 1]) / 1000);
  return gaps.slice(-1000);
}

async function roundTrips(s) {
  return {
    plugin: await roundTrip(s, 'plugin:app|version', {}),
    own: await roundTrip(s, 'get_auto_sync_enabled', {}),
  };
}

// Songs, Bible passages, pictures and the clock, one step every quarter second, as an operator would.
async function soak(minutes) {
  const { s, home, pid } = await launch(programs[0].binary);
  try {
    await lineSeen(s, '[projection] projection-ready recebido');
    const picture = path.join(home.dataDir, 'images', 'soak.png');
    fs.mkdirSync(path.dirname(picture), { recursive: true });
    fs.copyFileSync(path.resolve(here, '../web/public/backgrounds/bg-bible.png'), picture);
    const monitor = await showProjectionWithSlide(s, 'SANTO');
    await s.run(`
      const t = window.__TESSIVO__;
      for (let i = 0; i < 40; i++)
        await t.invoke('add_song', { title: 'Louvor ' + i, content: ('Santo santo santo é o Senhor ' + i + '\\n').repeat(12),
          collectionName: 'Louvores Avulsos' }).catch(() => {});`);
    const interval = Math.max(10, (minutes * 60) / 30);
    const curve = [];
    const start = Date.now();
    let steps = 0;
    let next = start;
    while (Date.now() - start < minutes * 60000) {
      if (Date.now() >= next) {
        curve.push({ at: (Date.now() - start) / 1000, pss: memory(pid).pss });
        next += interval * 1000;
      }
      await s.run(`
        const t = window.__TESSIVO__;
        const [monitor, i, picture] = arguments;
        const slide = (extra) => t.invoke('project_slide', { monitor, title: 'Louvor ' + (i % 40),
          background: '/backgrounds/bg-song-body.png', titleSize: 32, lyricsSize: 72, ...extra });
        const kind = i % 8;
        if (kind === 0) await t.invoke('search_songs', { query: 'santo ' + (i % 40), category: 'Todas', limit: 100, offset: 0 });
        if (kind <= 2) await slide({ itemType: 'song', content: 'SANTO, SANTO ' + i + '<br />É O SENHOR' });
        else if (kind <= 4) await slide({ itemType: 'bible', title: 'João 3:' + (i % 36 + 1), background: '/backgrounds/bg-bible.png',
          content: '[João 3:' + (i % 36 + 1) + ']<br />Porque Deus amou o mundo de tal maneira ' + i });
        else if (kind === 5) await t.invoke('project_image', { path: picture, monitor });
        else await slide({ itemType: 'clock', title: '', content: '00:' + String(i % 60).padStart(2, '0'), background: null,
          lyricsSize: 160, clockBgColor: '#000000', clockPosition: 'center' });`,
        monitor, steps, picture);
      steps++;
      await sleep(250);
    }
    curve.push({ at: (Date.now() - start) / 1000, pss: memory(pid).pss });
    console.log(`soak: ${steps} steps over ${minutes} min (songs, Bible, pictures, clock), PSS of all processes:`);
    for (const p of curve) console.log(`  ${p.at.toFixed(0).padStart(6)} s  ${p.pss.toFixed(1)} MiB`);
    // Growth: the median of the last third of the samples against the first third after a minute of
    // warm-up (single samples swing with the engine's collections and picture decodes).
    const warm = curve.filter((p) => p.at >= 60);
    const third = Math.max(1, Math.floor(warm.length / 3));
    const early = quantile(warm.slice(0, third).map((p) => p.pss), 0.5);
    const late = quantile(warm.slice(-third).map((p) => p.pss), 0.5);
    const peak = Math.max(...curve.map((p) => p.pss));
    console.log(`soak growth (medians of the first and last thirds after warm-up): ${early.toFixed(1)} → ${late.toFixed(1)} MiB ` +
      `(${(((late - early) / early) * 100).toFixed(1)} %), peak ${peak.toFixed(1)} MiB`);
  } finally {
    await s.close();
    home.remove();
  }
}

const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`load average before: ${load} on ${os.cpus().length} cores; render node: ${fs.existsSync('/dev/dri') ? fs.readdirSync('/dev/dri').filter((f) => f.startsWith('renderD')).join(' ') || 'none' : 'none'}`);
const bare = { bareNav: [], bareFcp: [], bareNavToFcp: [], barePss: [] };
const fresh = () => ({ nav: [], fcp: [], navToFcp: [], search: [], prepared: [], usable: [], pss: [], rss: [], cpu: [], lateStarts: 0 });
const all = programs.map((p) => ({ ...p, results: fresh() }));
for (let i = 0; i < RUNS; i++) {
  // Side by side, taking turns, each round starting one later in the order: no start always follows
  // the same one's exit. A second's pause lets the last one's processes go first.
  const starts = [() => bareRun(bare), ...all.map((p) => () => programRun(p.results, i < all.length + 1, p.binary))];
  for (let k = 0; k < starts.length; k++) {
    await starts[(i + k) % starts.length]();
    await sleep(1000);
  }
}
console.log(`exec → navigation start: bare shell ${fmt(bare.bareNav)}`);
console.log(`exec → first contentful paint: bare shell ${fmt(bare.bareFcp)}`);
console.log(`navigation start → first contentful paint: bare shell ${fmt(bare.bareNavToFcp)}`);
console.log(`PSS, bare shell: ${fmt(bare.barePss, 'MiB', 1)}`);
for (const { name, binary, results } of all) {
  console.log(`${name} (${binary}):`);
  console.log(`  exec → navigation start: ${fmt(results.nav)}`);
  console.log(`  exec → first contentful paint: ${fmt(results.fcp)}`);
  console.log(`  navigation start → first contentful paint: ${fmt(results.navToFcp)}`);
  if (results.fcp.length && bare.bareFcp.length)
    console.log(`  first contentful paint, program / bare shell (medians): ${(quantile(results.fcp, 0.5) / quantile(bare.bareFcp, 0.5)).toFixed(2)}`);
  console.log(`  exec → search box takes a click: ${fmt(results.search)}${results.lateStarts ? ` (${results.lateStarts} runs: the poll began late, figure is an upper bound)` : ''}`);
  console.log(`  exec → projection window prepared: ${fmt(results.prepared)}`);
  console.log(`  exec → console usable (both): ${fmt(results.usable)}`);
  console.log(`  PSS, both windows open, all processes: ${fmt(results.pss, 'MiB', 1)}; RSS ${fmt(results.rss, 'MiB', 1)}; ${results.pssDetail}`);
  console.log(`  idle CPU, a slide live and nothing changing, all processes, 10 s: ${fmt(results.cpu, '% of one core', 1)}`);
  if (results.trips) {
    console.log(`  round trip, plugin command (plugin:app|version): ${fmt(results.trips.plugin, 'ms', 3)}`);
    console.log(`  round trip, the program's own command (get_auto_sync_enabled): ${fmt(results.trips.own, 'ms', 3)}`);
  }
}
if (SOAK_MINUTES > 0) await soak(SOAK_MINUTES);
console.log(`load average after: ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
