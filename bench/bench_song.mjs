// The song both live-path benches project: seeded into a fresh session's console, then picked in the list.
import { seedConsole } from '../tests/e2e/harness.mjs';

export const BENCH_SONG = 'Marcador de Bancada';

export async function openBenchSong(s, stanzas) {
  const lyrics = Array.from({ length: stanzas }, (_, i) => `Estrofe ${String(i + 1).padStart(2, '0')} do louvor\nSegunda linha da estrofe`).join('\n\n');
  await seedAndFind(s, BENCH_SONG, lyrics, `await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`);
  await s.waitForOutput('[projection] projection-ready recebido', 30000);
  await s.run(
    `const wait = async (fn, ms = 20000) => { const end = Date.now() + ms;
       for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw 'timeout'; await new Promise((r) => setTimeout(r, 50)); } };
     const row = [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes(arguments[1]));
     row.click();
     await wait(() => document.body.textContent.includes(arguments[0] + ' estrofes'));`,
    stanzas,
    BENCH_SONG,
  );
}

// A fresh console with one song of this text added (and whatever `alsoSeed` does) and found in the list, not
// picked; the search box left. `alsoSeed` finds `alsoArgs` from arguments[2] on.
export async function seedAndFind(s, title, text, alsoSeed = '', alsoArgs = []) {
  await s.waitForOutput('Icon set successfully on main window', 30000);
  await seedConsole(s, `await t.invoke('add_song', { title: arguments[1], collectionName: 'Avulsos', number: 9998, content: arguments[0] }); ${alsoSeed}`, [text, title, ...alsoArgs], 30000);
  await s.run(
    `const wait = async (fn, ms = 20000) => { const end = Date.now() + ms;
       for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw 'timeout'; await new Promise((r) => setTimeout(r, 50)); } };
     const box = document.querySelector('input[aria-label="Buscar louvor"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, arguments[0]);
     box.dispatchEvent(new Event('input', { bubbles: true }));
     await wait(() => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes(arguments[0])));
     box.blur();`,
    title,
  );
}

// Words that list many songs of the seeded library; each session searches another, so the songs differ.
const LIBRARY_QUERIES = ['graça', 'glória', 'louvor', 'coração', 'caminho', 'esperança', 'salvação', 'vitória'];

// A fresh console on a song of the seeded library (bench_seed_library): the list searched for one word, its
// first row picked (`songs[0]`) and its second beside it (`songs[1]`, for a pick while live). Returns the two
// rows' titles and the picked song's slide count.
export async function openLibrarySong(s, session) {
  await s.waitForOutput('Icon set successfully on main window', 30000);
  await seedConsole(s, `await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`, [], 30000);
  await s.waitForOutput('[projection] projection-ready recebido', 30000);
  const query = LIBRARY_QUERIES[session % LIBRARY_QUERIES.length];
  return s.run(
    `const wait = async (fn, ms = 20000) => { const end = Date.now() + ms;
       for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw 'timeout'; await new Promise((r) => setTimeout(r, 50)); } };
     const box = document.querySelector('input[aria-label="Buscar louvor"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, arguments[0]);
     box.dispatchEvent(new Event('input', { bubbles: true }));
     const rows = () => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')];
     // The list shows the search's answer once its first rows are the command's.
     const page = await window.__TESSIVO__.invoke('search_songs', { query: arguments[0], category: 'Todas', limit: 100, offset: 0 });
     const expected = page.songs.slice(0, 2).map((song) => 'song-' + song.id);
     await wait(() => rows().length >= 2 && rows()[0].dataset.testid === expected[0] && rows()[1].dataset.testid === expected[1]);
     box.blur();
     const [first, second] = rows();
     first.click();
     await wait(() => document.querySelector('[data-testid="slide-card-0"]'));
     await new Promise((r) => setTimeout(r, 500));
     return { songs: [first.dataset.testid, second.dataset.testid], titles: [first.textContent, second.textContent],
              slides: document.querySelectorAll('[data-testid^="slide-card-"]').length };`,
    query,
  );
}
