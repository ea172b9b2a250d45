// The console on a 1024 × 700 laptop screen and on full HD, operated with real input: the window with its
// title bar fits the screen, nothing at its bottom is cut, the live header keeps the title and draws
// nothing over anything, the update banner covers nothing that takes a click, and a double click on
// "Projetar (F5)" starts without stopping.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
// The connectivity probe's port is the test build's fixed loopback one (run in a private network).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  buildDir, clickElement, frameOf, grabScreen, listenProbe, pageHelpers, seedConsole, setPrimaryMode, startSession, waitFor, windowOrigin,
  windowsOf, writePng, x,
} from './harness.mjs';

const shots = process.env.TESSIVO_E2E_SCREENSHOTS === '1' ? path.join(buildDir, 'console-fit-shots') : null;
const TITLE = 'É Tão Lindo Estar na Casa do Senhor, Cantar e Louvar ao Rei';

// The screen as the operator sees it, kept when screenshots are asked for.
function shot(name, left, top, width, height) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  const screen = grabScreen(left, top, width, height);
  writePng(path.join(shots, `${name}.png`), width, height, (px, py) => screen.at(px, py));
}

// Evaluated in the console: the controls whose middle a click would not reach (something drawn over them).
const covered = `
  const out = [];
  for (const el of document.querySelectorAll('button, a[href], input, textarea, [role="slider"], [role="button"], [role="tab"]')) {
    const r = el.getBoundingClientRect();
    if (r.width < 2 || r.height < 2 || getComputedStyle(el).visibility === 'hidden') continue;
    const cx = r.left + r.width / 2, cy = r.top + r.height / 2;
    if (cx < 0 || cy < 0 || cx >= innerWidth || cy >= innerHeight) continue;
    let clip = false;
    for (let e = el.parentElement; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.overflowY === 'visible' && s.overflowX === 'visible') continue;
      const c = e.getBoundingClientRect();
      if (cy < c.top || cy > c.bottom || cx < c.left || cx > c.right) clip = true;
    }
    if (clip) continue;
    const hit = document.elementFromPoint(cx, cy);
    if (hit && !el.contains(hit) && !hit.contains(el)) out.push((el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30)) + ' under ' + (hit.closest('[data-testid]')?.dataset.testid || hit.tagName));
  }
  return out;`;

// Evaluated in the console: with the page laid out at width w, what is wrong with the live panel's header.
const headerAt = `
  const root = document.getElementById('root');
  root.style.width = arguments[0] + 'px';
  const box = (el) => el.getBoundingClientRect();
  const heading = document.querySelector('[data-testid="live-heading"]');
  const parts = [heading.querySelector('h2'), heading.querySelector('p'),
    ...[...document.querySelectorAll('button')].filter((b) => /^(Anterior|Próximo)$/.test(b.textContent.trim()))];
  const problems = [];
  if (box(parts[0]).width < 120) problems.push('title ' + Math.round(box(parts[0]).width) + ' px wide');
  if (parts.length !== 4) problems.push('no step buttons');
  for (let i = 0; i < parts.length; i++)
    for (let j = i + 1; j < parts.length; j++) {
      const a = box(parts[i]), b = box(parts[j]);
      if (Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0)
        problems.push(parts[i].textContent.trim().slice(0, 20) + ' over ' + parts[j].textContent.trim().slice(0, 20));
    }
  // The row above: the monitor's choice beside the freeze and stop buttons, each whole.
  const row = [...document.querySelectorAll('button')].filter((b) => b.getAttribute('aria-label') === 'Exibir em' || /^(Congelar \\(F10\\)|Parar \\(Esc\\))$/.test(b.textContent.trim()));
  if (row.length !== 3) problems.push('the row above has ' + row.length + ' of its 3 buttons');
  for (let i = 0; i < row.length; i++) {
    if (row[i].scrollWidth > row[i].clientWidth + 1 || box(row[i]).height > 48) problems.push(row[i].textContent.trim() + ' cut or on two lines');
    for (let j = i + 1; j < row.length; j++) if (box(row[i]).right > box(row[j]).left) problems.push(row[i].textContent.trim() + ' over ' + row[j].textContent.trim());
  }
  const section = heading.closest('section');
  if (section.scrollWidth > section.clientWidth + 1) problems.push('header wider than its column');
  return problems;`;

// Evaluated in the console: the editor's controls that are not whole on the screen without scrolling (off
// the window or cut by a box around them), and those a toast is drawn over. Rows of the song list scroll by
// design and are left out.
const editorUnreachable = `
  const out = [];
  const toast = document.querySelector('.toast-enter');
  const t = toast && toast.getBoundingClientRect();
  const form = document.querySelector('[data-testid="song-form"]');
  const panel = form.closest('[data-testid="main-panel"]');
  for (const el of panel.querySelectorAll('button, input, textarea, [role="button"]')) {
    if (el.closest('[data-testid="editor-list"]') || (toast && toast.contains(el))) continue;
    const r = el.getBoundingClientRect();
    const name = el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30) || el.tagName;
    let cut = r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight;
    for (let e = el.parentElement; e; e = e.parentElement) {
      const st = getComputedStyle(e);
      if (st.overflowY === 'visible' && st.overflowX === 'visible') continue;
      const c = e.getBoundingClientRect();
      if (r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5 || r.left < c.left - 0.5 || r.right > c.right + 0.5) cut = true;
    }
    if (cut) out.push(name + ' cut');
    if (t && el.tagName !== 'TEXTAREA' && Math.min(r.right, t.right) > Math.max(r.left, t.left) && Math.min(r.bottom, t.bottom) > Math.max(r.top, t.top))
      out.push(name + ' under the toast');
  }
  for (const b of document.querySelectorAll('[data-testid="update-banner"] button, [data-testid="update-banner"] a'))
    if (t) { const r = b.getBoundingClientRect(); if (Math.min(r.right, t.right) > Math.max(r.left, t.left) && Math.min(r.bottom, t.bottom) > Math.max(r.top, t.top)) out.push((b.getAttribute('aria-label') || b.textContent.trim()) + ' (banner) under the toast'); }
  return out;`;

describe('the console on a 1024 × 700 screen and on full HD', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let probe;
  let listening = false;
  let restore = null;
  before(async () => {
    // Online: the update check finds no server, so its banner comes by itself.
    probe = await listenProbe();
    listening = probe !== null;
  });
  after(() => {
    restore?.();
    if (listening) probe.close();
  });

  async function start(width, height) {
    const s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, `
      await t.invoke('add_song', { title: ${JSON.stringify(TITLE)}, collectionName: 'CIA', number: 12,
        content: 'Primeira estrofe\\nlinha\\n\\nSegunda estrofe\\nlinha\\n\\nTerceira estrofe\\nlinha' });
      await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`);
    try {
      return await placed(s, width, height);
    } catch (error) {
      await s.close();
      s.home.remove();
      throw error;
    }
  }

  async function placed(s, width, height) {
    await s.run(pageHelpers);
    const pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
    const id = await waitFor(() => windowsOf(pid, 'Tessivo')[0], 10000, 'the console window');
    const line = new RegExp(`\\[setup\\] Tela: ${width}x${height} \\(scale 1\\.00\\) → Janela: (\\d+)x(\\d+)`).exec(s.output);
    assert.ok(line, s.output);
    const [inner, outer] = [{ width: Number(line[1]), height: Number(line[2]) }, { width, height }];
    // The frame, title bar included, inside the screen and centred on it; the page as large as the fit.
    const frame = await waitFor(() => {
      const f = frameOf(id);
      const inside = f.left >= 0 && f.top >= 0 && f.left + f.width <= outer.width && f.top + f.height <= outer.height;
      const centred = Math.abs(f.left - (outer.width - f.width - f.left)) <= 1 && Math.abs(f.top - (outer.height - f.height - f.top)) <= 1;
      return inside && centred ? f : null;
    }, 10000, `the console's frame inside the ${width} × ${height} screen, centred: ${JSON.stringify(frameOf(id))}`);
    assert.ok(frame.height > inner.height, 'the frame has a title bar');
    await waitFor(() => s.run(`return innerWidth === ${inner.width} && innerHeight === ${inner.height}`), 10000, 'the page at the fitted size');
    x('xdotool', 'windowactivate', '--sync', id);
    return { s, id, inner };
  }

  // Whole on the screen: the bottom row of each column.
  const bottoms = `return ['input[placeholder="ID da lista"]', 'nav span.tabular-nums']
    .map((sel) => { const el = document.querySelector(sel); const r = el && el.getBoundingClientRect(); return [sel, r && r.bottom <= innerHeight && r.top >= 0]; });`;

  async function operate(width, height, s, id, narrowest = 1022) {
    const { top } = windowOrigin(id);
    // Pick the song with a real click.
    await clickElement(s, id, `[...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes('Lindo'))`);
    await s.run(`await __wait(() => document.body.textContent.includes('3 estrofes'))`);
    assert.deepEqual(await s.run(bottoms), [['input[placeholder="ID da lista"]', true], ['nav span.tabular-nums', true]]);
    assert.ok(top + (await s.run(`return document.querySelector('input[placeholder="ID da lista"]').getBoundingClientRect().bottom`)) <= height);

    x('xdotool', 'key', 'F5');
    await s.run(`await __wait(() => document.body.textContent.includes('AO VIVO'))`);
    // Every width from the console's on a 1024 screen (its frame's borders off) up: the title readable,
    // nothing over anything.
    const found = [];
    for (let w = narrowest; w <= 1920; w += 2) for (const p of await s.run(headerAt, w)) found.push(`${w}: ${p}`);
    await s.run(`document.getElementById('root').style.width = ''`);
    assert.deepEqual(found, []);

    const text = await waitFor(() => s.run(`const b = document.querySelector('[data-testid="update-banner"]'); return b && b.textContent;`),
      20000, 'the update banner');
    assert.match(text, /^Erro ao verificar atualizacao/);
    assert.deepEqual(await s.run(covered), []);
    shot(`console-${width}x${height}-live`, 0, 0, width, height);
    x('xdotool', 'key', 'Escape');
    await s.run(`await __wait(() => document.body.textContent.includes('Preview'))`);
    assert.deepEqual(await s.run(covered), []);

    // The Bible tab's live header, a passage live: the same at every width.
    await clickElement(s, id, `document.querySelector('[data-testid="nav-bible"]')`);
    const inView = (find) => `(() => { const el = ${find}; el?.scrollIntoView({ block: 'center' }); return el; })()`;
    await clickElement(s, id, inView(`[...document.querySelectorAll('[data-testid="bible-books"] button')].find((b) => b.textContent.startsWith('João'))`));
    await clickElement(s, id, `[...document.querySelectorAll('[data-testid="bible-chapters"] button')].find((b) => b.textContent === '3')`);
    await clickElement(s, id, `document.querySelector('[data-testid="bible-verses"] button[aria-label^="Versículo"]')`);
    await s.run(`await __wait(() => document.body.textContent.includes('versículos'))`);
    x('xdotool', 'key', 'F5');
    await s.run(`await __wait(() => document.body.textContent.includes('AO VIVO'))`);
    for (let w = narrowest; w <= 1920; w += 2) for (const p of await s.run(headerAt, w)) found.push(`Bible ${w}: ${p}`);
    await s.run(`document.getElementById('root').style.width = ''`);
    assert.deepEqual(found, []);
    assert.deepEqual(await s.run(covered), []);
    shot(`console-${width}x${height}-bible-live`, 0, 0, width, height);
    x('xdotool', 'key', 'Escape');
    await s.run(`await __wait(() => document.body.textContent.includes('Preview'))`);

    await clickElement(s, id, `document.querySelector('[data-testid="nav-songs"]')`);
  }

  // The editor with the banner shown: every control whole on the screen, in add mode and in edit mode, and
  // the toast of a save over none of them nor over the banner's. A save puts the song's title in capitals.
  async function editorWhole(width, height, s, id) {
    await clickElement(s, id, `document.querySelector('[data-testid="nav-editor"]')`);
    await s.run(`await __wait(() => document.querySelector('[data-testid="song-form"]') && document.querySelector('[data-testid^="editor-song-"]'))`);
    assert.deepEqual(await s.run(editorUnreachable), []);
    await clickElement(s, id, `document.querySelector('[data-testid^="editor-song-"]')`);
    await s.run(`await __wait(() => document.body.textContent.includes('Editando:'))`);
    assert.deepEqual(await s.run(editorUnreachable), []);
    await clickElement(s, id, `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Salvar Alterações')`);
    // Measured where it comes to rest.
    await s.run(`await __wait(() => { const t = document.querySelector('.toast-enter'); return t && t.getAnimations().every((a) => a.playState === 'finished'); })`);
    assert.deepEqual(await s.run(editorUnreachable), []);
    assert.deepEqual(await s.run(covered), []);
    shot(`console-${width}x${height}-editor-toast`, 0, 0, width, height);
    await clickElement(s, id, `document.querySelector('[aria-label="Fechar editor"]')`);
    await s.run(`await __wait(() => document.body.textContent.includes('Adicione um novo louvor'))`);
    assert.deepEqual(await s.run(editorUnreachable), []);
  }

  test('1024 × 700: the window with its frame fits, and the console is whole while live', async (t) => {
    if (!listening) return t.skip('port 47804 is taken');
    restore = setPrimaryMode(1024, 700);
    let s = null;
    try {
      const started = await start(1024, 700);
      s = started.s;
      const id = started.id;
      await operate(1024, 700, s, id);

      // A double click on "Projetar (F5)": the second press lands on "Parar (Esc)", and the projection stays.
      await s.run(`window.__clicks = []; window.addEventListener('click', (e) => window.__clicks.push(e.detail));`);
      const button = `[...document.querySelectorAll('button')].find((b) => /Projetar \\(F5\\)|Parar \\(Esc\\)/.test(b.textContent))`;
      const box = await s.run(`const r = ${button}.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };`);
      const { left, top } = windowOrigin(id);
      const at = (dx) => [String(Math.round(left + box.x + dx)), String(Math.round(top + box.y + box.h / 2))];
      x('xdotool', 'mousemove', ...at(box.w / 2), 'click', '--repeat', '2', '--delay', '120', '1');
      await waitFor(() => s.run(`return window.__clicks.length >= 2`), 10000, 'both clicks in the page');
      assert.deepEqual(await s.run(`return window.__clicks`), [1, 2]);
      assert.equal(await s.run(`return document.body.textContent.includes('AO VIVO')`), true);
      const slide = await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`);
      assert.equal(slide && slide.title, `12 - ${TITLE}`);
      // Esc stops at once.
      x('xdotool', 'key', 'Escape');
      await s.run(`await __wait(() => document.body.textContent.includes('Preview'))`);
      // A start, then a press elsewhere on the stop button (a new click, not the double's second): it stops.
      await s.run(`window.__clicks = []`);
      x('xdotool', 'mousemove', ...at(12), 'click', '1');
      await s.run(`await __wait(() => document.body.textContent.includes('AO VIVO'))`);
      x('xdotool', 'mousemove', ...at(box.w - 12), 'click', '1');
      await s.run(`await __wait(() => document.body.textContent.includes('Preview'))`);
      assert.deepEqual(await s.run(`return window.__clicks`), [1, 1]);
      await editorWhole(1024, 700, s, id);
    } finally {
      await s?.close();
      s?.home.remove();
      restore();
      restore = null;
    }
  });

  test('1920 × 1080: the window with its frame centred, the banner over nothing', async (t) => {
    if (!listening) return t.skip('port 47804 is taken');
    const { s, id, inner } = await start(1920, 1080);
    try {
      assert.deepEqual(inner, { width: 1200, height: 800 });
      await operate(1920, 1080, s, id);
      await editorWhole(1920, 1080, s, id);
    } finally {
      await s.close();
      s.home.remove();
    }
  });
});
