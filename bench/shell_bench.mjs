// Prints (never asserts) the shell's figures: the command round trip page → native → page, timed natively
// from the arrival of one request to the arrival of the next; the time from exec to the main page's first
// paint; and the memory of all the program's processes with both windows open.
//   bash scripts/with-display.sh node bench/shell_bench.mjs
import fs from 'node:fs';
import { processTree, startSession } from '../tests/e2e/harness.mjs';

function stats(us) {
  const sorted = [...us].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return `median ${(at(0.5) / 1000).toFixed(3)} ms, p99 ${(at(0.99) / 1000).toFixed(3)} ms over ${sorted.length} calls`;
}

async function roundTrips(s, command, args) {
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
  for (let i = 2; i < arrivals.length; i++) gaps.push(arrivals[i] - arrivals[i - 1]);
  return gaps.slice(-1000);
}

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
  return { pss, rss, names };
}

const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`machine load average while measuring: ${load} on ${(await import('node:os')).cpus().length} cores`);
const s = await startSession();
try {
  await s.waitForOutput('Icon set successfully on main window', 20000);
  await new Promise((r) => setTimeout(r, 1500));
  const proc = await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`);
  const paint = await s.run(`
    for (let i = 0; i < 30 && performance.getEntriesByType('paint').length === 0; i++)
      await new Promise((r) => setTimeout(r, 100));
    const entries = performance.getEntriesByType('paint');
    const first = entries.find((e) => e.name === 'first-contentful-paint') || entries[0];
    return first ? { name: first.name, at: performance.timeOrigin + first.startTime, origin: performance.timeOrigin,
                     dom: performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd } : null;`);
  console.log(`round trip, plugin command (plugin:app|version): ${stats(await roundTrips(s, 'plugin:app|version', {}))}`);
  console.log(`round trip, own command via the command thread (get_auto_sync_enabled): ${stats(await roundTrips(s, 'get_auto_sync_enabled', {}))}`);
  if (paint)
    console.log(`exec → first paint of the main page (${paint.name}): ${(paint.at - proc.startEpochMs).toFixed(0)} ms ` +
      `(navigation starts at ${(paint.origin - proc.startEpochMs).toFixed(0)} ms, DOM ready at ${(paint.dom - proc.startEpochMs).toFixed(0)} ms)`);
  else console.log('exec → first paint: the web engine reported no paint entry');

  await s.run(`
    const t = window.__TESSIVO__;
    if (!(await t.invoke('plugin:window|get_all_windows')).includes('projection'))
      await t.invoke('plugin:webview|create_webview_window', { options: { label: 'projection', url: 'index.html#/projection',
        title: 'Tessivo — Projeção', decorations: false, x: 0, y: 0, width: 1920, height: 1080 } });
    else await t.invoke('plugin:window|show', { label: 'projection' });`);
  await new Promise((r) => setTimeout(r, 3000));
  const m = memory(proc.pid);
  console.log(`memory with both windows open: PSS ${(m.pss / 1024).toFixed(1)} MiB, RSS ${(m.rss / 1024).toFixed(1)} MiB over ${m.names.length} processes (${m.names.join(', ')})`);
} finally {
  await s.close();
  s.home.remove();
}
