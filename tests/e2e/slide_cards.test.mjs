// The live panel's slide cards in the real engine: every card in view is drawn in the first frame that shows a
// pick, and a card far down the list, once active, ends in view and drawn. Leaving the cards out of view
// unrendered (content-visibility) must keep both: the scroll to a far card needs the real heights of those
// before it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { seedConsole, startSession } from './harness.mjs';

const line = (song, i) => `Cantarei ao Senhor enquanto eu viver, louvarei o seu nome com alegria ${song} ${i}`;
const lyrics = (song, stanzas) =>
  Array.from({ length: stanzas }, (_, s) => Array.from({ length: 4 }, (_, i) => line(song, s * 4 + i)).join('\n')).join('\n\n');

// Picks the song whose title is given and returns, for the frame after the first one drawn with its cards,
// the cards that cross the list's view and whose text the engine left unrendered.
const PICK = `
  const [title, mark] = arguments;
  const wait = async (fn) => { for (let i = 0; i < 400; i++) { const v = fn(); if (v) return v; await new Promise((r) => setTimeout(r, 25)); } throw 'timeout: ' + title; };
  const row = await wait(() => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes(title)));
  const shown = () => document.querySelector('[data-testid="slide-card-0"]')?.textContent.includes(mark);
  const frames = new Promise((resolve) => {
    const seen = new MutationObserver(() => {
      if (!shown()) return;
      seen.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const list = document.querySelector('[data-testid="slide-list"]').getBoundingClientRect();
        const cards = [...document.querySelectorAll('[data-testid^="slide-card-"]')];
        const inView = cards.filter((c) => { const r = c.getBoundingClientRect(); return r.bottom > list.top && r.top < list.bottom; });
        resolve({
          cards: cards.length,
          inView: inView.length,
          unrendered: inView.filter((c) => !c.children[1].checkVisibility({ contentVisibilityAuto: true })).map((c) => c.dataset.testid),
        });
      }));
    });
    seen.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  row.click();
  return await frames;`;

describe('slide cards (real layout)', () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(
      s,
      `await t.invoke('add_song', { title: 'Cartões Curtos', collectionName: 'CIA', number: 1, content: arguments[0] });
       await t.invoke('add_song', { title: 'Cartões Longos', collectionName: 'CIA', number: 2, content: arguments[1] });`,
      [lyrics('curta', 5), lyrics('longa', 16)],
    );
  });
  after(async () => {
    await s.close();
    s.home.remove();
  });

  test("a pick's cards in view are drawn in its first frame: the session's first pick, then one of more cards", async () => {
    const first = await s.run(PICK, 'Cartões Curtos', 'CURTA 0');
    assert.equal(first.cards, 5);
    assert.ok(first.inView > 0);
    assert.deepEqual(first.unrendered, []);
    const longer = await s.run(PICK, 'Cartões Longos', 'LONGA 0');
    assert.equal(longer.cards, 16);
    assert.ok(longer.inView > 0 && longer.inView < 16, `${longer.inView} cards in view`);
    assert.deepEqual(longer.unrendered, []);
  });

  test('after a pick, a card far down, once active, ends whole in the view and drawn; so does the first one again', async () => {
    await s.run(PICK, 'Cartões Curtos', 'CURTA 0');
    const r = await s.run(`
      const wait = async (fn) => { for (let i = 0; i < 400; i++) { const v = fn(); if (v) return v; await new Promise((r) => setTimeout(r, 25)); } return null; };
      const row = [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes('Cartões Longos'));
      row.click();
      const list = document.querySelector('[data-testid="slide-list"]');
      const settled = (index) => {
        const card = document.querySelector('[data-testid="slide-card-' + index + '"]');
        const r = card.getBoundingClientRect();
        const l = list.getBoundingClientRect();
        return card.getAttribute('aria-pressed') === 'true' && r.top >= l.top - 1 && r.bottom <= l.bottom + 1 &&
          card.children[1].checkVisibility({ contentVisibilityAuto: true });
      };
      await wait(() => document.querySelector('[data-testid="slide-card-15"]'));
      const out = {};
      for (const index of [15, 0]) {
        document.querySelector('[data-testid="slide-card-' + index + '"]').click();
        out[index] = !!(await wait(() => settled(index)));
      }
      return out;`);
    assert.deepEqual(r, { 0: true, 15: true });
  });
});
