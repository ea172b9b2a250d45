// The operator's main road in the real program on two monitors: search, pick, F5, the slide full
// screen on the second monitor, → to the next slide, Escape hides it.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { pageHelpers, quietly, seedConsole, startSession, visibleWindow, waitFor, x } from './harness.mjs';

const docs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../docs');
const shots = process.env.TESSIVO_E2E_SCREENSHOTS === '1';

describe('main road', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    // A song in the library, and the second monitor as the one projected on last time.
    await seedConsole(s, `
      await t.invoke('add_song', { title: 'Castelo Forte', collectionName: 'CIA', number: 581,
        content: 'Castelo forte é nosso Deus\\nEspada e bom escudo\\n\\nCom seu poder defende os seus\\nEm todo o transe agudo' });
      await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`);
    await s.run(pageHelpers);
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
      const row = await __wait(() => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes('581 - Castelo Forte')));
      row.click();
      await __wait(() => document.body.textContent.includes('2 estrofes'));
      box.focus();
      __key(box, 'F5');
      await __wait(() => document.body.textContent.includes('AO VIVO'));
      return { monitor: __q('button[aria-label="Exibir em"]').textContent };`);
    assert.match(picked.monitor, /DUMMY1|Monitor 2/);

    const id = await waitFor(() => visibleWindow('^Tessivo — Projeção$'), 15000, 'the projection window on screen');
    // Where the window really stands on the display, in root coordinates.
    const covers = /Absolute upper-left X:\s+1920\n\s+Absolute upper-left Y:\s+0\n[^]*Width: 1920\n\s+Height: 1080\n/;
    const info = () => quietly('xwininfo', '-id', id);
    await waitFor(() => covers.test(info()), 10000, 'the projection window full screen on DUMMY1').catch((e) => {
      throw new Error(`${e.message}:\n${info()}\n${s.output.split('\n').filter((l) => l.includes('[projection]')).join('\n')}`);
    });
    assert.equal(await s.run(`return window.__TESSIVO__.invoke('plugin:window|is_fullscreen', { label: 'projection' })`), true);
    // The window is shown as soon as it is made; the slide is sent to it after.
    const first = await waitFor(async () => {
      const slide = await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`);
      return slide && slide.content ? slide : null;
    }, 5000, 'the first slide');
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
