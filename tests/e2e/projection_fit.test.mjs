// The projection view's text fitting needs a real layout: the page is drawn by the program's
// own web engine. The main window shows the projection route for these checks.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { seedConsole, startSession, waitFor, x } from './harness.mjs';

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
    // Half a pixel more (the search's precision) and one more pixel: the text no longer fits.
    const overflowsAbove = await s.run(`
      const box = document.querySelector('[data-testid=projection-text]');
      const fitted = box.style.fontSize;
      box.style.fontSize = (parseFloat(fitted) + 1) + 'px';
      const overflow = box.scrollHeight > box.clientHeight;
      box.style.fontSize = fitted;
      return overflow;`);
    assert.equal(overflowsAbove, true);
  });

  test('the text fits again when the screen changes size', async () => {
    const win = x('xdotool', 'search', '--onlyvisible', '--name', '^Tessivo$').split('\n')[0];
    const size = () => s.run(`const box = document.querySelector('[data-testid=projection-text]');
      return { size: parseFloat(box.style.fontSize), overflow: box.scrollHeight > box.clientHeight, height: innerHeight };`);
    const lines = Array.from({ length: 4 }, (_, i) => `VERSO ${i + 1}`).join('<br />');
    const before = await drawn(s, lines);
    assert.equal(before.text, '72px');
    try {
      // Smaller, as when the slide is drawn in a window not yet full screen: it shrinks to fit.
      x('xdotool', 'windowsize', win, '1200', '300');
      const small = await waitFor(async () => {
        const r = await size();
        return r.height === 300 && r.size < 72 ? r : null;
      }, 10000, 'the text refitted to the smaller window');
      assert.equal(small.overflow, false);
    } finally {
      x('xdotool', 'windowsize', win, '1200', '800');
    }
    // Back to its size: the base size again, without a new slide.
    await waitFor(async () => (await size()).size === 72, 10000, 'the base size back');
  });

  test('the fitted size is the one the halving of 8 px to the base finds in the real layout', async () => {
    // Lines that wrap as the size grows, and lines that keep their breaks.
    const cases = [
      Array.from({ length: 12 }, (_, i) => `LINHA ${i + 1} DO LOUVOR`).join('<br />'),
      Array.from({ length: 5 }, () => 'TODA A TERRA CANTE AO SENHOR E BENDIGA O SEU SANTO NOME PARA SEMPRE').join('<br />'),
      // Long lines of words of many lengths, wrapped (and balanced) into fewer lines as the size shrinks.
      Array.from({ length: 4 }, (_, i) => `CANTAREI AO SENHOR ENQUANTO EU VIVER, LOUVAREI O SEU NOME COM ALEGRIA NO CORAÇÃO ${i}`).join('<br />'),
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

describe('subtitle common size (real layout)', () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, `
      await t.invoke('add_song', { title: 'Legenda Longa', collectionName: 'CIA', number: 7,
        content: 'Curto\\nCurto de novo\\nUma linha muito longa que de jeito nenhum cabe inteira na largura da tela\\nFim' });`);
  });
  after(async () => {
    await s.close();
    s.home.remove();
  });

  test('every slide of the song fits its subtitle box at one size, the largest step from 66 px that does', async () => {
    const r = await s.run(`
      const wait = async (fn) => { for (let i = 0; i < 200; i++) { const v = fn(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); } throw 'timeout'; };
      (await wait(() => document.querySelector('[role="button"][data-testid^="song-"]'))).click();
      (await wait(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'LEGENDA'))).click();
      // The cards are the subtitle slides: two, where the stanza was one.
      await wait(() => document.querySelector('[data-testid="slide-card-1"]'));
      const fits = [];
      let size = 0;
      for (const index of [0, 1]) {
        const card = document.querySelector('[data-testid="slide-card-' + index + '"]');
        card.click();
        // This card's slide drawn in the preview, in the fonts it is measured in.
        const slide = card.querySelector('.leading-relaxed').innerHTML;
        const inner = await wait(() => {
          const drawn = document.querySelector('[data-testid="preview-stage"] .whitespace-nowrap');
          return drawn && drawn.innerHTML === slide && document.fonts.status === 'loaded' ? drawn : null;
        });
        const box = inner.parentElement;
        const pad = parseFloat(getComputedStyle(box).paddingTop);
        size = parseFloat(box.style.fontSize);
        const fitsAt = (px) => {
          box.style.fontSize = px + 'px';
          const ok = inner.offsetWidth <= box.clientWidth - 2 * pad && inner.offsetHeight <= box.clientHeight - 2 * pad;
          box.style.fontSize = size + 'px';
          return ok;
        };
        fits.push({ at: fitsAt(size), stepAbove: fitsAt(size + 1.98) });
      }
      return { size, fits };`);
    const steps = (66 - r.size) / 1.98;
    assert.ok(r.size < 66 && Math.abs(steps - Math.round(steps)) < 1e-6, `size ${r.size}`);
    // The short slide fits with room to spare; the long one fits, and would not one step larger.
    assert.deepEqual(r.fits, [
      { at: true, stepAbove: true },
      { at: true, stepAbove: false },
    ]);
  });
});

describe("the console's preview after quick picks (real layout)", () => {
  let s;
  const line = (song, i) => `Cantarei ao Senhor enquanto eu viver, louvarei o seu nome com alegria ${song} ${i}`;
  const stanza = (song) => Array.from({ length: 6 }, (_, i) => line(song, i)).join('\n');
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, `
      await t.invoke('add_song', { title: 'Primeira Escolha', collectionName: 'CIA', number: 1, content: arguments[0] });
      await t.invoke('add_song', { title: 'Segunda Escolha', collectionName: 'CIA', number: 2, content: arguments[1] });`,
      [stanza('primeira'), stanza('segunda')]);
  });
  after(async () => {
    await s.close();
    s.home.remove();
  });

  test('shows the last pick, with its shadows in the end, fitted as the halving finds it and at the same size before them', async () => {
    const r = await s.run(`
      const wait = async (fn) => { for (let i = 0; i < 400; i++) { const v = fn(); if (v) return v; await new Promise((r) => setTimeout(r, 25)); } throw 'timeout'; };
      const row = (title) => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes(title));
      (await wait(() => row('Primeira Escolha'))).click();
      await new Promise((r) => setTimeout(r, 60));
      row('Segunda Escolha').click();
      const text = () => document.querySelector('[data-testid="preview-content"]');
      const shadowed = () => text().classList.contains('projection-shadow-drop');
      await wait(() => text() && text().textContent.includes('SEGUNDA 0'));
      const box = text().parentElement.parentElement;
      const bare = { size: box.style.fontSize };
      await wait(() => shadowed());
      const fitted = box.style.fontSize;
      const overflowsAt = (size) => { box.style.fontSize = size + 'px'; return box.scrollHeight > box.clientHeight; };
      let low = 8, high = 72;
      if (!overflowsAt(72)) low = 72;
      else while (high - low > 0.5) { const middle = (low + high) / 2; if (overflowsAt(middle)) high = middle; else low = middle; }
      box.style.fontSize = fitted;
      return { bare, fitted, reference: low + 'px', shown: text().textContent, selected: row('Segunda Escolha').getAttribute('aria-pressed') };`);
    assert.ok(parseFloat(r.fitted) < 72, `size ${r.fitted}`);
    assert.equal(r.fitted, r.reference);
    assert.equal(r.bare.size, r.fitted);
    assert.ok(r.shown.includes('SEGUNDA 0'), r.shown);
    assert.ok(!r.shown.includes('PRIMEIRA'), r.shown);
    assert.equal(r.selected, 'true');
  });
});
