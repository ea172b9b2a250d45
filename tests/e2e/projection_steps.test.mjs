// Real keys in a burst while live: the projection page gets every step in the order typed and ends on the
// last, and a stop typed right after a step leaves nothing shown. Runs only on the two-monitor display:
// scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { pageHelpers, projectionPage, seedConsole, startSession, veiled, visibleWindow, waitFor, x } from './harness.mjs';

const STANZAS = ['Um', 'Dois', 'Tres', 'Quatro', 'Cinco', 'Seis'];

// A session whose library holds the six-stanza song, the projection on the second monitor.
async function sessionWithSong() {
  const s = await startSession();
  await s.waitForOutput('Icon set successfully on main window');
  const content = STANZAS.map((w) => `Estrofe ${w}\\nLinha ${w}`).join('\\n\\n');
  await seedConsole(s, `
    await t.invoke('add_song', { title: 'Passos', collectionName: 'CIA', number: 7, content: '${content}' });
    await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`);
  await s.run(pageHelpers);
  return s;
}

// The song found, picked and started with F5; the projection window's id once it is on the screen.
async function goLive(s) {
  await s.run(`
    const box = __q('input[aria-label="Buscar louvor"]');
    box.focus();
    __type(box, 'passos');
    const row = await __wait(() => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes('7 - Passos')));
    row.click();
    await __wait(() => document.body.textContent.includes('6 estrofes'));
    box.focus();
    __key(box, 'F5');
    await __wait(() => document.body.textContent.includes('AO VIVO'));
    document.activeElement.blur();`);
  return waitFor(() => visibleWindow('^Tessivo — Projeção$'), 15000, 'the projection window on screen');
}

describe('steps in a burst', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  before(async () => (s = await sessionWithSong()));
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('every step reaches the projection in order, and a stop right after a step stands', async () => {
    const projectionId = await goLive(s);

    // What the projection page is given, in the order it comes.
    const inProjection = await projectionPage(s);
    await inProjection(`window.__given = []; await window.__TESSIVO__.listen('update_projection', (e) => window.__given.push(e.payload.content));`);

    const consoleId = await waitFor(() => visibleWindow('^Tessivo$'), 10000, 'the console window');
    x('xdotool', 'windowactivate', '--sync', consoleId);
    x('xdotool', 'key', '--delay', '0', 'Right', 'Right', 'Right', 'Right', 'Right');
    await waitFor(() => s.run(`return document.body.textContent.includes('Estrofe 6 de 6')`), 10000, 'the console on the last stanza');
    const upper = (w) => `ESTROFE ${w.toUpperCase()}<br />LINHA ${w.toUpperCase()}`;
    await waitFor(() => inProjection(`return window.__given.length >= 5`), 10000, 'five steps in the projection page');
    assert.deepEqual(await inProjection(`return window.__given`), STANZAS.slice(1).map(upper));
    await waitFor(
      () => inProjection(`return /^ESTROFE SEIS\\s*LINHA SEIS$/i.test(document.querySelector('[data-testid="projection-text"]')?.textContent ?? '')`),
      10000,
      'the last stanza drawn',
    );

    // A step back and the stop, typed together.
    x('xdotool', 'key', '--delay', '0', 'Left', 'Escape');
    await waitFor(async () => !(await s.run(`return window.__TESSIVO__.invoke('plugin:window|is_visible', { label: 'projection' })`)), 10000, 'the projection stopped');
    assert.equal(await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`), null);
    const given = await inProjection(`return window.__given`);
    assert.equal(given.at(-1), upper('Cinco'), 'the step went out before the stop');
    await waitFor(() => veiled(projectionId), 10000, 'nothing of the projection on the screen');
  });
});

// The live song's slides are drawn ahead while one stands: a real key or a click to one of them shows it with
// its shadows from that drawing, the text the one sent.
describe('slides drawn ahead', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  before(async () => (s = await sessionWithSong()));
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('a key to the next or the previous stanza, or a click further on, shows its prepared shadows; a stop leaves nothing', async () => {
    const projectionId = await goLive(s);
    const inProjection = await projectionPage(s);
    const consoleId = await waitFor(() => visibleWindow('^Tessivo$'), 10000, 'the console window');
    x('xdotool', 'windowactivate', '--sync', consoleId);
    const shown = (word) =>
      inProjection(`
        const root = document.querySelector('[data-testid="projection-slide"]');
        const text = document.querySelector('[data-testid="projection-text"]')?.textContent ?? '';
        return { text: /^ESTROFE ${word}\\s*LINHA ${word}$/i.test(text), plated: root.hasAttribute('data-plated'),
                 plates: document.querySelectorAll('[data-testid="projection-plate"] > *').length,
                 shadow: getComputedStyle(document.querySelector('[data-testid="projection-text"] .projection-shadow-drop')).textShadow };`);

    assert.deepEqual({ ...(await shown('Um')), shadow: null }, { text: true, plated: false, plates: 0, shadow: null });
    await s.waitForOutput('[projection] Slides preparados: 1', 15000);
    x('xdotool', 'key', 'Right');
    await waitFor(async () => (await shown('Dois')).text, 10000, 'the second stanza drawn');
    assert.deepEqual(await shown('Dois'), { text: true, plated: true, plates: 1, shadow: 'none' });

    // Named after that step: the third, the first, then the rest: each of the six drawn by the sixth line.
    await s.waitForOutput('[projection] Slides preparados: 6', 15000);
    x('xdotool', 'key', 'Left');
    await waitFor(async () => (await shown('Um')).text, 10000, 'the first stanza again');
    // One picture for each shadowed text: its title and its stanza.
    assert.deepEqual(await shown('Um'), { text: true, plated: true, plates: 2, shadow: 'none' });

    // A click four cards on: named with the rest of the song.
    await s.run(`__q('[data-testid="slide-card-4"]').click()`);
    await waitFor(async () => (await shown('Cinco')).text, 10000, 'the fifth stanza drawn');
    assert.deepEqual(await shown('Cinco'), { text: true, plated: true, plates: 1, shadow: 'none' });

    x('xdotool', 'key', 'Escape');
    await waitFor(async () => !(await s.run(`return window.__TESSIVO__.invoke('plugin:window|is_visible', { label: 'projection' })`)), 10000, 'the projection stopped');
    assert.equal(await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`), null);
    await waitFor(() => veiled(projectionId), 10000, 'nothing of the projection on the screen');
  });
});
