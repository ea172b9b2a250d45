// Prints (never asserts) the peak memory of the program's main process (VmHWM) and of its web processes
// while it is fed what a hostile page or data folder gives it, for each build, in one run:
//   events: 20,000 track_event of 100 KB from the console, then a flush;
//   report: a crash_report.json of 100 MB waiting at start, read by the console's check_crash_report;
//   bitmap: a 23,000 × 23,000 RLE bitmap named .png in the gallery, which the console then shows;
//   copies: sixteen pictures shown once in the gallery, the copies made of those in view then replaced by a flat 10,000 × 10,000
//           PNG (a few hundred KB), and the gallery opened again after a restart.
//   HOSTILE_BENCH_BUILDS="before=/other/build,after=build" bash scripts/with-display.sh node bench/hostile_memory.mjs
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import zlib from 'node:zlib';

import { buildDir, pngChunk, processTree, quietly, startSession, tempHome, waitFor, writePng } from '../tests/e2e/harness.mjs';

const builds = (process.env.HOSTILE_BENCH_BUILDS || `program=${buildDir}`).split(',').map((e) => {
  const [name, dir] = e.split('=');
  return { name, dir: path.resolve(dir) };
});
const scenarios = (process.env.HOSTILE_BENCH_SCENARIOS || 'events,report,bitmap,copies').split(',');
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
  if (scenario === 'copies') {
    fs.mkdirSync(path.join(home.dataDir, 'images'), { recursive: true });
    for (let i = 0; i < 16; i++)
      writePng(path.join(home.dataDir, 'images', `foto-${String(i).padStart(2, '0')}.png`), 800, 600, (px) => [px % 256, i * 15, 90]);
  }
  if (scenario === 'bitmap') {
    fs.mkdirSync(path.join(home.dataDir, 'images'), { recursive: true });
    fs.writeFileSync(path.join(home.dataDir, 'images', 'bitmap.png'), rleBitmap(23000, 23000));
  }
}

// A flat grey PNG of that size: rows of one colour deflate to almost nothing.
function flatPng(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const deflate = zlib.createDeflate({ level: 9 });
  const parts = [];
  deflate.on('data', (c) => parts.push(c));
  const row = Buffer.alloc(1 + width * 3, 0x80);
  row[0] = 0;
  for (let y = 0; y < height; y++) deflate.write(row);
  return new Promise((resolve) => deflate.end(() => resolve(Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header), pngChunk('IDAT', Buffer.concat(parts)), pngChunk('IEND', Buffer.alloc(0)),
  ]))));
}

const copiesOf = (home) => {
  const dir = path.join(home.dataDir, 'cache', 'pictures');
  return fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => !n.startsWith('.')).map((n) => path.join(dir, n)) : [];
};

// The first visit makes the copies; they are replaced while the program is closed.
async function plantCopies(home, binary) {
  const s = await startSession(home, binary);
  try {
    await waitFor(() => s.run(`return !!document.querySelector('[data-testid="nav-gallery"]') && !document.querySelector('.splash-screen')`),
      120000, 'the console after its splash');
    await s.run(`document.querySelector('[data-testid="nav-gallery"]').click()`);
    // Thumbnails load as they come into view: those the console shows at once.
    await waitFor(() => copiesOf(home).length >= 8, 120000, 'the copies of the thumbnails in view');
    await sleep(3000); // the rest of those in view, if any: nothing tells when the last is asked for
  } finally {
    await s.close();
  }
  const flat = await flatPng(10000, 10000);
  for (const copy of copiesOf(home)) fs.writeFileSync(copy, flat);
  return `${(flat.length / 1024).toFixed(0)} KB flat PNG in ${copiesOf(home).length} copies' place`;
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
    const planted = scenario === 'copies' ? await plantCopies(home, path.join(build.dir, 'tessivo-e2e')) : '';
    const s = await startSession(home, path.join(build.dir, 'tessivo-e2e'));
    try {
      await s.waitForOutput('Icon set successfully on main window', 120000);
      await waitFor(() => s.run(`return !!document.querySelector('[data-testid="nav-gallery"]') && !document.querySelector('.splash-screen')`),
        120000, 'the console after its splash');
      const outcome = [planted, await feed(scenario, s)].filter(Boolean).join(', ');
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
