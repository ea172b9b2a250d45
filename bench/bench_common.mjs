// What the console benches share: the builds taking turns, the console's frame gaps, and what /proc says of
// the program's processes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { processTree, startSession, waitFor } from '../tests/e2e/harness.mjs';

// "before=/a/build,after=build" → [{ name, dir }], this checkout's build when the variable is unset.
export function buildsFrom(value, fallbackDir) {
  return (value || `this=${fallbackDir}`).split(',').map((entry) => {
    const [name, dir] = entry.split('=');
    return { name, dir: path.resolve(dir) };
  });
}

export const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
export const sayMachine = (builds) =>
  console.log(`load average ${load()} on ${os.cpus().length} cores; builds ${builds.map((b) => `${b.name}=${b.dir}`).join(', ')}`);

// Every animation frame's gap from the one before, kept in the page.
export const RECORD = `window.__gaps = []; let last = performance.now();
  const step = (t) => { window.__gaps.push(t - last); last = t; window.__frame = requestAnimationFrame(step); };
  window.__frame = requestAnimationFrame(step); return null;`;
export const longestGap = (s) => s.run(`cancelAnimationFrame(window.__frame); return Math.max(0, ...window.__gaps)`);

// A number of /proc/PID/status ("VmHWM", "Threads", ...), NaN once the process is gone.
export const status = (p, key) => {
  try {
    return Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'))[1]);
  } catch (_) {
    return NaN;
  }
};
export const pssKiB = (p) => {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]);
  } catch (_) {
    return NaN;
  }
};
// User and system time of the processes, in clock ticks (100 a second).
export const cpuTicks = (pids) =>
  pids.reduce((sum, p) => {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return sum + Number(f[11]) + Number(f[12]);
    } catch (_) {
      return sum;
    }
  }, 0);
export const webProcesses = (pid) =>
  processTree(pid)
    .filter((p) => {
      try {
        return fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('WebKitWebProcess');
      } catch (_) {
        return false;
      }
    })
    .sort((a, b) => a - b);

// The build's test program with its console ready, and the main process's id.
export async function started(build, home) {
  const s = await startSession(home, path.join(build.dir, 'tessivo-e2e'));
  await waitFor(() => s.run(`return !!document.querySelector('[data-testid="song-counter"]') && !document.querySelector('.splash-screen')`)
    .catch(() => false), 60000, 'the console');
  const pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
  return { s, pid };
}
