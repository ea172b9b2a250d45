// Real typing, then at once a real click, on a page slow to take each key (as on a busy machine): every key
// typed before a click reaches the field it was typed in, and the song saved holds all of it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { clickElement, startInEditor, waitFor, windowsOf, x } from './harness.mjs';

describe('typing then clicking at once', () => {
  let s;
  let pid;
  const consoleWindow = () => windowsOf(pid, 'Tessivo')[0] ?? '';
  const click = (find) => clickElement(s, consoleWindow(), find);
  const songs = async () =>
    (await s.run(`return window.__TESSIVO__.invoke('search_songs', { query: '', category: 'Todas', limit: 100, offset: 0 })`)).songs
      .map((song) => [song.title, song.content]);

  before(async () => {
    ({ s, pid } = await startInEditor());
    await s.run(`
      // Every key costs the page 40 ms.
      window.addEventListener('keydown', () => { const end = performance.now() + 40; while (performance.now() < end); }, true);`);
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('the title, the lyrics and the last keys before "Adicionar Louvor" are all saved', async () => {
    const title = `input[placeholder^="Ex: 123"]`;
    const saved = [];
    // ASCII only: xdotool types other letters by remapping a key for a moment, which a slow page can miss
    // whatever the program does.
    for (const [name, lyrics] of [['Primeiro Hino', 'E OUTRA COM o e cao'], ['Segundo Hino', 'So uma']]) {
      await click(`document.querySelector('${title}')`);
      x('xdotool', 'type', '--delay', '5', name);
      await click(`document.querySelector('textarea')`);
      x('xdotool', 'type', '--delay', '5', lyrics);
      await click(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Adicionar Louvor')`);
      saved.push([name.toUpperCase(), lyrics.toUpperCase()]);
      await waitFor(async () => (await songs()).length === saved.length, 10000, `the song "${name}" saved`);
      // The save empties the form for the next song.
      await waitFor(() => s.run(`return __q('${title}').value === '' && __q('textarea').value === ''`), 10000, 'the form emptied');
    }
    assert.deepEqual((await songs()).sort(), saved.sort());
  });
});
