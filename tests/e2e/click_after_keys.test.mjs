// A real key the page leaves to the window (the engine gives it back through the view), then at once a real
// click on a field and real typing there, on a page slow to take that key: the click waits for the key, and
// every letter typed after the click reaches the field it was typed in, once.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { clickElement, startInEditor, waitFor, windowOrigin, windowsOf, x } from './harness.mjs';

describe('a click right after a key the page leaves unhandled', () => {
  let s;
  let pid;
  const consoleWindow = () => windowsOf(pid, 'Tessivo')[0] ?? '';
  const lyrics = `document.querySelector('textarea')`;

  before(async () => {
    ({ s, pid } = await startInEditor());
    await s.run(`window.__keyups = [];
      window.addEventListener('keyup', (e) => e.isTrusted && window.__keyups.push(e.key), true);
      // The page takes 300 ms over the key before the click: its answer, and so the key given back, come
      // after the click and the letters typed behind it.
      window.addEventListener('keydown', (e) => {
        if (e.key !== window.__slowKey) return;
        const end = performance.now() + 300;
        while (performance.now() < end);
      }, true);`);
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  for (const key of ['Escape', 'F1']) {
    test(`${key}, a click on the lyrics, "abc": the lyrics get "abc"`, async () => {
      await clickElement(s, consoleWindow(), `document.querySelector('input[placeholder^="Ex: 123"]')`);
      const box = await s.run(`const el = await __wait(() => ${lyrics}); el.value = ''; window.__keyups = [];
        window.__slowKey = arguments[0];
        const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, key);
      const { left, top } = windowOrigin(consoleWindow());
      x('xdotool', 'mousemove', String(Math.round(left + box.x)), String(Math.round(top + box.y)), 'key', key, 'click', '1',
        'type', '--delay', '5', 'abc');
      await waitFor(() => s.run(`return window.__keyups.includes('c')`), 10000, 'the last key in the page');
      assert.equal(await s.run(`return ${lyrics}.value`), 'abc');
      assert.deepEqual(await s.run(`return window.__keyups`), [key, 'a', 'b', 'c']);
    });
  }
});
