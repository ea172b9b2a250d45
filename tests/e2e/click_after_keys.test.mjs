// A real key the page leaves to the window (the engine gives it back through the view), then at once a real
// click on a field and real typing there, and a click on another field and typing there, on a page slow to
// take that key: each click waits for the keys before it (the second for letters the first let go, so the page
// is asked again), and every letter typed after a click reaches the field it was typed in, once.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { clickElement, startInEditor, waitFor, windowOrigin, windowsOf, x } from './harness.mjs';

describe('a click right after a key the page leaves unhandled', () => {
  let s;
  let pid;
  const consoleWindow = () => windowsOf(pid, 'Tessivo')[0] ?? '';
  const lyrics = `document.querySelector('textarea')`;
  const title = `document.querySelector('input[placeholder^="Ex: 123"]')`;

  before(async () => {
    ({ s, pid } = await startInEditor());
    await s.run(`window.__keyups = [];
      window.addEventListener('keyup', (e) => e.isTrusted && window.__keyups.push(e.key), true);
      // The page takes 500 ms over the key before the clicks: its answer, and so the key given back, come
      // after both clicks and the letters typed behind them.
      window.addEventListener('keydown', (e) => {
        if (e.key !== window.__slowKey) return;
        const end = performance.now() + 500;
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
    test(`${key}, a click on the lyrics, "abc", a click on the title, "def": each field gets its letters`, async () => {
      await clickElement(s, consoleWindow(), title);
      // Emptied as typing would, so the page's state holds nothing of the last test.
      const [lyricsBox, titleBox] = await s.run(`const el = await __wait(() => ${lyrics});
        for (const field of [el, ${title}]) {
          Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, '');
          field.dispatchEvent(new Event('input', { bubbles: true }));
        }
        window.__keyups = [];
        window.__slowKey = arguments[0];
        return [el, ${title}].map((e) => { const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });`, key);
      const { left, top } = windowOrigin(consoleWindow());
      const at = (box) => [String(Math.round(left + box.x)), String(Math.round(top + box.y))];
      // Two runs of xdotool: its "type" takes the rest of the line as text.
      x('xdotool', 'mousemove', ...at(lyricsBox), 'key', key, 'click', '1', 'type', '--delay', '5', 'abc');
      x('xdotool', 'mousemove', ...at(titleBox), 'click', '1', 'type', '--delay', '5', 'def');
      await waitFor(() => s.run(`return window.__keyups.includes('f')`), 10000, 'the last key in the page');
      assert.deepEqual(await s.run(`return [${lyrics}.value, ${title}.value]`), ['abc', 'def']);
      assert.deepEqual(await s.run(`return window.__keyups`), [key, 'a', 'b', 'c', 'd', 'e', 'f']);
    });
  }
});
