// The projection view's text fitting needs a real layout: the page is drawn by the program's
// own web engine. The main window shows the projection route for these checks.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startSession, waitFor } from './harness.mjs';

const SONG = {
  title: 'Grande é o Senhor',
  item_type: 'song',
  background: '/backgrounds/bg-song-body.png',
  title_size: 32,
  lyrics_size: 72,
  title_area: { top: 0, left: 0, width: 100, height: 15 },
  content_area: { top: 15, left: 0, width: 100, height: 85 },
};

// Sends the slide to the projection view the main window shows, as the native side would,
// and reads the sizes the view fitted.
async function drawn(s, content) {
  return s.run(
    `const t = window.__TESSIVO__;
     const payload = { ...arguments[0], content: arguments[1] };
     const probe = arguments[1].split('<')[0] + '<br>';
     for (let i = 0; i < 100; i++) {
       await t.emit('update_projection', payload);
       await new Promise((r) => setTimeout(r, 50));
       const box = document.querySelector('[data-testid=projection-text]');
       if (box && box.style.fontSize && box.innerHTML.includes(probe)) {
         const title = document.querySelector('[data-testid=projection-title]');
         return { text: box.style.fontSize, title: title && title.style.fontSize,
                  overflow: box.scrollHeight > box.clientHeight };
       }
     }
     throw 'slide not drawn';`,
    SONG,
    content,
  );
}

describe('projection view text fitting (real layout)', () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.run(`location.hash = '#/projection'`);
    await waitFor(() => s.run(`return !!document.querySelector('[data-testid=projection-slide]')`), 10000, 'the projection view');
  });
  after(async () => {
    await s.close();
    s.home.remove();
  });

  test('text that fits keeps the base size', async () => {
    const r = await drawn(s, 'SANTO, SANTO<br />SANTO É O SENHOR');
    assert.deepEqual(r, { text: '72px', title: '32px', overflow: false });
  });

  test('text that does not fit shrinks to the largest size that fits', async () => {
    const lines = Array.from({ length: 12 }, (_, i) => `LINHA ${i + 1} DO LOUVOR`).join('<br />');
    const r = await drawn(s, lines);
    const size = parseFloat(r.text);
    assert.ok(size > 8 && size < 72, `size ${r.text}`);
    assert.equal(r.overflow, false);
  });

  test('the fitted size is the one the halving of 8 px to the base finds in the real layout', async () => {
    // Lines that wrap as the size grows, and lines that keep their breaks.
    const cases = [
      Array.from({ length: 12 }, (_, i) => `LINHA ${i + 1} DO LOUVOR`).join('<br />'),
      Array.from({ length: 5 }, () => 'TODA A TERRA CANTE AO SENHOR E BENDIGA O SEU SANTO NOME PARA SEMPRE').join('<br />'),
    ];
    for (const content of cases) {
      const r = await drawn(s, content);
      const reference = await s.run(`
        const box = document.querySelector('[data-testid=projection-text]');
        const fitted = box.style.fontSize;
        const overflowsAt = (size) => { box.style.fontSize = size + 'px'; return box.scrollHeight > box.clientHeight; };
        let low = 8, high = 72;
        if (!overflowsAt(72)) low = 72;
        else while (high - low > 0.5) { const middle = (low + high) / 2; if (overflowsAt(middle)) high = middle; else low = middle; }
        box.style.fontSize = fitted;
        return low + 'px';`);
      assert.equal(r.text, reference, content.slice(0, 30));
    }
  });

  test('text that never fits ends at 8 px', async () => {
    const lines = Array.from({ length: 400 }, (_, i) => `LINHA ${i + 1}`).join('<br />');
    const r = await drawn(s, lines);
    assert.equal(r.text, '8px');
  });
});
