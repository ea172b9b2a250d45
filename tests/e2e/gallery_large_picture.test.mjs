// A large picture (6000 × 4000) on two real monitors, with real clicks: its thumbnail, the console's large view
// and the projector each decode only a copy at the size they draw it, the original stays as it was, and the
// projector shows it whole, centred on black.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickElement, grabScreen as grab, pageHelpers, projectionPage, startSession, waitFor, windowsOf, writePng, x } from './harness.mjs';

const COLOUR = [40, 90, 200];
const near = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 8);

describe('a large picture in the gallery', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  let pid;
  let stored;
  let original;
  const consoleWindow = () => windowsOf(pid, 'Tessivo')[0] ?? '';
  const projectionShown = () => windowsOf(pid, 'Tessivo — Projeção').length > 0;
  const click = (find) => clickElement(s, consoleWindow(), find);
  const button = (text) => `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
  const thumbnail = () => `document.querySelector('[data-testid="gallery-thumbnail-${stored.filename}"]')`;
  // The drawn picture's decoded size, once it is drawn.
  const drawn = (find) => s.run(`const img = ${find};
    return img && img.complete && img.naturalWidth > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null;`);

  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
    const big = path.join(s.home.root, 'grande.png');
    writePng(big, 6000, 4000, () => COLOUR);
    await s.run(pageHelpers);
    await s.waitForOutput("[projection] project_slide chamado — monitor='DUMMY1', item_type='empty', content_len=0", 20000);
    const imported = await s.run(`return window.__TESSIVO__.invoke('import_images', { paths: arguments[0] })`, [big]);
    assert.deepEqual(imported.refused, []);
    stored = imported.images[0];
    original = fs.readFileSync(stored.path);
    x('xdotool', 'windowactivate', '--sync', await waitFor(consoleWindow, 5000, 'the console window'));
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('the thumbnail and the large view are small copies; the projector one at its screen size', async () => {
    await click(`document.querySelector('[data-testid="nav-gallery"]')`);
    const thumb = await waitFor(() => drawn(`${thumbnail()}?.querySelector('img')`), 15000, 'the thumbnail drawn');
    assert.ok(thumb.width <= 512 && thumb.height <= 512, JSON.stringify(thumb));
    assert.equal(Math.round((thumb.width / thumb.height) * 100), 150);

    await click(thumbnail());
    const view = await waitFor(() => drawn(`[...document.querySelectorAll('img')].find((i) => i.alt === ${JSON.stringify(stored.filename)}
      && i.closest('[data-testid^="gallery-thumbnail-"]') === null)`), 15000, 'the large view drawn');
    const screen = await s.run(`return { width: screen.width * devicePixelRatio, height: screen.height * devicePixelRatio }`);
    assert.ok(view.width <= screen.width && view.height <= screen.height, JSON.stringify({ view, screen }));
    assert.ok(view.width > thumb.width, JSON.stringify({ view, thumb }));

    await click(button('Projetar'));
    await waitFor(() => projectionShown(), 15000, 'the projection on screen');
    // 6000 × 4000 on 1920 × 1080: 1620 × 1080, 150 px of black on each side.
    await waitFor(() => near(grab(1920, 0, 1920, 1080).at(960, 540), COLOUR), 15000, 'the picture on the projector');
    const shot = grab(1920, 0, 1920, 1080);
    assert.deepEqual([shot.at(60, 540), shot.at(1860, 540)], [[0, 0, 0], [0, 0, 0]]);
    assert.ok(near(shot.at(160, 540), COLOUR) && near(shot.at(1760, 540), COLOUR));
    const inProjection = await projectionPage(s);
    const wall = await inProjection(`const img = document.querySelector('[data-testid="projection-image"] img');
      return { width: img.naturalWidth, height: img.naturalHeight, screen: [screen.width * devicePixelRatio, screen.height * devicePixelRatio] };`);
    assert.ok(wall.width <= wall.screen[0] && wall.height <= wall.screen[1], JSON.stringify(wall));
    assert.ok(wall.height >= 1000, JSON.stringify(wall));
    await click(button('Parar'));
    await waitFor(() => !projectionShown(), 5000, 'the projection to stop');

    assert.ok(fs.readFileSync(stored.path).equals(original), 'the original is kept as it was');
    assert.deepEqual(fs.readdirSync(path.join(s.home.dataDir, 'images')), [stored.filename]);
  });
});
