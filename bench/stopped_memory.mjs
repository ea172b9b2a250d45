// Prints (never asserts) the memory of the whole program after a projection was started and stopped with
// the keys (F5, then Esc), for each build: PSS of every process of the program, its web processes included.
//   PIXEL_BENCH_BUILDS="before=/other/build,after=build" bash scripts/with-display.sh --two-monitors node bench/stopped_memory.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { buildDir, processTree, quietly, startSession, tempHome, waitFor } from '../tests/e2e/harness.mjs';
import { openBenchSong } from './bench_song.mjs';

const RUNS = Number(process.env.MEMORY_BENCH_RUNS || 3);
// MEMORY_BENCH_STEPS=N: N → and N ← while live, before the stop (a step out of the first slide and back
// shows both of the song's pictures).
const STEPS = Number(process.env.MEMORY_BENCH_STEPS || 0);
const builds = (process.env.PIXEL_BENCH_BUILDS || `program=${buildDir}`).split(',').map((e) => {
  const [name, dir] = e.split('=');
  return { name, dir: path.resolve(dir), pss: [] };
});
const pssKiB = (pid) => {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
  } catch (_) {
    return 0;
  }
};
const key = (s, value) => s.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }] });

for (let run = 0; run < RUNS; run++)
  for (const build of builds) {
    const home = tempHome();
    execFileSync(path.join(buildDir, 'bench_seed_library'), ['10000'], { env: home.env, stdio: 'ignore' });
    const s = await startSession(home, path.join(build.dir, 'tessivo-e2e'));
    try {
      await openBenchSong(s, 24);
      const visible = () => s.run(`return window.__TESSIVO__.invoke('plugin:window|is_visible', { label: 'projection' })`);
      for (let tries = 0; !(await visible()) && tries < 4; tries++) {
        await key(s, '\uE035');
        await waitFor(visible, 10000, 'the projection shown').catch(() => {});
      }
      for (const arrow of [...Array(STEPS).fill('\uE014'), ...Array(STEPS).fill('\uE012')]) {
        await key(s, arrow);
        await sleep(300);
      }
      await key(s, '\uE00C');
      await waitFor(async () => !(await visible()), 10000, 'the projection stopped');
      await sleep(3000);
      const consoleWindow = quietly('xdotool', 'search', '--onlyvisible', '--name', '^Tessivo$').split('\n')[0];
      const pid = Number(quietly('xdotool', 'getwindowpid', consoleWindow));
      build.pss.push(processTree(pid).reduce((sum, p) => sum + pssKiB(p), 0) / 1024);
    } finally {
      await s.close();
      home.remove();
    }
  }
for (const b of builds) {
  const sorted = [...b.pss].sort((x, y) => x - y);
  console.log(`${b.name}: PSS after F5${STEPS ? `, ${STEPS} → and ${STEPS} ←` : ''} then Esc, MiB, median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} (runs: ${b.pss.map((v) => v.toFixed(0)).join(', ')})`);
}
