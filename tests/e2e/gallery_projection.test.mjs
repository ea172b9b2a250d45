// Pictures from the gallery on two real monitors, with real clicks: a picture whose file is gone is never
// projected and the console says why; a portrait picture reaches the projector whole and undistorted, centred
// on black, in the proportions the console's view shows.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickElement, grabScreen as grab, pageHelpers, startSession, waitFor, windowsOf, writePng, x } from './harness.mjs';

// The box of the pixels that are not black, and whether every pixel outside it is black.
function pictureBox(shot) {
  const lit = (px, py) => shot.at(px, py).some((c) => c > 24);
  let left = shot.width, right = -1, top = shot.height, bottom = -1;
  for (let py = 0; py < shot.height; py += 2)
    for (let px = 0; px < shot.width; px += 2)
      if (lit(px, py)) {
        left = Math.min(left, px);
        right = Math.max(right, px);
        top = Math.min(top, py);
        bottom = Math.max(bottom, py);
      }
  if (right < 0) return null;
  return { left, top, width: right - left + 2, height: bottom - top + 2 };
}

describe('gallery pictures on the projector', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  let pid;
  let pictures;
  const consoleWindow = () => windowsOf(pid, 'Tessivo')[0] ?? '';
  const projectionShown = () => windowsOf(pid, 'Tessivo — Projeção').length > 0;
  const projectionLines = () => s.output.split('\n').filter((l) => l.includes('[projection]')).join('\n');
  const click = (find) => clickElement(s, consoleWindow(), find);
  const button = (text) => `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
  const thumbnail = (filename) => `document.querySelector('[data-testid="gallery-thumbnail-${filename}"]')`;

  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
    const portrait = path.join(s.home.root, 'retrato.png');
    const landscape = path.join(s.home.root, 'paisagem.png');
    writePng(portrait, 800, 1000, () => [220, 40, 40]);
    writePng(landscape, 1000, 500, () => [40, 200, 60]);
    await s.run(pageHelpers);
    // The console prepares its hidden window on DUMMY1, the monitor it does not stand on.
    await s.waitForOutput("[projection] project_slide chamado — monitor='DUMMY1', item_type='empty', content_len=0", 20000);
    const imported = await s.run(`return window.__TESSIVO__.invoke('import_images', { paths: arguments[0] })`, [portrait, landscape]);
    const bySize = (bytes) => imported.images.find((i) => i.size === bytes).filename;
    pictures = { portrait: bySize(fs.statSync(portrait).size), landscape: bySize(fs.statSync(landscape).size) };
    x('xdotool', 'windowactivate', '--sync', await waitFor(consoleWindow, 5000, 'the console window'));
    await click(`document.querySelector('[data-testid="nav-gallery"]')`);
    await waitFor(() => s.run(`return !!${thumbnail(pictures.landscape)}`), 10000, 'the thumbnails');
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('a picture whose file is gone is not projected; the console says so and the gallery shows it missing', async () => {
    fs.unlinkSync(path.join(s.home.dataDir, 'images', pictures.landscape));
    await click(thumbnail(pictures.landscape));
    await waitFor(() => s.run(`return ${thumbnail(pictures.landscape)}.getAttribute('aria-pressed') === 'true'`), 5000, 'the thumbnail chosen');
    await click(button('Projetar'));
    const said = `Imagem não encontrada: ${pictures.landscape}`;
    await waitFor(
      () => s.run(`return [...document.querySelectorAll('[role="alert"]')].some((a) => a.textContent.includes(arguments[0]))`, said),
      10000, 'the operator to be told').catch((e) => {
      throw new Error(`${e.message}\n${projectionLines()}`);
    });
    await s.waitForOutput(`[projection] project_image recusado: ${said}`);
    assert.equal(projectionShown(), false, projectionLines());
    // Still the console's blank slide for its prepared window: the picture never became the current slide.
    assert.equal((await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`)).item_type, 'empty');
    assert.equal(await s.run(`return !!${button('Projetar')} && !${button('Parar')}`), true);
    assert.equal(await s.run(`return ${thumbnail(pictures.landscape)}.querySelector('[role="img"]').getAttribute('aria-label')`), said);
    assert.doesNotMatch(s.output, /fora do escopo/);
  });

  test('a portrait picture is shown whole on the projector, proportions kept and centred on black, as in the console', async () => {
    await click(thumbnail(pictures.portrait));
    // The console's large view of the picture, once drawn.
    const preview = await waitFor(() => s.run(`
      const img = [...document.querySelectorAll('img')].find((i) => i.alt === arguments[0] && i.closest('[data-testid^="gallery-thumbnail-"]') === null);
      if (!img || !img.complete || img.naturalWidth === 0) return null;
      const r = img.getBoundingClientRect();
      return { width: r.width, height: r.height };`, pictures.portrait), 10000, 'the large view');
    assert.ok(Math.abs(preview.width / preview.height - 0.8) < 0.01, JSON.stringify(preview));
    await click(button('Projetar'));
    await waitFor(() => projectionShown(), 15000, 'the projection on screen').catch((e) => {
      throw new Error(`${e.message}\n${projectionLines()}`);
    });
    // 800 × 1000 on 1920 × 1080: 864 × 1080, 528 px of black on each side.
    const box = await waitFor(() => {
      const b = pictureBox(grab(1920, 0, 1920, 1080));
      return b && b.height >= 1076 ? b : null;
    }, 15000, 'the picture on the projector');
    assert.ok(Math.abs(box.width / box.height - preview.width / preview.height) < 0.01, JSON.stringify({ box, preview }));
    assert.ok(Math.abs(box.left - 528) <= 2 && Math.abs(box.width - 864) <= 4, JSON.stringify(box));
    const shot = grab(1920, 0, 1920, 1080);
    assert.deepEqual(shot.at(960, 540), [220, 40, 40]);
    assert.deepEqual([shot.at(100, 540), shot.at(1820, 540)], [[0, 0, 0], [0, 0, 0]]);
    await click(button('Parar'));
    await waitFor(() => !projectionShown(), 5000, 'the projection to stop');
  });
});
