// Prints (never asserts) what holds the console: builds taking turns in one run.
//   new library: a start on 10,000 songs all just added (a first catalogue sync); from the moment the page
//     runs scripts after its first paint, 15 s of the console's frames (the longest gap between two
//     animation frames), its element count at the end, and the web processes' CPU over those 15 s.
//   large pictures: an 8000 × 6000 JPEG (14 MB) and a 12000 × 10000 one (120 megapixels) imported, then
//     clicks on the gallery tab, the thumbnail and "Projetar": each click's longest frame gap, the time until
//     what it shows is drawn, and each web process's PSS with the picture on the wall.
//   unshare -n bash -c 'ip link set lo up; bash scripts/with-display.sh --two-monitors node bench/console_freeze_bench.mjs'
// CONSOLE_BENCH_BUILDS="before=/other/build,after=build", CONSOLE_BENCH_RUNS (2), CONSOLE_BENCH_PARTS (library,pictures).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { buildDir, projectionPage, tempHome, waitFor } from '../tests/e2e/harness.mjs';
import { RECORD, buildsFrom, cpuTicks, load, longestGap, pssKiB, sayMachine, started, webProcesses } from './bench_common.mjs';

const RUNS = Number(process.env.CONSOLE_BENCH_RUNS || 2);
const PARTS = (process.env.CONSOLE_BENCH_PARTS || 'library,pictures').split(',');
const builds = buildsFrom(process.env.CONSOLE_BENCH_BUILDS, buildDir);
const tool = (name) => path.join(buildDir, name);
sayMachine(builds);
const pssMiB = (p) => pssKiB(p) / 1024;

const results = {};
const add = (build, what, value) => ((results[build] ??= {})[what] ??= []).push(value);

async function newLibrary(build) {
  const home = tempHome();
  execFileSync(tool('bench_seed_library'), ['10000', 'new'], { env: home.env, stdio: 'ignore' });
  execFileSync('sqlite3', [path.join(home.dataDir, 'zorvane.db'),
    "INSERT OR REPLACE INTO settings (key, value) VALUES ('auto_sync_enabled', 'false')"]);
  const { s, pid } = await started(build, home);
  try {
    await s.run(RECORD);
    const web = webProcesses(pid);
    const ticks = cpuTicks(web);
    const begun = Date.now();
    await new Promise((r) => setTimeout(r, 15000)); // a fixed window of observation, not a wait for the program
    const cpu = ((cpuTicks(web) - ticks) / 100 / ((Date.now() - begun) / 1000)) * 100;
    add(build.name, 'new library: longest frame gap (ms)', await longestGap(s));
    add(build.name, 'new library: elements in the console', await s.run(`return document.getElementsByTagName('*').length`));
    add(build.name, 'new library: web processes CPU (% of a core)', cpu);
  } finally {
    await s.close();
    home.remove();
  }
}

async function pictures(build, files) {
  const home = tempHome();
  const { s, pid } = await started(build, home);
  try {
    const seen = new Set();
    for (const [label, file] of files) {
      const answer = await s.run(`return window.__TESSIVO__.invoke('import_images', { paths: [arguments[0]] })`, file);
      // The list is sorted by stored name: the new picture is the one not seen before.
      const stored = (answer.images ?? answer).find((i) => !seen.has(i.filename));
      seen.add(stored.filename);
      const thumb = `document.querySelector('[data-testid="gallery-thumbnail-${stored.filename}"] img')`;
      const view = `[...document.querySelectorAll('img')].find((i) => i.alt === '${stored.filename}' && !i.closest('[data-testid^="gallery-thumbnail-"]'))`;
      const drawnBy = (find) => `const img = ${find}; return !!img && img.complete && img.naturalWidth > 0`;
      // A click on the tab: the list is loaded and the thumbnail drawn.
      await s.run(`document.querySelector('[data-testid="nav-songs"]').click(); return null`);
      await s.run(RECORD);
      let t0 = Date.now();
      await s.run(`document.querySelector('[data-testid="nav-gallery"]').click(); return null`);
      await waitFor(() => s.run(drawnBy(thumb)), 60000, 'the thumbnail');
      add(build.name, `${label}: gallery tab → thumbnail drawn (ms)`, Date.now() - t0);
      add(build.name, `${label}: gallery tab, longest frame gap (ms)`, await longestGap(s));
      await s.run(RECORD);
      t0 = Date.now();
      await s.run(`document.querySelector('[data-testid="gallery-thumbnail-${stored.filename}"]').click(); return null`);
      await waitFor(() => s.run(drawnBy(view)), 60000, 'the large view');
      add(build.name, `${label}: select → large view drawn (ms)`, Date.now() - t0);
      add(build.name, `${label}: select, longest frame gap (ms)`, await longestGap(s));
      await s.run(RECORD);
      await s.run(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Projetar').click(); return null`);
      const inProjection = await projectionPage(s);
      await waitFor(() => inProjection(drawnBy(`document.querySelector('[data-testid="projection-image"] img')`)), 60000, 'the wall');
      add(build.name, `${label}: Projetar, console's longest frame gap (ms)`, await longestGap(s));
      const [consoleWeb, projectorWeb] = webProcesses(pid);
      add(build.name, `${label}: console web process PSS (MiB)`, pssMiB(consoleWeb));
      add(build.name, `${label}: projector web process PSS (MiB)`, pssMiB(projectorWeb));
      await s.run(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Parar').click(); return null`);
    }
  } finally {
    await s.close();
    home.remove();
  }
}

const pictureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessivo-bench-pictures-'));
const files = [
  ['8000 × 6000 JPEG', path.join(pictureDir, 'foto-48mp.jpg'), ['8000', '6000', '85']],
  ['12000 × 10000 JPEG', path.join(pictureDir, 'foto-120mp.jpg'), ['12000', '10000', '60']],
];
if (PARTS.includes('pictures'))
  for (const [label, file, args] of files) {
    execFileSync(tool('bench_make_picture'), [...args, file]);
    console.log(`${label}: ${(fs.statSync(file).size / 1048576).toFixed(1)} MiB`);
  }

for (let run = 0; run < RUNS; run++)
  for (const build of builds) {
    if (PARTS.includes('library')) await newLibrary(build);
    if (PARTS.includes('pictures')) await pictures(build, files.map(([label, file]) => [label, file]));
    console.log(`run ${run + 1}, ${build.name} done; load ${load()}`);
  }

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];
const measures = [...new Set(Object.values(results).flatMap((r) => Object.keys(r)))];
console.log(`\n| measure | ${builds.map((b) => b.name).join(' | ')} |\n|---|${builds.map(() => '---|').join('')}`);
for (const m of measures)
  console.log(`| ${m} | ${builds.map((b) => {
    const v = results[b.name]?.[m] ?? [];
    return v.length ? `${median(v).toFixed(0)} (${v.map((x) => x.toFixed(0)).join(', ')})` : '–';
  }).join(' | ')} |`);
console.log(`load average at the end ${load()}`);
fs.rmSync(pictureDir, { recursive: true, force: true });
