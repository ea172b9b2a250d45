// Every screen of the console laid out in the real engine at the smallest console size, a common
// laptop size and full HD: nothing wider than the window, no scroll bar sideways, and no two
// visible texts or controls drawn over each other. TESSIVO_E2E_SCREENSHOTS=1 also writes each
// screen to build/layout-shots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { buildDir, pageHelpers, seedConsole, startSession, waitFor, x } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const picture = path.resolve(here, '../../web/public/backgrounds/bg-song.png');
const shots = process.env.TESSIVO_E2E_SCREENSHOTS === '1' ? path.join(buildDir, 'layout-shots') : null;

// Evaluated in the console: what is wrong with the layout shown now, as readable lines.
const inspect = `
  const visible = (el) => {
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || style.display === 'none') return null;
    for (let e = el; e; e = e.parentElement) if (Number(getComputedStyle(e).opacity) === 0) return null;
    let r = el.getBoundingClientRect();
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    // What the scroll containers and clipping boxes around it let through.
    for (let e = el.parentElement; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = e.getBoundingClientRect();
      box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top), right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
    }
    box = { left: Math.max(box.left, 0), top: Math.max(box.top, 0), right: Math.min(box.right, innerWidth), bottom: Math.min(box.bottom, innerHeight) };
    return box.right - box.left > 1 && box.bottom - box.top > 1 ? box : null;
  };
  const name = (el) => el.tagName.toLowerCase() + (el.getAttribute('aria-label') ? '[' + el.getAttribute('aria-label') + ']' : '') +
    ' "' + (el.textContent || el.value || el.placeholder || '').trim().slice(0, 30) + '"';
  const problems = [];
  if (document.documentElement.scrollWidth > innerWidth) problems.push('page wider than the window: ' + document.documentElement.scrollWidth);
  for (const el of document.querySelectorAll('body *')) {
    const s = getComputedStyle(el);
    if ((s.overflowX === 'auto' || s.overflowX === 'scroll') && el.scrollWidth > el.clientWidth + 1 && visible(el))
      problems.push('sideways scroll bar on ' + name(el) + ': ' + el.scrollWidth + ' > ' + el.clientWidth);
  }
  // Texts and controls: elements with text of their own, and the controls themselves.
  const items = [...document.querySelectorAll('body *')].filter((el) =>
    el.matches('button, input, select, textarea, [role="tab"], [role="slider"], h1, h2, h3, h4') ||
    [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== ''))
    .map((el) => ({ el, box: visible(el) })).filter((i) => i.box);
  for (let i = 0; i < items.length; i++) {
    for (let j = i + 1; j < items.length; j++) {
      const a = items[i], b = items[j];
      if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
      const w = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
      const h = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
      if (w > 2 && h > 2) problems.push(name(a.el) + ' overlaps ' + name(b.el));
    }
  }
  return problems;`;

const SIZES = [
  [1024, 700],
  [1366, 768],
  [1920, 1080],
];

describe('layout of every screen', () => {
  let s;
  let win;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, `
      await t.invoke('add_song', { title: 'Castelo Forte é o Nosso Deus, Espada e Bom Escudo', collectionName: 'CIA', number: 581,
        content: 'Castelo forte é nosso Deus\\nEspada e bom escudo\\n\\nCom seu poder defende os seus\\nEm todo o transe agudo\\n\\nTerceira\\n\\nQuarta' });
      await t.invoke('import_images', { paths: [${JSON.stringify(picture)}] });`);
    win = x('xdotool', 'search', '--onlyvisible', '--name', '^Tessivo$').split('\n')[0];
    if (shots) fs.mkdirSync(shots, { recursive: true });
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  // Each screen: how to reach it from the console, in the page.
  const settle = `await new Promise((r) => setTimeout(r, 400));`;
  const byText = (text) =>
    `[...document.querySelectorAll('button, [role="button"], [role="tab"]')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
  const SCREENS = [
    ['songs, a song chosen', `__nav('songs'); ${settle} (await __wait(() => document.querySelector('[role="button"][data-testid^="song-"]'))).click();
      await __wait(() => document.body.textContent.includes('4 estrofes'));`],
    ['Bible, the books', `__nav('bible'); ${settle} document.querySelector('button[aria-label="Voltar para livros"]')?.click();
      await __wait(() => document.querySelector('[data-testid="bible-books"]'));`],
    ['Bible, a chapter', `[...document.querySelectorAll('[data-testid="bible-books"] button')].find((b) => b.textContent.startsWith('João')).click();
      (await __wait(() => [...document.querySelectorAll('[data-testid="bible-chapters"] button')].find((b) => b.textContent === '3'))).click();
      await __wait(() => document.querySelector('[data-testid="bible-verses"]'));`],
    ['gallery, a picture chosen', `__nav('gallery'); (await __wait(() => document.querySelector('[data-testid^="gallery-thumbnail-"]'))).click();`],
    ['clock', `__nav('clock');`],
    ['timer', `(await __wait(() => ${byText('Timer')})).click();`],
    ['editor', `__nav('editor');`],
    ...['TÍTULO', 'LOUVOR', 'BÍBLIA', 'RELÓGIO'].map((tab) => [`settings, ${tab}`, `__nav('settings'); (await __wait(() => ${byText(tab)})).click();`]),
    ['settings, system', `(await __wait(() => document.querySelector('button[aria-label="Sistema"]'))).click();`],
  ];

  for (const [width, height] of SIZES) {
    test(`${width}×${height}`, async () => {
      x('xdotool', 'windowsize', win, String(width), String(height));
      await waitFor(() => s.run(`return innerWidth === ${width} && innerHeight === ${height}`), 10000, `the window at ${width}×${height}`);
      await s.run(`
        ${pageHelpers}
        window.__nav = (tab) => document.querySelector('[data-testid="nav-' + tab + '"]').click();`);
      const found = [];
      for (const [screen, reach] of SCREENS) {
        await s.run(`${reach} ${settle}`);
        if (shots) {
          const file = `${width}-${screen.replace(/[^a-zA-Z0-9À-ú]+/g, '-')}.png`;
          fs.writeFileSync(path.join(shots, file), Buffer.from(await s.screenshot(), 'base64'));
        }
        for (const problem of await s.run(inspect)) found.push(`${screen}: ${problem}`);
      }
      assert.deepEqual(found, []);
    });
  }
});
