// A library just synced from the catalogue (10,000 songs, every one new for 48 hours) on two real monitors,
// with the real wheel and clicks: the console pages it like any other list, draws only what is on screen,
// keeps the new songs' numbers and marks, and a click picks a song.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildDir, clickElement, pageHelpers, seedConsole, startSession, tempHome, waitFor, windowOrigin, windowsOf, x } from './harness.mjs';

const SONGS = 10000;

describe('a freshly synced library of 10,000 new songs', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  let pid;
  const consoleWindow = () => windowsOf(pid, 'Tessivo')[0] ?? '';
  const counter = () => s.run(`return document.querySelector('[data-testid="song-counter"]')?.textContent ?? ''`);
  const elements = () => s.run(`return document.getElementsByTagName('*').length`);

  before(async () => {
    const home = tempHome();
    execFileSync(path.join(buildDir, 'bench_seed_library'), [String(SONGS), 'new'], { env: home.env, stdio: 'ignore' });
    s = await startSession(home);
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, '');
    await s.run(pageHelpers);
    pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
    x('xdotool', 'windowactivate', '--sync', await waitFor(consoleWindow, 5000, 'the console window'));
    await waitFor(async () => (await counter()).startsWith('Exibindo'), 20000, 'the first page');
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('the first page is one page, drawn as the rows on screen, numbered and marked new', async () => {
    // A click on the first row is answered: the live panel shows the song.
    await clickElement(s, consoleWindow(), `document.querySelector('[data-testid="song-list"] [role="button"]')`);
    await waitFor(() => s.run(`return !!document.querySelector('[data-testid="song-list"] [aria-pressed="true"]')`), 10000, 'the row picked');
    assert.equal(await counter(), `Exibindo 100 de ${SONGS} louvores`);
    assert.match(await s.run(`return document.querySelector('[data-testid="new-songs"]').textContent`), /^Novo100$/);
    const first = await s.run(`const row = document.querySelector('[data-testid="song-list"] [role="button"]');
      return { text: row.textContent, marked: !!row.querySelector('.bg-accent') }`);
    assert.match(first.text, /^1\./);
    assert.equal(first.marked, true);
    const count = await elements();
    assert.ok(count < 3000, `${count} elements in the console`);
  });

  test('the real wheel pages on: the next page comes at the end of the list, numbered on, still new', async () => {
    const list = await s.run(`const r = document.querySelector('[data-testid="song-list"]').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    const { left, top } = windowOrigin(consoleWindow());
    x('xdotool', 'mousemove', String(Math.round(left + list.x)), String(Math.round(top + list.y)));
    // One wheel step at a time until the page behind the loaded rows has come.
    await waitFor(async () => {
      if ((await counter()) !== `Exibindo 100 de ${SONGS} louvores`) return true;
      x('xdotool', 'click', '--repeat', '5', '5');
      return false;
    }, 60000, 'the second page');
    assert.equal(await counter(), `Exibindo 200 de ${SONGS} louvores`);
    const row = await s.run(`return await __wait(() => document.querySelector('[data-testid="song-list"] [role="button"]:has(.bg-accent)')
      && [...document.querySelectorAll('[data-testid="song-list"] [role="button"]')].map((r) => ({ n: r.textContent.split('.')[0], marked: !!r.querySelector('.bg-accent') })))`);
    assert.ok(row.some((r) => Number(r.n) > 100), JSON.stringify(row));
    assert.ok(row.every((r) => r.marked), JSON.stringify(row));
    const count = await elements();
    assert.ok(count < 3000, `${count} elements in the console`);
  });
});
