// A song's two background pictures on the projector, with real keys: every step shows its slide's picture
// over the whole screen, stretched to it and dimmed as the console's previews draw it, from the copy the page
// keeps of it at the screen's size.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { grabScreen, pageHelpers, projectionPage, seedConsole, startSession, visibleWindow, waitFor, writePng, x } from './harness.mjs';

const RED = [200, 40, 40];
const BLUE = [40, 40, 200];
const GREEN = [40, 200, 40];
const YELLOW = [200, 200, 40];
const dimmed = (c) => c.map((v) => Math.round(v * 0.7));
// Points of the projector (1920 × 1080 at 1920, 0) that no text covers, and the colour each picture puts there:
// the first slide's picture is red on its left half and blue on its right, the others' green above and yellow below.
const FIRST = [[2, 2, RED], [100, 1000, RED], [1820, 1000, BLUE], [1917, 1077, BLUE]];
const BODY = [[2, 2, GREEN], [1820, 60, GREEN], [100, 1020, YELLOW], [1917, 1077, YELLOW]];

function matches(points) {
  const shot = grabScreen(1920, 0, 1920, 1080);
  return points.every(([px, py, colour]) => shot.at(px, py).every((v, i) => Math.abs(v - dimmed(colour)[i]) <= 3));
}

function shown(points) {
  const shot = grabScreen(1920, 0, 1920, 1080);
  return JSON.stringify(points.map(([px, py]) => [px, py, shot.at(px, py)]));
}

describe('background pictures on the projector', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    const folder = path.join(s.home.dataDir, 'backgrounds');
    fs.mkdirSync(folder, { recursive: true });
    const first = path.join(folder, 'first.png');
    const body = path.join(folder, 'body.png');
    writePng(first, 300, 200, (px) => (px < 150 ? RED : BLUE));
    writePng(body, 300, 200, (_px, py) => (py < 100 ? GREEN : YELLOW));
    await seedConsole(s, `
      await t.invoke('add_song', { title: 'Fundos', collectionName: 'CIA', number: 8, content: 'Um\\n\\nDois\\n\\nTres' });
      await t.invoke('save_setting', { key: 'songBackground', value: arguments[0] });
      await t.invoke('save_setting', { key: 'songBodyBackground', value: arguments[1] });
      await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`, [first, body]);
    await s.run(pageHelpers);
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('each step shows its picture whole and dimmed, from the kept copy', async () => {
    await s.run(`
      const box = __q('input[aria-label="Buscar louvor"]');
      box.focus();
      __type(box, 'fundos');
      const row = await __wait(() => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes('8 - Fundos')));
      row.click();
      await __wait(() => document.body.textContent.includes('3 estrofes'));
      box.focus();
      __key(box, 'F5');
      await __wait(() => document.body.textContent.includes('AO VIVO'));
      document.activeElement.blur();`);
    await waitFor(() => visibleWindow('^Tessivo — Projeção$'), 15000, 'the projection window on screen');
    const inProjection = await projectionPage(s);
    const prepared = () => inProjection(`return document.querySelector('[data-testid="projection-background"]')?.hasAttribute('data-prepared') ?? null`);
    const consoleId = await waitFor(() => visibleWindow('^Tessivo$'), 10000, 'the console window');
    x('xdotool', 'windowactivate', '--sync', consoleId);

    const steps = [
      [null, FIRST, 'Estrofe 1 de 3'],
      ['Right', BODY, 'Estrofe 2 de 3'],
      ['Left', FIRST, 'Estrofe 1 de 3'],
      ['Right', BODY, 'Estrofe 2 de 3'],
    ];
    const copies = [];
    for (const [key, points, stanza] of steps) {
      if (key) x('xdotool', 'key', key);
      await waitFor(() => s.run(`return document.body.textContent.includes(arguments[0])`, stanza), 10000, stanza);
      await waitFor(() => matches(points), 10000, `the picture of ${stanza} on the projector`).catch((e) => {
        throw new Error(`${e.message}: ${shown(points)}`);
      });
      copies.push(await prepared());
    }
    assert.deepEqual(copies, [true, true, true, true]);
  });
});
