// Prints (never asserts) where the time to the console's first contentful paint goes, for the bare shell
// (build/bench_bare_shell) and one or more builds of the test program, their starts taking turns:
// exec (stamped by bench/stamp-exec.sh) → navigation start → the page's response → DOM interactive →
// first contentful paint, and the program's own stamps (TESSIVO_TRACE_DRAW) between exec and navigation.
//   bash scripts/with-display.sh --two-monitors node bench/first_paint_phases.mjs [--runs N]
// FIRST_PAINT_BUILDS="before=/other/build/tessivo-e2e,after=build/tessivo-e2e" compares builds.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { buildDir, e2eBinary, startSession, tempHome } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const launcher = path.join(here, 'stamp-exec.sh');
const i = process.argv.indexOf('--runs');
const RUNS = i > 0 ? Number(process.argv[i + 1]) : 7;
const builds = [
  { name: 'bare shell', binary: path.join(buildDir, 'bench_bare_shell') },
  ...(process.env.FIRST_PAINT_BUILDS || `program=${e2eBinary}`).split(',').map((entry) => {
    const [name, binary] = entry.split('=');
    return { name, binary: path.resolve(binary) };
  }),
];

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}

async function start(build) {
  const home = tempHome();
  const stamp = path.join(home.root, 'exec-stamp');
  Object.assign(home.env, { TESSIVO_BENCH_STAMP: stamp, TESSIVO_BENCH_TARGET: build.binary });
  if (!process.env.FIRST_PAINT_NO_STAMPS) home.env.TESSIVO_TRACE_DRAW = '1';
  const s = await startSession(home, launcher);
  try {
    for (let n = 0; n < 100 && !fs.existsSync(stamp); n++) await sleep(20);
    const execAt = Number(fs.readFileSync(stamp, 'utf8').split(' ')[0]) * 1000;
    const page = await s.run(`
      for (let i = 0; i < 100 && !performance.getEntriesByName('first-contentful-paint').length; i++)
        await new Promise((r) => setTimeout(r, 50));
      const o = performance.timeOrigin;
      const nav = performance.getEntriesByType('navigation')[0] || {};
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      const at = (v) => (v ? o + v : null);
      return { origin: o, response: at(nav.responseEnd), interactive: at(nav.domInteractive), fcp: fcp ? o + fcp.startTime : null,
        resources: performance.getEntriesByType('resource').slice(0, 4).map((r) => r.name.replace(/^.*\\/\\/[^/]*/, '') + ' ' +
          Math.round(r.startTime - (fcp ? fcp.startTime : 0)) + '→' + Math.round(r.responseEnd - (fcp ? fcp.startTime : 0))) };`);
    // The program's projection window is prepared after its first paint: its stamps too.
    for (let n = 0; n < 300 && build.name !== 'bare shell' && !s.output.includes('projection-ready recebido'); n++) await sleep(50);
    const marks = { 'navigation start': page.origin, 'response end': page.response, 'DOM interactive': page.interactive,
      'first contentful paint': page.fcp };
    // The program's stamps, "[trace] what epoch-ms", the first of each.
    for (const m of s.output.matchAll(/\[trace\] (.+?) (\d+\.\d+)\n/g)) {
      const what = m[1].startsWith('draw-') ? m[1] : `native: ${m[1]}`;
      if (!(what in marks)) marks[what] = Number(m[2]);
    }
    const out = {};
    for (const [k, v] of Object.entries(marks)) if (v) out[k] = v - execAt;
    return { marks: out, resources: page.resources };
  } finally {
    await s.close();
    home.remove();
  }
}

const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`load average before: ${load()} on ${os.cpus().length} cores`);
const samples = builds.map(() => ({}));
const resources = builds.map(() => new Set());
const raw = builds.map(() => []);
for (let r = 0; r < RUNS; r++)
  for (let k = 0; k < builds.length; k++) {
    // Each round one later in the order, a second's pause between starts.
    const b = (r + k) % builds.length;
    const got = await start(builds[b]);
    await sleep(1000);
    raw[b].push(Math.round(got.marks['first contentful paint']));
    for (const [k, v] of Object.entries(got.marks)) (samples[b][k] ??= []).push(v);
    if (r === 0) for (const res of got.resources) resources[b].add(res);
  }
for (const [b, build] of builds.entries()) {
  console.log(`${build.name} (${build.binary}), ms after exec, median / p95 (n):`);
  const rows = Object.entries(samples[b]).sort((x, y) => quantile(x[1], 0.5) - quantile(y[1], 0.5));
  for (const [k, v] of rows)
    console.log(`  ${k.padEnd(44)} ${quantile(v, 0.5).toFixed(0).padStart(6)} / ${quantile(v, 0.95).toFixed(0).padStart(6)}  (${v.length})`);
  console.log(`  first contentful paint, each start: ${raw[b].join(' ')}`);
  if (resources[b].size) console.log(`  first resources, first start (start→end, ms after the first paint): ${[...resources[b]].join('; ')}`);
}
console.log(`load average after: ${load()}`);
