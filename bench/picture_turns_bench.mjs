// Prints (never asserts) what pictures that keep the decoder busy do to the console and the wall, builds
// taking turns in one run:
//   wall: two JPEGs of a megabyte whose last scan comes 3,000 times (10000 × 10000) and two of 120 megapixels
//     and 20 scans (the most that size may hold) stored in the gallery, a photo imported; the gallery opened, the photo chosen, "Projetar": the time until the photo is on the
//     wall, and the processor time the main process spent in the 20 s after the gallery opened.
//   gallery: 6,000 pictures in the gallery (names of one 1200 × 900 photo); 15 s from the click on the tab:
//     the console's longest frame gap, the p95 of a command's round trip (get_current_slide every 100 ms),
//     the most threads of the main process.
//   Each part: peak (VmHWM) and resident set (VmRSS) of the main process, resident set and PSS of each web
//   process, at its end.
//   unshare -n bash -c 'ip link set lo up; bash scripts/with-display.sh --two-monitors node bench/picture_turns_bench.mjs'
// PICTURE_BENCH_BUILDS="before=/other/build,after=build", PICTURE_BENCH_PARTS (wall,gallery).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { buildDir, grabScreen, tempHome, waitFor, writePng } from '../tests/e2e/harness.mjs';
import { RECORD, buildsFrom, cpuTicks, load, longestGap, pssKiB, sayMachine, started, status, webProcesses } from './bench_common.mjs';

const PARTS = (process.env.PICTURE_BENCH_PARTS || 'wall,gallery').split(',');
const builds = buildsFrom(process.env.PICTURE_BENCH_BUILDS, buildDir);
// The pictures are made by this checkout's maker, whichever build runs them.
const maker = path.join(buildDir, 'bench_make_picture');
sayMachine(builds);
const cpuSeconds = (p) => cpuTicks([p]) / 100;

const results = {};
const add = (build, what, value) => ((results[build] ??= {})[what] = value);
function memory(build, part, pid) {
  add(build, `${part}: main process peak / resident (MiB)`, `${(status(pid, 'VmHWM') / 1024).toFixed(0)} / ${(status(pid, 'VmRSS') / 1024).toFixed(0)}`);
  webProcesses(pid).forEach((p, i) =>
    add(build, `${part}: web process ${i + 1} resident / PSS (MiB)`, `${(status(p, 'VmRSS') / 1024).toFixed(0)} / ${(pssKiB(p) / 1024).toFixed(0)}`));
}

async function wall(build, pictures) {
  const home = tempHome();
  const images = path.join(home.dataDir, 'images');
  fs.mkdirSync(images, { recursive: true });
  for (const name of ['0-hostil-a.jpg', '0-hostil-b.jpg']) fs.copyFileSync(pictures.hostile, path.join(images, name));
  // Two at the bound of their scans: accepted, each some seconds of a decoder.
  for (const name of ['1-pesada-a.jpg', '1-pesada-b.jpg']) fs.copyFileSync(pictures.heavy, path.join(images, name));
  const { s, pid } = await started(build, home);
  try {
    await s.waitForOutput("[projection] project_slide chamado — monitor='DUMMY1', item_type='empty', content_len=0", 20000);
    const imported = await s.run(`return window.__TESSIVO__.invoke('import_images', { paths: [arguments[0]] })`, pictures.photo);
    const photo = imported.images.find((i) => i.size === fs.statSync(pictures.photo).size).filename;
    const cpu0 = cpuSeconds(pid);
    const opened = Date.now();
    await s.run(`document.querySelector('[data-testid="nav-gallery"]').click(); return null`);
    await waitFor(() => s.run(`return !!document.querySelector('[data-testid="gallery-thumbnail-${photo}"]')`), 20000, 'the photo listed');
    await s.run(`document.querySelector('[data-testid="gallery-thumbnail-${photo}"]').click(); return null`);
    await waitFor(() => s.run(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Projetar')`), 5000, 'Projetar');
    const t0 = Date.now();
    await s.run(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Projetar').click(); return null`);
    let shown = null;
    let cpu20 = null;
    const sample = () => {
      if (cpu20 === null && Date.now() >= opened + 20000) cpu20 = cpuSeconds(pid) - cpu0;
    };
    for (const end = t0 + 60000; !shown && Date.now() < end; sample()) {
      const centre = grabScreen(1920, 0, 1920, 1080).at(960, 540);
      if (centre.every((c, i) => Math.abs(c - [40, 90, 220][i]) <= 6)) shown = Date.now() - t0;
      else await new Promise((r) => setTimeout(r, 20));
    }
    add(build.name, 'wall: Projetar → photo on the wall (ms)', shown === null ? '> 60000' : String(shown));
    await new Promise((r) => setTimeout(r, Math.max(0, opened + 20000 - Date.now()))); // a fixed window, not a wait for the program
    sample();
    add(build.name, 'wall: main process CPU in the 20 s after the gallery opened (s)', cpu20.toFixed(1));
    add(build.name, 'wall: main process threads', String(status(pid, 'Threads')));
    memory(build.name, 'wall', pid);
  } finally {
    await s.close();
    home.remove();
  }
}

async function gallery(build, pictures) {
  const home = tempHome();
  const images = path.join(home.dataDir, 'images');
  fs.mkdirSync(images, { recursive: true });
  for (let i = 0; i < 6000; i++) fs.linkSync(pictures.small, path.join(images, `foto-${String(i).padStart(4, '0')}.jpg`));
  const { s, pid } = await started(build, home);
  try {
    await s.run(RECORD);
    await s.run(`window.__trips = []; window.__pinging = setInterval(() => { const t = performance.now();
      window.__TESSIVO__.invoke('get_current_slide').then(() => window.__trips.push(performance.now() - t)); }, 100); return null`);
    let threads = 0;
    const begun = Date.now();
    await s.run(`document.querySelector('[data-testid="nav-gallery"]').click(); return null`);
    while (Date.now() < begun + 15000) {
      threads = Math.max(threads, status(pid, 'Threads'));
      await new Promise((r) => setTimeout(r, 100));
    }
    add(build.name, 'gallery: longest frame gap (ms)', (await longestGap(s)).toFixed(0));
    const trips = await s.run(`clearInterval(window.__pinging); return window.__trips`);
    trips.sort((a, b) => a - b);
    add(build.name, 'gallery: get_current_slide p95 (ms)', trips.length ? trips[Math.floor(trips.length * 0.95)].toFixed(0) : '–');
    add(build.name, 'gallery: main process threads, most', String(threads));
    add(build.name, 'gallery: thumbnails drawn after 15 s', String(await s.run(
      `return [...document.querySelectorAll('[data-testid^="gallery-thumbnail-"] img')].filter((i) => i.complete && i.naturalWidth > 0).length`)));
    memory(build.name, 'gallery', pid);
  } finally {
    await s.close();
    home.remove();
  }
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessivo-bench-turns-'));
const pictures = {
  hostile: path.join(dir, 'hostil.jpg'),
  heavy: path.join(dir, 'pesada.jpg'),
  photo: path.join(dir, 'foto.png'),
  small: path.join(dir, 'pequena.jpg'),
};
execFileSync(maker, ['10000', '10000', '80', pictures.hostile, '3000']);
execFileSync(maker, ['12000', '10000', '80', pictures.heavy, '10']);
execFileSync(maker, ['1200', '900', '85', pictures.small]);
writePng(pictures.photo, 2400, 1500, () => [40, 90, 220]);

for (const build of builds) {
  if (PARTS.includes('wall')) await wall(build, pictures);
  if (PARTS.includes('gallery')) await gallery(build, pictures);
  console.log(`${build.name} done; load ${load()}`);
}
const measures = [...new Set(Object.values(results).flatMap((r) => Object.keys(r)))];
console.log(`\n| measure | ${builds.map((b) => b.name).join(' | ')} |\n|---|${builds.map(() => '---|').join('')}`);
for (const m of measures) console.log(`| ${m} | ${builds.map((b) => results[b.name]?.[m] ?? '–').join(' | ')} |`);
console.log(`load average at the end ${load()}`);
fs.rmSync(dir, { recursive: true, force: true });
