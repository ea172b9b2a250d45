// A picture of a few bytes whose header declares 20000 × 20000 pixels: decoded, it would take the page's
// process to gigabytes. It is refused on import, and one already in the data folder never reaches a page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { pngChunk, startSession, waitFor, writePng } from './harness.mjs';

const REFUSAL = 'Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels.';

// A valid IHDR of 20000 × 20000 grey pixels and a tiny IDAT.
function writeDeclaredPng(file, width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8);
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header), pngChunk('IDAT', zlib.deflateSync(Buffer.alloc(1))), pngChunk('IEND', Buffer.alloc(0)),
  ]));
}

describe('pictures declaring too many pixels', () => {
  let s;
  let stored;
  let small;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    const images = path.join(s.home.dataDir, 'images');
    fs.mkdirSync(images, { recursive: true });
    stored = path.join(images, 'bomba.png');
    writeDeclaredPng(stored, 20000, 20000);
    small = path.join(images, 'pequena.png');
    writePng(small, 4, 4, () => [10, 20, 30]);
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('refused on import, by the file read and by tessivo-file://; a small picture still reads', async () => {
    const outside = path.join(s.home.root, 'nova.png');
    writeDeclaredPng(outside, 20000, 20000);
    const r = await s.run(`
      const t = window.__TESSIVO__;
      const attempt = async (f) => { try { await f(); return 'read'; } catch (e) { return 'refused:' + e; } };
      const load = async (p) => { try { const r = await fetch(t.convertFileSrc(p)); return r.ok ? 'read' : 'status ' + r.status; } catch (e) { return 'failed'; } };
      return {
        imported: (await t.invoke('import_images', { paths: [arguments[2]] })).refused.map((r) => r.reason),
        read: await attempt(() => t.invoke('plugin:fs|read_file', { path: arguments[0] })),
        fetched: await load(arguments[0]),
        small: await attempt(() => t.invoke('plugin:fs|read_file', { path: arguments[1] })),
        fetchedSmall: await load(arguments[1]),
      };`, stored, small, outside);
    assert.deepEqual(r, {
      imported: [`Imagem muito grande: '${outside}', 20000 × 20000 pixels. Máximo 120 megapixels.`],
      read: `refused:${REFUSAL}`,
      fetched: 'failed',
      small: 'read',
      fetchedSmall: 'read',
    });
  });

  test('the gallery says why in the stored picture\'s place', async () => {
    await waitFor(() => s.run(`return !!document.querySelector('[data-testid="nav-gallery"]') && !document.querySelector('.splash-screen')`),
      20000, 'the console after its splash');
    await s.run(`document.querySelector('[data-testid="nav-gallery"]').click()`);
    const shown = await waitFor(() => s.run(`
      return document.querySelector('[data-testid="gallery-thumbnail-bomba.png"] [role="img"]')?.textContent ?? null`),
      10000, 'the refusal in the thumbnail');
    assert.equal(shown, REFUSAL);
  });
});
