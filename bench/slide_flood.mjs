// Prints (never asserts) what a flood of large slides does to the projection: `project_slide` sent from the
// console as fast as the program answers (8 in flight), each slide's content of SIZE bytes and distinct, for
// COUNT slides or 60 s, whichever ends first. For each build and each flood, in one run:
//   the projection web process's resident memory before, its peak (VmHWM), and its resident memory 2 s and
//   20 s and 60 s after the small slide it showed before is shown again; the console web process's and main process's peaks;
//   how many slides were refused; the console's pings (`plugin:app|version`, every 100 ms) during the flood.
//   SLIDE_FLOOD_BUILDS="before=/other/build,after=build" SLIDE_FLOODS="1048576x3939,262144x400" \
//     bash scripts/with-display.sh --two-monitors node bench/slide_flood.mjs
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { buildDir, processTree, projectionPage, quietly, seedConsole, startSession, tempHome, waitFor } from '../tests/e2e/harness.mjs';

const builds = (process.env.SLIDE_FLOOD_BUILDS || `program=${buildDir}`).split(',').map((e) => {
  const [name, dir] = e.split('=');
  return { name, dir: path.resolve(dir) };
});
const floods = (process.env.SLIDE_FLOODS || '1048576x3939,262144x400').split(',').map((f) => {
  const [size, count] = f.split('x').map(Number);
  return { size, count };
});

const statusMiB = (pid, field) => {
  try {
    return Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  } catch (_) {
    return 0;
  }
};
const cmdline = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch (_) {
    return '';
  }
};
const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

async function flood(s, { size, count }) {
  // Run in the page on its own (a script must answer within 30 s), then waited for.
  await s.run(`
    window.__flood = null;
    const t = window.__TESSIVO__;
    const filler = 'Santo santo santo '.repeat(Math.ceil(arguments[0] / 18)).slice(0, arguments[0] - 12);
    const pings = [];
    let flooding = true;
    const pinger = (async () => {
      while (flooding) {
        const start = performance.now();
        await t.invoke('plugin:app|version');
        pings.push(performance.now() - start);
        await new Promise((r) => setTimeout(r, 100));
      }
    })();
    const started = performance.now();
    let sent = 0, refused = 0, refusal = '';
    const next = async () => {
      while (sent < arguments[1] && performance.now() - started < 60000) {
        const i = sent++;
        const content = String(i).padStart(12, '0') + filler;
        // "deliver": the same text handed to the projection page in an event it does not draw.
        await (arguments[2] === 'deliver'
          ? t.invoke('plugin:event|emit_to', { target: 'projection', event: 'prepare_slides', payload: { slides: content } })
          : t.invoke('project_slide', { monitor: 'DUMMY1', title: 'Flood', content, itemType: 'song' }))
          .catch((e) => { refused++; refusal = String(e); });
      }
    };
    (async () => {
      await Promise.all(Array.from({ length: 8 }, next));
      const seconds = (performance.now() - started) / 1000;
      flooding = false;
      await pinger;
      window.__flood = { sent, refused, refusal, seconds, pings };
    })();`, size, count, process.env.SLIDE_FLOOD_MODE || 'slides');
  await waitFor(() => s.run(`return window.__flood !== null`).catch(() => false), 180000, 'the flood to end');
  return s.run(`return window.__flood`);
}

for (const { size, count } of floods)
  for (const build of builds) {
    const home = tempHome();
    const s = await startSession(home, path.join(build.dir, 'tessivo-e2e'));
    try {
      await s.waitForOutput('Icon set successfully on main window', 120000);
      await seedConsole(s, `await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`);
      // The prepared window's page has drawn its blank; one small slide on the wall first.
      await s.waitForOutput('projection-ready recebido', 60000);
      await s.run(`await window.__TESSIVO__.invoke('project_slide', { monitor: 'DUMMY1', title: 'Base', content: 'Base', itemType: 'song' })`);
      await waitFor(() => quietly('xdotool', 'search', '--onlyvisible', '--name', 'Projeção') !== '', 15000, 'the projection window');
      await sleep(3000);
      const consoleWindow = quietly('xdotool', 'search', '--onlyvisible', '--name', '^Tessivo$').split('\n')[0];
      const main = Number(quietly('xdotool', 'getwindowpid', consoleWindow));
      // The projection's web process: the one that, stopped, keeps the projection page from answering (the
      // engine may keep a spare process, so the order they were started in does not say which page each serves).
      const web = processTree(main).filter((p) => cmdline(p).includes('WebKitWebProcess'));
      const pages = await projectionPage(s);
      await s.wd('POST', '/window', { handle: pages.projectionHandle });
      const stalls = [];
      for (const pid of web) {
        process.kill(pid, 'SIGSTOP');
        const answer = s.run('return 1');
        const answered = await Promise.race([answer.then(() => true), sleep(2000).then(() => false)]);
        process.kill(pid, 'SIGCONT');
        await answer;
        if (!answered) stalls.push(pid);
      }
      await s.wd('POST', '/window', { handle: pages.consoleHandle });
      const projectionPid = stalls.length === 1 ? stalls[0] : null;
      if (projectionPid === null) throw new Error(`not one web process serves the projection page: ${stalls}`);
      const before = new Map(web.map((p) => [p, statusMiB(p, 'VmRSS')]));
      const r = await flood(s, { size, count });
      // The small slide again: what the page holds past it is what the flood left.
      await s.run(`await window.__TESSIVO__.invoke('project_slide', { monitor: 'DUMMY1', title: 'Base', content: 'Base', itemType: 'song' })`);
      await sleep(2000);
      const soon = new Map(web.map((p) => [p, statusMiB(p, 'VmRSS')]));
      await sleep(18000);
      const later = statusMiB(projectionPid, 'VmRSS');
      await sleep(40000);
      const others = web.filter((p) => p !== projectionPid).map((p) => statusMiB(p, 'VmHWM').toFixed(0));
      console.log(
        `${(size / 1024).toFixed(0)} KiB x ${count} ${build.name}: sent ${r.sent} in ${r.seconds.toFixed(1)} s, refused ${r.refused}` +
          `${r.refusal ? ` ("${r.refusal.slice(0, 120)}")` : ''}; projection web process RSS ${before.get(projectionPid).toFixed(0)} MiB before, ` +
          `peak ${statusMiB(projectionPid, 'VmHWM').toFixed(0)}, ${soon.get(projectionPid).toFixed(0)} 2 s after, ` +
          `${later.toFixed(0)} 20 s after, ${statusMiB(projectionPid, 'VmRSS').toFixed(0)} 60 s after; other web processes' peaks ${others.join(', ')} MiB; ` +
          `main process peak ${statusMiB(main, 'VmHWM').toFixed(0)} MiB; console pings p50 ${quantile(r.pings, 0.5).toFixed(0)} ms, ` +
          `p95 ${quantile(r.pings, 0.95).toFixed(0)} ms, max ${Math.max(...r.pings).toFixed(0)} ms (${r.pings.length})`,
      );
    } finally {
      await s.close();
      home.remove();
    }
  }
