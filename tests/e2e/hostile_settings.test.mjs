// Number settings the table holds as text, left broken by hand or by an old write: the console still puts a
// song on the projector, drawn with the defaults in their place.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { pageHelpers, projectionPage, seedConsole, startSession, visibleWindow, waitFor } from './harness.mjs';

const HOSTILE = {
  contentAreaWidth: 'largura',
  contentAreaTop: 'NaN',
  titleAreaHeight: 'Infinity',
  songLyricsSize: '1e100',
  songTitleSize: '1e400',
};

describe('broken number settings', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, `
      await t.invoke('add_song', { title: 'Quebrado', collectionName: 'CIA', number: 9, content: 'Primeira estrofe\\n\\nSegunda' });
      await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });
      for (const [key, value] of Object.entries(arguments[0])) await t.invoke('save_setting', { key, value });`, [HOSTILE]);
    await s.run(pageHelpers);
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('the slide reaches the projector with the default sizes and areas', async () => {
    await s.run(`
      const box = __q('input[aria-label="Buscar louvor"]');
      box.focus();
      __type(box, 'quebrado');
      const row = await __wait(() => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes('9 - Quebrado')));
      row.click();
      await __wait(() => document.body.textContent.includes('2 estrofes'));
      box.focus();
      __key(box, 'F5');`);
    await waitFor(() => s.run(`return document.body.textContent.includes('AO VIVO')`), 10000, 'the console live').catch(async (e) => {
      const alerts = await s.run(`return [...document.querySelectorAll('[role="alert"]')].map((a) => a.textContent).join(' | ')`);
      throw new Error(`${e.message}\nalerts: ${alerts}\n${s.output.split('\n').filter((l) => l.includes('[projection]')).join('\n')}`);
    });
    await waitFor(() => visibleWindow('^Tessivo — Projeção$'), 15000, 'the projection window on screen');
    await waitFor(async () => /primeira estrofe/i.test((await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`))?.content ?? ''),
      10000, 'the stanza as the current slide').catch((e) => {
      throw new Error(`${e.message}\n${s.output.split('\n').filter((l) => /\[projection\]|project_slide/.test(l)).slice(-15).join('\n')}`);
    });
    const inProjection = await projectionPage(s);
    const drawn = await waitFor(() => inProjection(`
      const text = document.querySelector('[data-testid="projection-text"]');
      return text && /primeira estrofe/i.test(text.textContent) ? { text: text.textContent, size: text.style.fontSize } : null;`),
      10000, 'the stanza on the projector');
    assert.equal(drawn.size, '72px');
    for (const key of Object.keys(HOSTILE)) assert.match(s.output, new RegExp(`\\[db\\] Valor inválido para ${key}:`));
  });
});
