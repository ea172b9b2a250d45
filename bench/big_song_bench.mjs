// Prints (never asserts) how quickly the console answers keys while a song at the size limit is picked and
// goes live: the real program, keys sent from outside (the neutral ones as real keys on a clock, the others
// through WebKitWebDriver), each timed from the moment it was sent to the console's second animation frame
// after its keydown (the frame that can show the answer).
// Two shapes of song, each just under 256 KB of lyrics: many four-line stanzas, and one stanza of every line;
// and, to hold them against, a song of the common size (12 four-line stanzas).
//   bash scripts/with-display.sh --two-monitors node bench/big_song_bench.mjs (the projection needs a second monitor)
// BIG_SONG_BUILDS="before=/other/checkout/build,after=build" measures several builds in turn, round by round;
// BIG_SONG_SHAPES="one stanza,stanzas" picks the songs; BIG_SONG_MODES="default,subtitle" the projection modes
// (subtitle: two lines a slide, all of a song's slides at one common size); BIG_SONG_RAW=1 prints every sample (a stall shows as a
// run of keys each waiting about 100 ms less than the one before).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { buildDir, startSession, tempHome, waitFor, x } from '../tests/e2e/harness.mjs';
import { seedAndFind } from './bench_song.mjs';

const ROUNDS = Number(process.env.BIG_SONG_ROUNDS || 3);
const PROBES = 20; // neutral keys after each step, one every GAP_MS
const ARROWS = 10;
const GAP_MS = 100;
const LIMIT = JSON.parse(fs.readFileSync(new URL('../config/song_limits.json', import.meta.url), 'utf8')).max_song_text_bytes;
const KEYS = { Shift: '\uE008', ArrowRight: '\uE014', F5: '\uE035', Escape: '\uE00C' };

function lyrics(shape) {
  const line = (i) => `Cantarei ao Senhor enquanto eu viver, louvarei o seu nome com alegria no coração ${String(i).padStart(5, '0')}`;
  const lines = [];
  // A little under the limit, with room for the title.
  for (let i = 0, bytes = 0; bytes < LIMIT - 1024; i++) {
    lines.push(line(i));
    bytes += Buffer.byteLength(line(i)) + 1;
  }
  if (shape === 'one stanza') return lines.join('\n');
  const stanzas = (some) => some.map((l, i) => (i > 0 && i % 4 === 0 ? '\n' : '') + l).join('\n');
  if (shape === 'normal') return stanzas(lines.slice(0, 48));
  return stanzas(lines);
}

function stats(values) {
  if (values.length === 0) return 'no samples';
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  return `median ${at(0.5).toFixed(0)} ms, p95 ${at(0.95).toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms (n=${sorted.length})`;
}

async function session(build, shape, mode) {
  const text = lyrics(shape);
  // In subtitle mode the live panel counts the slides of two lines each.
  const stanzas = mode === 'subtitle' ? Math.ceil(text.split('\n').filter((l) => l !== '').length / 2) : text.split('\n\n').length;
  const home = tempHome();
  const s = await startSession(home, path.join(build.dir, 'tessivo-e2e'));
  const samples = { pick: [], 'keys after the pick': [], F5: [], 'keys after F5': [], '→ while live': [] };
  try {
    await seedAndFind(s, 'Louvor Enorme', text, `await t.invoke('save_setting', { key: 'projectionMode', value: arguments[2] });`, [mode]);
    await s.run(`
      window.__answers = [];
      const stamp = (e) => requestAnimationFrame(() => requestAnimationFrame(() =>
        window.__answers.push({ type: e.type, key: e.key, t: performance.timeOrigin + performance.now() })));
      window.addEventListener('keydown', stamp, true);
      window.addEventListener('click', stamp, true);`);
    const actions = (list) => s.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: list }] });
    const answers = () => s.run('return window.__answers.length');
    // Sends one input and records when it left, then waits for its answer (at most 3 min).
    async function timed(kind, send) {
      const before = await answers();
      const sent = Date.now();
      await send();
      await waitFor(async () => (await answers()) > before, 180000, `the answer to ${kind}`);
      const [answer] = await s.run(`return window.__answers.slice(arguments[0], arguments[0] + 1)`, before);
      samples[kind].push(answer.t - sent);
      await sleep(GAP_MS);
    }
    const key = (name) => () => actions([{ type: 'keyDown', value: KEYS[name] }, { type: 'keyUp', value: KEYS[name] }]);
    // The neutral keys go on a clock, as real keys (XTest) to the focused console, and the answers are read once
    // they are all sent: a key sent through the driver waits for the bench's own look at the page before it, so a
    // stall that began during that look was never timed.
    const probe = async (kind) => {
      const before = await answers();
      const sent = [];
      for (let i = 0; i < PROBES; i++) {
        sent.push(Date.now());
        x('xdotool', 'key', 'shift');
        await sleep(Math.max(0, sent[i] + GAP_MS - Date.now()));
      }
      await waitFor(async () => (await answers()) >= before + PROBES, 180000, `the answers to ${kind}`);
      const got = await s.run(`return window.__answers.slice(arguments[0], arguments[0] + arguments[1])`, before, PROBES);
      got.forEach((answer, i) => samples[kind].push(answer.t - sent[i]));
    };

    const row = await s.wd('POST', '/element', { using: 'css selector', value: '[role="button"][data-testid^="song-"]' });
    const shown = (text) => s.run(`return document.body.textContent.includes(arguments[0])`, text);
    await timed('pick', () => s.wd('POST', `/element/${Object.values(row)[0]}/click`, {}));
    await probe('keys after the pick');
    await waitFor(() => shown(`${stanzas} estrofes`), 180000, 'the song in the live panel');
    await timed('F5', key('F5'));
    await probe('keys after F5');
    await waitFor(() => shown('AO VIVO'), 180000, 'the projection running');
    for (let i = 0; i < ARROWS; i++) await timed('→ while live', key('ArrowRight'));
    if (stanzas > ARROWS) await waitFor(() => shown(`Estrofe ${ARROWS + 1} de ${stanzas}`), 180000, 'the live slide stepped');
    await key('Escape')();
    return samples;
  } finally {
    await s.close();
    home.remove();
  }
}

const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`machine load average at the start: ${load} on ${os.cpus().length} cores; song text limit ${LIMIT} bytes`);
const builds = (process.env.BIG_SONG_BUILDS || `this=${buildDir}`).split(',').map((entry) => {
  const [name, dir] = entry.includes('=') ? entry.split('=') : [entry, entry];
  return { name, dir: path.resolve(dir) };
});
const shapes = (process.env.BIG_SONG_SHAPES || 'stanzas,one stanza,normal').split(',');
const modes = (process.env.BIG_SONG_MODES || 'default').split(',');
const collected = new Map();
for (let round = 0; round < ROUNDS; round++)
  for (const mode of modes)
    for (const shape of shapes)
      for (const build of builds) {
        const got = await session(build, shape, mode);
        const into = collected.get(`${build.name}|${shape}|${mode}`) ?? {};
        for (const [kind, values] of Object.entries(got)) (into[kind] ??= []).push(...values);
        collected.set(`${build.name}|${shape}|${mode}`, into);
      }
console.log(`machine load average at the end: ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
for (const mode of modes)
  for (const shape of shapes)
    for (const build of builds) {
      console.log(`\n== ${build.name} (${build.dir}), ${shape}, ${mode} mode: ${ROUNDS} rounds`);
      for (const [kind, values] of Object.entries(collected.get(`${build.name}|${shape}|${mode}`))) console.log(`${kind}: ${stats(values)}${process.env.BIG_SONG_RAW ? ` [${values.map((v) => v.toFixed(0)).join(' ')}]` : ''}`);
    }
