// Prints (never asserts) where the console's time goes for each → / ← while a song is live: stamped in the
// page from the keydown to the end of the live panel's handler (its render and the preview's fit run inside
// it), to the first animation frame and to the second (the first frame's style, layout and paint lie between
// them). Conditions add a style sheet to the console between batches of keys, in turns, so a part of the page
// can be left out for a try without a build ("nothing" is the page as it is):
//   PHASES_CONDITIONS='[{"name":"no shadows","css":"[data-testid=preview-stage] * { text-shadow: none !important }"}]'
//   PHASES_SHAPE=stanzas|normal (the big song of bench/big_song_bench.mjs, or 12 stanzas), PHASES_ROUNDS, PHASES_KEYS
//   bash scripts/with-display.sh --two-monitors node bench/live_key_phases.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { buildDir, startSession, tempHome, waitFor } from '../tests/e2e/harness.mjs';
import { seedAndFind } from './bench_song.mjs';

const LIMIT = JSON.parse(fs.readFileSync(new URL('../config/song_limits.json', import.meta.url), 'utf8')).max_song_text_bytes;
const KEYS = { ArrowLeft: '\uE012', ArrowRight: '\uE014', F5: '\uE035', Escape: '\uE00C' };
const shape = process.env.PHASES_SHAPE || 'stanzas';
const rounds = Number(process.env.PHASES_ROUNDS || 3);
const perBatch = Number(process.env.PHASES_KEYS || 6);
const conditions = [{ name: 'nothing', css: '' }, ...JSON.parse(process.env.PHASES_CONDITIONS || '[]')];

function lyrics() {
  const line = (i) => `Cantarei ao Senhor enquanto eu viver, louvarei o seu nome com alegria no coração ${String(i).padStart(5, '0')}`;
  const lines = [];
  for (let i = 0, bytes = 0; bytes < LIMIT - 1024; i++) {
    lines.push(line(i));
    bytes += Buffer.byteLength(line(i)) + 1;
  }
  const some = shape === 'normal' ? lines.slice(0, 48) : lines;
  return some.map((l, i) => (i > 0 && i % 4 === 0 ? '\n' : '') + l).join('\n');
}

const at = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
};

const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`machine load average at the start: ${load} on ${os.cpus().length} cores; song shape ${shape}`);
const home = tempHome();
const s = await startSession(home, path.join(process.env.PHASES_BUILD || buildDir, 'tessivo-e2e'));
try {
  await seedAndFind(s, 'Louvor Enorme', lyrics());
  await s.run(`
    window.__keys = [];
    window.__current = null;
    window.addEventListener('keydown', (e) => { window.__current = { t0: performance.now() }; window.__keys.push(window.__current); }, true);
    // Added after the live panel's own listener, so it runs after it.
    window.addEventListener('keydown', () => {
      const k = window.__current;
      k.handler = performance.now() - k.t0;
      requestAnimationFrame(() => { k.frame1 = performance.now() - k.t0;
        requestAnimationFrame(() => { k.frame2 = performance.now() - k.t0; window.__current = null; }); });
    });`);
  const key = (name) => s.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEYS[name] }, { type: 'keyUp', value: KEYS[name] }] }] });
  const row = await s.wd('POST', '/element', { using: 'css selector', value: '[role="button"][data-testid^="song-"]' });
  await s.wd('POST', `/element/${Object.values(row)[0]}/click`, {});
  const total = await waitFor(() => s.run(`const m = /(\\d+) estrofes/.exec(document.body.textContent); return m && Number(m[1]) > 0 && Number(m[1])`), 180000, 'the song');
  await sleep(1000);
  // An F5 now and then starts nothing (the key reaches the page; seen with the program as merged): again.
  for (let tries = 1; ; tries++) {
    await key('F5');
    try {
      await waitFor(() => s.run(`return document.body.textContent.includes('AO VIVO')`), 8000, 'the projection running');
      break;
    } catch (error) {
      if (tries === 5) throw error;
      console.log('F5 started nothing; again');
    }
  }
  await sleep(1500);
  const results = new Map(conditions.map((c) => [c.name, []]));
  let position = 0;
  let step = 1;
  for (let round = 0; round < rounds; round++)
    for (const c of conditions) {
      await s.run(`let sheet = document.getElementById('phases-condition');
        if (!sheet) { sheet = document.createElement('style'); sheet.id = 'phases-condition'; document.head.appendChild(sheet); }
        sheet.textContent = arguments[0]; window.__keys = [];`, c.css || '');
      await sleep(500);
      for (let i = 0; i < perBatch; i++) {
        if (position + step < 0 || position + step >= total) step = -step;
        position += step;
        await key(step > 0 ? 'ArrowRight' : 'ArrowLeft');
        await waitFor(() => s.run(`return window.__current === null`), 60000, 'the second frame');
        await sleep(250);
      }
      results.get(c.name).push(...(await s.run(`return window.__keys`)));
    }
  await key('Escape');
  console.log(`${total} stanzas; ms from the keydown, median / p95`);
  for (const [name, keys] of results) {
    const col = (f) => `${at(keys.map(f), 0.5).toFixed(0)} / ${at(keys.map(f), 0.95).toFixed(0)}`;
    console.log(`${name} (n=${keys.length}): handler ${col((k) => k.handler)}, first frame ${col((k) => k.frame1)}, ` +
      `second frame ${col((k) => k.frame2)}; between the frames ${col((k) => k.frame2 - k.frame1)}`);
  }
} finally {
  await s.close();
  home.remove();
}
