// The update check's failure, met at start-up: the connectivity probe answers, the update server does not.
// The banner that appears by itself says why, and moves nothing the operator may be about to click.
// The probe's and the releases' ports are the test build's fixed loopback ones (run in a private network).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { listenProbe, seedConsole, startSession, waitFor } from './harness.mjs';

describe('update banner', () => {
  let s;
  let probe;
  let listening = false;
  before(async () => {
    probe = await listenProbe();
    listening = probe !== null;
    if (!listening) return;
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, `
      for (let i = 1; i <= 30; i++) await t.invoke('add_song', { title: 'Hino ' + i, collectionName: 'CIA', number: i, content: 'Letra' });`);
  });
  after(async () => {
    await s?.close();
    s?.home.remove();
    if (listening) probe.close();
  });

  test('the check failure says why and the console under the pointer stays where it was', async (t) => {
    if (!listening) return t.skip('port 47804 is taken');
    // Where the search box, the first songs and the filters stand before the check runs (5 s after start).
    const places = `return ['input[aria-label="Buscar louvor"]', '[role="button"][data-testid^="song-"]', 'button[aria-pressed]']
      .map((sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return { sel, x: r.left, y: r.top, w: r.width, h: r.height }; });`;
    const before = await s.run(places);
    assert.equal(await s.run(`return document.querySelector('[data-testid="update-banner"]')`), null, 'the check ran before the console was measured');
    const text = await waitFor(() => s.run(`const b = document.querySelector('[data-testid="update-banner"]'); return b && b.textContent;`),
      20000, 'the update banner');
    assert.match(text, /^Erro ao verificar atualizacao: não foi possível conectar ao servidor \(/);
    assert.deepEqual(await s.run(places), before);
    // Nothing covers them either: a click on each lands on it.
    const hit = await s.run(`return arguments[0].map((p) => { const el = document.querySelector(p.sel);
      return el.contains(document.elementFromPoint(p.x + p.w / 2, p.y + p.h / 2)); });`, before);
    assert.deepEqual(hit, [true, true, true]);
  });
});
