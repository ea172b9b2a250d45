// Pictures that ask the decoder for a long time, beside a photo that is projected. A JPEG of a megabyte whose
// last scan comes 3,000 times (a core for minutes) is refused where it is imported and, stored by hand, in
// the gallery with its reason; two pictures of 120 megapixels and 20 scans are accepted and take their
// time in the gallery's turns; the photo reaches the wall meanwhile, its copy made on the wall's own thread.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildDir, clickElement, grabScreen, pageHelpers, startSession, waitFor, windowsOf, writePng, x } from './harness.mjs';

const refusal = (name) =>
  `A imagem ${name ? `'${name}' ` : ''}pede trabalho demais para decodificar: 3010 varreduras de 10000 × 10000 pixels. ` +
  'Máximo 24 varreduras nesse tamanho.';

describe('pictures that ask the decoder for minutes, and the photo on the wall', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  let pid;
  let photo;
  const consoleWindow = () => windowsOf(pid, 'Tessivo')[0] ?? '';
  const projectionShown = () => windowsOf(pid, 'Tessivo — Projeção').length > 0;
  const click = (find) => clickElement(s, consoleWindow(), find);
  const thumbnail = (filename) => `document.querySelector('[data-testid="gallery-thumbnail-${filename}"]')`;
  const button = (text) => `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
  const make = (file, ...args) => execFileSync(path.join(buildDir, 'bench_make_picture'), [...args.slice(0, 3), file, args[3]].map(String));

  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
    const images = path.join(s.home.dataDir, 'images');
    fs.mkdirSync(images, { recursive: true });
    // As an earlier version stored them: the gallery lists them first (by name).
    make(path.join(images, '0-hostil-a.jpg'), 10000, 10000, 80, 3000);
    make(path.join(images, '0-hostil-b.jpg'), 10000, 10000, 80, 3000);
    make(path.join(images, '1-pesada-a.jpg'), 12000, 10000, 80, 10);
    make(path.join(images, '1-pesada-b.jpg'), 12000, 10000, 80, 10);
    const source = path.join(s.home.root, 'foto.png');
    writePng(source, 2400, 1500, () => [40, 90, 220]);
    await s.run(pageHelpers);
    await s.waitForOutput("[projection] project_slide chamado — monitor='DUMMY1', item_type='empty', content_len=0", 20000);
    const imported = await s.run(`return window.__TESSIVO__.invoke('import_images', { paths: arguments[0] })`, [source]);
    photo = imported.images.find((i) => i.size === fs.statSync(source).size).filename;
    x('xdotool', 'windowactivate', '--sync', await waitFor(consoleWindow, 5000, 'the console window'));
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('refused where it is imported, with its reason', async () => {
    const outside = path.join(s.home.root, 'varreduras.jpg');
    fs.copyFileSync(path.join(s.home.dataDir, 'images', '0-hostil-a.jpg'), outside);
    const r = await s.run(`return window.__TESSIVO__.invoke('import_images', { paths: [arguments[0]] })`, outside);
    assert.deepEqual(r.refused, [{ path: outside, reason: refusal(outside) }]);
  });

  test('the gallery says why in place of each; the photo reaches the wall while the heavy ones are copied', async () => {
    await click(`document.querySelector('[data-testid="nav-gallery"]')`);
    for (const name of ['0-hostil-a.jpg', '0-hostil-b.jpg'])
      await waitFor(() => s.run(`return ${thumbnail(name)}?.querySelector('[role="img"]')?.getAttribute('title') ?? null`), 20000,
        `the reason in place of ${name}`).then((said) => assert.equal(said, refusal()));
    await click(thumbnail(photo));
    await waitFor(() => s.run(`return ${thumbnail(photo)}.getAttribute('aria-pressed') === 'true'`), 5000, 'the photo chosen');
    await click(button('Projetar'));
    await waitFor(() => projectionShown(), 15000, 'the projection on screen');
    // 2400 × 1500 on 1920 × 1080: 1728 × 1080, centred.
    const colour = await waitFor(() => {
      const shot = grabScreen(1920, 0, 1920, 1080);
      const centre = shot.at(960, 540);
      return centre.some((c) => c > 24) ? centre : null;
    }, 20000, 'the photo on the wall');
    // (the copy is a JPEG: a step or two off)
    assert.ok(colour.every((c, i) => Math.abs(c - [40, 90, 220][i]) <= 4), JSON.stringify(colour));
    // The heavy ones are accepted: their thumbnails come in their turn.
    for (const name of ['1-pesada-a.jpg', '1-pesada-b.jpg'])
      await waitFor(() => s.run(`const img = ${thumbnail(name)}?.querySelector('img'); return !!img && img.complete && img.naturalWidth > 0`),
        60000, `the thumbnail of ${name}`);
    await click(button('Parar'));
    await waitFor(() => !projectionShown(), 5000, 'the projection to stop');
  });
});
