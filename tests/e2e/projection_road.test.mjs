// The road of one slide through the real program: the console prepares its hidden projection
// window at start, a slide sent with project_slide is drawn there by the projection view and
// acknowledged with its token, and the native side then shows the window without its fallback.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startSession, tempHome, waitFor } from './harness.mjs';

describe('projection road', () => {
  let s;
  before(async () => {
    // The only monitor was projected on before (a lone monitor is the console's and is never taken by
    // itself): the console prepares the window there at start.
    const home = tempHome();
    s = await startSession(home);
    await s.waitForOutput('Icon set successfully on main window');
    await s.run(`const [m] = await window.__TESSIVO__.invoke('get_monitors');
      await window.__TESSIVO__.invoke('save_setting', { key: 'last_projected_monitor', value: m.name });`);
    await s.close();
    s = await startSession(home);
    // The console's start-up prewarm: the hidden window and its blank slide.
    await s.waitForOutput("item_type='empty'", 20000);
    await s.waitForOutput('[projection] projection-ready recebido', 20000);
  });
  after(async () => {
    await s.close();
    s.home.remove();
  });

  test('a slide sent with project_slide is drawn by the projection view and acknowledged with its token', async () => {
    const r = await s.run(`
      const t = window.__TESSIVO__;
      const painted = [];
      await t.listen('projection-painted', (record) => painted.push(record.payload));
      const hiddenBefore = !(await t.invoke('plugin:window|is_visible', { label: 'projection' }));
      const [m] = await t.invoke('get_monitors');
      await t.invoke('project_slide', { monitor: m.name, title: 'Santo', content: 'SANTO É O SENHOR',
        itemType: 'song', background: '/backgrounds/bg-song.png', titleSize: 32, lyricsSize: 72 });
      for (let i = 0; i < 200 && painted.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
      return { hiddenBefore, painted, slide: await t.invoke('get_current_slide') };`);
    assert.equal(r.hiddenBefore, true);
    assert.equal(r.painted.length, 1);
    assert.equal(r.slide.content, 'SANTO É O SENHOR');
    await s.waitForOutput(`[projection] Paint-ack recebido (token=${r.painted[0].token}), exibindo janela`);
    await waitFor(() => s.run(`return window.__TESSIVO__.invoke('plugin:window|is_visible', { label: 'projection' })`), 5000, 'the shown window');
    assert.doesNotMatch(s.output, /Fallback: show após 700ms sem paint-ack/);
  });
});
