// The operator's main road in the real program on two monitors: search, pick, F5, the slide full
// screen on the second monitor, → to the next slide, Escape hides it.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startSession, waitFor, x } from './harness.mjs';

const docs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../docs');
const shots = process.env.TESSIVO_E2E_SCREENSHOTS === '1';

// Page helpers, evaluated in the console.
const helpers = `
  window.__q = (sel) => document.querySelector(sel);
  window.__wait = async (fn, ms = 10000) => {
    const end = Date.now() + ms;
    for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw 'timeout'; await new Promise((r) => setTimeout(r, 50)); }
  };
  window.__type = (el, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, text);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  window.__key = (el, key) => el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
`;

function projectionWindow() {
  try {
    return x('xdotool', 'search', '--onlyvisible', '--name', '^Tessivo — Projeção$').split('\n')[0];
  } catch (_) {
    return '';
  }
}

describe('main road', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    // A song in the library, and the second monitor as the one projected on last time.
    await s.run(`
      const t = window.__TESSIVO__;
      await t.invoke('add_song', { title: 'Castelo Forte', collectionName: 'CIA', number: 581,
        content: 'Castelo forte é nosso Deus\\nEspada e bom escudo\\n\\nCom seu poder defende os seus\\nEm todo o transe agudo' });
      await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });
      await t.invoke('save_setting', { key: 'auto_sync_enabled', value: 'false' });
      location.reload();`).catch(() => {});
    await waitFor(async () => {
      try {
        return await s.run(`return !!document.querySelector('[data-testid="nav-songs"]') && !document.querySelector('.splash-screen')`);
      } catch (_) {
        return false;
      }
    }, 20000, 'the console after its splash');
    await s.run(helpers);
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('search, pick, F5 on the second monitor, → and Escape', async () => {
    const picked = await s.run(`
      window.__painted = [];
      await window.__TESSIVO__.listen('projection-painted', (e) => window.__painted.push(e.payload));
      const box = __q('input[aria-label="Buscar louvor"]');
      box.focus();
      __type(box, 'castelo');
      const row = await __wait(() => [...document.querySelectorAll('[data-testid^="song-"]')].find((r) => r.textContent.includes('581 - Castelo Forte')));
      row.click();
      await __wait(() => document.body.textContent.includes('2 estrofes'));
      box.focus();
      __key(box, 'F5');
      await __wait(() => document.body.textContent.includes('AO VIVO'));
      return { monitor: __q('button[aria-label="Exibir em"]').textContent };`);
    assert.match(picked.monitor, /DUMMY1|Monitor 2/);

    const id = await waitFor(projectionWindow, 15000, 'the projection window on screen');
    const geometry = await waitFor(() => {
      const g = x('xdotool', 'getwindowgeometry', id);
      return /Position: 1920,0/.test(g) && /Geometry: 1920x1080/.test(g) ? g : null;
    }, 10000, 'the projection window full screen on DUMMY1');
    assert.ok(geometry);
    assert.equal(await s.run(`return window.__TESSIVO__.invoke('plugin:window|is_fullscreen', { label: 'projection' })`), true);
    const first = await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`);
    assert.equal(first.content, 'CASTELO FORTE É NOSSO DEUS<br />ESPADA E BOM ESCUDO');
    assert.equal(first.title, '581 - Castelo Forte');
    assert.equal(first.item_type, 'song');
    await waitFor(() => s.run(`return window.__painted.length > 0`), 5000, 'the projection page to paint the slide');

    if (shots) {
      await new Promise((r) => setTimeout(r, 700));
      fs.mkdirSync(docs, { recursive: true });
      fs.writeFileSync(path.join(docs, 'console-song-selected.png'), Buffer.from(await s.screenshot(), 'base64'));
      x('import', '-window', 'root', '-crop', '1920x1080+1920+0', path.join(docs, 'projection-slide.png'));
    }

    await s.run(`
      document.activeElement.blur();
      __key(document.body, 'ArrowRight');
      await __wait(() => document.body.textContent.includes('Estrofe 2 de 2'));`);
    const second = await waitFor(async () => {
      const slide = await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`);
      return slide && slide.content.startsWith('COM SEU PODER') ? slide : null;
    }, 5000, 'the second slide');
    assert.equal(second.content, 'COM SEU PODER DEFENDE OS SEUS<br />EM TODO O TRANSE AGUDO');
    assert.equal(second.title, '');

    await s.run(`__key(document.body, 'Escape'); await __wait(() => document.body.textContent.includes('Preview'));`);
    await waitFor(async () => !(await s.run(`return window.__TESSIVO__.invoke('plugin:window|is_visible', { label: 'projection' })`)), 5000, 'the projection window hidden');
    assert.equal(await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`), null);
  });
});
