// Prints (never asserts) what the database's quick check costs at start-up with a large library: starts of
// the test program on a copy of that library,
// builds taking turns, exec (stamped from outside by bench/stamp-exec.sh) → the search box takes a click,
// → the first search answered from the page, → the projection window prepared.
//   bash scripts/with-display.sh node bench/startup_library_bench.mjs
// STARTUP_BENCH_BUILDS="before=/other/build,after=build", STARTUP_BENCH_RUNS (5), STARTUP_BENCH_LIBRARY (50000).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { buildDir, startSession, tempHome } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.STARTUP_BENCH_RUNS || 5);
const LIBRARY = Number(process.env.STARTUP_BENCH_LIBRARY || 50000);
const now = () => performance.timeOrigin + performance.now();

function stats(values) {
  if (values.length === 0) return 'no samples';
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  return `median ${at(0.5).toFixed(0)} ms, p95 ${at(0.95).toFixed(0)} ms (n=${sorted.length})`;
}

const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`machine load average at the start: ${load} on ${os.cpus().length} cores`);

// One library, seeded once; every start gets its own copy.
const template = tempHome();
execFileSync(path.join(buildDir, 'bench_seed_library'), [String(LIBRARY)], { env: template.env, stdio: 'ignore' });
const seeded = path.join(template.dataDir, 'zorvane.db');
const size = fs.statSync(seeded).size;
// The check's cost is measured as the program pays it: against a build that skips it (STARTUP_BENCH_BUILDS);
// the sqlite3 shell cannot check the title indexes, which are ordered by the program's own collation.
console.log(`library of ${LIBRARY} songs, ${(size / 1048576).toFixed(0)} MiB`);

const builds = (process.env.STARTUP_BENCH_BUILDS || `this=${buildDir}`).split(',').map((entry) => {
  const [name, dir] = entry.includes('=') ? entry.split('=') : [entry, entry];
  return { name, dir: path.resolve(dir) };
});

async function start(build) {
  const home = tempHome();
  fs.mkdirSync(home.dataDir, { recursive: true });
  fs.copyFileSync(seeded, path.join(home.dataDir, 'zorvane.db'));
  const stamp = path.join(home.root, 'exec-stamp');
  home.env.TESSIVO_BENCH_STAMP = stamp;
  home.env.TESSIVO_BENCH_TARGET = path.join(build.dir, 'tessivo-e2e');
  const s = await startSession(home, path.join(here, 'stamp-exec.sh'));
  try {
    for (let i = 0; i < 100 && !fs.existsSync(stamp); i++) await sleep(20);
    const execAt = Number(fs.readFileSync(stamp, 'utf8').trim().split(' ')[0]) * 1000;
    const prepared = (async () => {
      while (!s.output.includes('[projection] projection-ready recebido')) await sleep(2);
      return now();
    })();
    const page = await s.run(`
      for (;;) {
        const input = document.querySelector('input[aria-label="Buscar louvor"]');
        if (input && !input.disabled) {
          const r = input.getBoundingClientRect();
          if (r.width > 0 && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === input) break;
        }
        await new Promise((r) => setTimeout(r, 4));
      }
      const usable = performance.timeOrigin + performance.now();
      await window.__TESSIVO__.invoke('search_songs', { query: 'senhor', category: 'Todas', limit: 100, offset: 0 });
      return { usable, searched: performance.timeOrigin + performance.now() };`);
    return { usable: page.usable - execAt, searched: page.searched - execAt, prepared: (await prepared) - execAt };
  } finally {
    await s.close();
    home.remove();
  }
}

const results = new Map(builds.map((b) => [b.name, { usable: [], searched: [], prepared: [] }]));
for (let run = 0; run < RUNS; run++)
  for (const build of builds) {
    const r = await start(build);
    for (const key of Object.keys(r)) results.get(build.name)[key].push(r[key]);
  }
template.remove();
for (const build of builds) {
  const r = results.get(build.name);
  console.log(`\n== ${build.name} (${build.dir}), ${LIBRARY} songs, ${RUNS} starts`);
  console.log(`exec → search box takes a click: ${stats(r.usable)}`);
  console.log(`exec → first search answered: ${stats(r.searched)}`);
  console.log(`exec → projection window prepared: ${stats(r.prepared)}`);
}
