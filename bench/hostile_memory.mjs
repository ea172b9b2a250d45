// Prints (never asserts) the peak memory of the program's main process (VmHWM) and of its web processes
// while it is fed what a hostile page or data folder gives it, for each build, in one run:
//   events: 20,000 track_event of 100 KB from the console, then a flush;
//   report: a crash_report.json of 100 MB waiting at start, read by the console's check_crash_report;
//   bitmap: a 23,000 × 23,000 RLE bitmap named .png in the gallery, which the console then shows.
//   HOSTILE_BENCH_BUILDS="before=/other/build,after=build" bash scripts/with-display.sh node bench/hostile_memory.mjs
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { buildDir, processTree, quietly, startSession, tempHome, waitFor } from '../tests/e2e/harness.mjs';

const builds = (process.env.HOSTILE_BENCH_BUILDS || `program=${buildDir}`).split(',').map((e) => {
  const [name, dir] = e.split('=');
  return { name, dir: path.resolve(dir) };
});
const scenarios = (process.env.HOSTILE_BENCH_SCENARIOS || 'events,report,bitmap').split(',');
const hwmMiB = (pid) => {
  try {
    return Number(/^VmHWM:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  } catch (_) {
    return 0;
  }
};

// An 8-bit RLE bitmap: every row runs of 255 grey pixels, a few bytes on disk per row.
function rleBitmap(width, height) {
  const row = [];
  for (let left = width; left > 0; left -= Math.min(255, left)) row.push(Math.min(255, left), 1);
  row.push(0, 0);
  const data = Buffer.concat([...Array(height).fill(Buffer.from(row)), Buffer.from([0, 1])]);
  const header = Buffer.alloc(14 + 40 + 1024);
  header.write('BM', 0, 'latin1');
  header.writeUInt32LE(header.length + data.length, 2);
  header.writeUInt32LE(header.length, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(width, 18);
  header.writeInt32LE(height, 22);
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(8, 28);
  header.writeUInt32LE(1, 30); // BI_RLE8
  header.writeUInt32LE(data.length, 34);
  header.writeUInt32LE(256, 46);
  for (let i = 0; i < 256; i++) header.writeUInt32LE(i * 0x010101, 54 + i * 4);
  return Buffer.concat([header, data]);
}

function prepare(scenario, home) {
  fs.mkdirSync(home.dataDir, { recursive: true });
  if (scenario === 'report') {
    const details = 'd'.repeat(100 * 1024 * 1024);
    fs.writeFileSync(path.join(home.dataDir, 'crash_report.json'), JSON.stringify({
      report_id: 'r', error_message: 'm', error_details: details, action_log: [], os_info: 'linux x86_64',
      timestamp: '2026-12-14T17:02:03+00:00', app_version: '0.3.2', phase: 'bootstrap',
    }, null, 2));
  }
  if (scenario === 'bitmap') {
    fs.mkdirSync(path.join(home.dataDir, 'images'), { recursive: true });
    fs.writeFileSync(path.join(home.dataDir, 'images', 'bitmap.png'), rleBitmap(23000, 23000));
  }
}

async function feed(scenario, s) {
  if (scenario === 'events') {
    return s.run(`
      const t = window.__TESSIVO__;
      const payload = JSON.stringify({ query: 'x'.repeat(100 * 1024) });
      let refused = 0;
      for (let i = 0; i < 20000; i += 100)
        await Promise.all(Array.from({ length: 100 }, () => t.invoke('track_event', { eventType: 'search_performed', payload }).catch(() => refused++)));
      await t.invoke('flush_telemetry').catch(() => {});
      return 'refused ' + refused;`);
  }
  if (scenario === 'report') return s.run(`return window.__TESSIVO__.invoke('check_crash_report').then((r) => r ? 'offered' : 'none', (e) => 'error ' + e)`);
  await s.run(`document.querySelector('[data-testid="nav-gallery"]').click()`);
  await sleep(15000); // the picture's decode, if it is let through, has no event to wait for
  return 'shown';
}

for (const scenario of scenarios)
  for (const build of builds) {
    const home = tempHome();
    prepare(scenario, home);
    const s = await startSession(home, path.join(build.dir, 'tessivo-e2e'));
    try {
      await s.waitForOutput('Icon set successfully on main window', 120000);
      await waitFor(() => s.run(`return !!document.querySelector('[data-testid="nav-gallery"]') && !document.querySelector('.splash-screen')`),
        120000, 'the console after its splash');
      const outcome = await feed(scenario, s);
      const consoleWindow = quietly('xdotool', 'search', '--onlyvisible', '--name', '^Tessivo$').split('\n')[0];
      const pid = Number(quietly('xdotool', 'getwindowpid', consoleWindow));
      const web = processTree(pid).filter((p) => p !== pid).map(hwmMiB);
      const db = path.join(home.dataDir, 'zorvane.db');
      console.log(`${scenario} ${build.name}: ${outcome}; main process peak ${hwmMiB(pid).toFixed(0)} MiB, ` +
        `web processes' peaks ${web.map((v) => v.toFixed(0)).join(', ')} MiB, zorvane.db ${(fs.statSync(db).size / 1048576).toFixed(1)} MiB`);
    } finally {
      await s.close();
      home.remove();
    }
  }
