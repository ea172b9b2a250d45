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

// The attack's other files: a JPEG whose frame header comes after 1,100 comments, a bitmap named .png, an
// animated WebP of ten 6000 × 6000 frames in 524 bytes, and a text named .png.
function jpegSegment(marker, data) {
  const head = Buffer.from([0xff, marker, 0, 0]);
  head.writeUInt16BE(data.length + 2, 2);
  return Buffer.concat([head, data]);
}
function hostileFiles() {
  const frame = Buffer.from([8, 0, 0, 0, 0, 1, 1, 0x11, 0]);
  frame.writeUInt16BE(23000, 1);
  frame.writeUInt16BE(23000, 3);
  const comments = Array.from({ length: 1100 }, () => jpegSegment(0xfe, Buffer.alloc(5600, 'c')));
  const jpeg = Buffer.concat([Buffer.from([0xff, 0xd8]), ...comments, jpegSegment(0xc0, frame), jpegSegment(0xda, Buffer.alloc(8))]);
  const bmp = Buffer.alloc(4096);
  bmp.write('BM', 0, 'latin1');
  bmp.writeUInt32LE(14 + 40, 10);
  bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(23000, 18);
  bmp.writeInt32LE(23000, 22);
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32LE(data.length, 4);
    return Buffer.concat([head, data]);
  };
  const vp8x = Buffer.from([0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  vp8x.writeUIntLE(6000 - 1, 4, 3);
  vp8x.writeUIntLE(6000 - 1, 7, 3);
  const body = Buffer.concat([Buffer.from('WEBP'), chunk('VP8X', vp8x), chunk('ANIM', Buffer.alloc(6)),
    ...Array.from({ length: 10 }, () => chunk('ANMF', Buffer.alloc(40)))]);
  const riff = Buffer.alloc(8);
  riff.write('RIFF', 0, 'latin1');
  riff.writeUInt32LE(body.length, 4);
  return {
    'comentada.jpg': [jpeg, 'Imagem muito grande: 23000 × 23000 pixels. Máximo 120 megapixels.'],
    'bitmap.png': [bmp, 'O arquivo não é uma imagem PNG, JPEG ou WebP.'],
    'animada.webp': [Buffer.concat([riff, body]), 'Imagem muito grande: 6000 × 6000 pixels em 10 quadros. Máximo 120 megapixels.'],
    'falso.png': [Buffer.from('um texto com nome de imagem'), 'O arquivo não é uma imagem PNG, JPEG ou WebP.'],
  };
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

  test('what is no picture, or declares too many pixels past its metadata or in its frames, is refused everywhere', async () => {
    const outside = path.join(s.home.root, 'hostis');
    fs.mkdirSync(outside, { recursive: true });
    for (const [name, [bytes, refusal]] of Object.entries(hostileFiles())) {
      const source = path.join(outside, name);
      const stored = path.join(s.home.dataDir, 'images', `hostil-${name}`);
      fs.writeFileSync(source, bytes);
      fs.writeFileSync(stored, bytes);
      const r = await s.run(`
        const t = window.__TESSIVO__;
        const attempt = async (f) => { try { await f(); return 'accepted'; } catch (e) { return 'refused:' + e; } };
        const load = async (p) => { try { const r = await fetch(t.convertFileSrc(p)); return r.ok ? 'read' : 'status ' + r.status; } catch (e) { return 'failed'; } };
        return {
          imported: (await t.invoke('import_images', { paths: [arguments[0]] })).refused.map((r) => r.reason),
          background: await attempt(() => t.invoke('save_projection_background', { path: arguments[0] })),
          read: await attempt(() => t.invoke('plugin:fs|read_file', { path: arguments[1] })),
          fetched: await load(arguments[1]),
          projected: await attempt(() => t.invoke('project_image', { path: arguments[1], monitor: 'nenhum' })),
        };`, source, stored);
      const named = refusal.startsWith('O arquivo') ? `'${source}' não é uma imagem PNG, JPEG ou WebP.`
        : refusal.replace('Imagem muito grande: ', `Imagem muito grande: '${source}', `);
      assert.deepEqual(r, {
        imported: [named], background: `refused:${refusal}`, read: `refused:${refusal}`, fetched: 'failed',
        projected: `refused:${refusal}`,
      }, name);
    }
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
