// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startSession, waitFor } from './harness.mjs';

describe('two monitors', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
  });
  after(async () => {
    await s.close();
    s.home.remove();
  });

  test('monitors by connector name, in physical pixels', async () => {
    const monitors = await s.run(`return window.__TESSIVO__.invoke('get_monitors')`);
    assert.deepEqual(
      monitors.map((m) => [m.name, m.position_x, m.position_y, m.width, m.height, m.scale_factor]),
      [
        ['DUMMY0', 0, 0, 1920, 1080, 1],
        ['DUMMY1', 1920, 0, 1920, 1080, 1],
      ],
    );
  });

  test('a window placed on the second monitor goes full screen there', async () => {
    await s.run(`
      const t = window.__TESSIVO__;
      // a label of its own: the console keeps its hidden projection window meanwhile
      await t.invoke('plugin:webview|create_webview_window', { options: { label: 'second-screen', url: 'index.html#/projection',
        title: 'Tessivo — Projeção', decorations: false, alwaysOnTop: true, x: 1920, y: 0, width: 1920, height: 1080 } });
      await new Promise((r) => setTimeout(r, 500));
      await t.invoke('plugin:window|set_fullscreen', { label: 'second-screen', value: true });`);
    const pos = await waitFor(async () => {
      const p = await s.run(`return window.__TESSIVO__.invoke('plugin:window|outer_position', { label: 'second-screen' })`);
      const full = await s.run(`return window.__TESSIVO__.invoke('plugin:window|is_fullscreen', { label: 'second-screen' })`);
      return full && p.x === 1920 ? p : null;
    }, 5000, 'full screen on DUMMY1');
    assert.deepEqual(pos, { x: 1920, y: 0 });
  });
});
