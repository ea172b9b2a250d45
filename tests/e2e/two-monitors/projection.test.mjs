// The projection on a second monitor, with real windows: Xorg's dummy driver gives two outputs side by side
// (DUMMY0 1920x1080 at 0,0 and DUMMY1 1280x1024 at 1920,0) and openbox carries out full screen and keep-above.
// Run through scripts/with-display.sh --two-monitors; on any other display the suite is skipped.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { startSession, waitFor, x } from '../harness.mjs';

function quietly(cmd, ...args) {
  try {
    return x(cmd, ...args);
  } catch (_) {
    return '';
  }
}

// Lights the second output of the dummy driver; false when this display has none.
function twoOutputs() {
  if (!/^DUMMY1 /m.test(quietly('xrandr', '-q'))) return false;
  // Monitors defined without outputs hide nothing from GTK but would confuse the count.
  for (const m of ['LEFT-1', 'RIGHT-1']) quietly('xrandr', '--delmonitor', m);
  quietly('xrandr', '--newmode', 'tessivo-1280x1024', '108.00', '1280', '1328', '1440', '1688', '1024', '1025', '1028',
    '1066', '+hsync', '+vsync');
  quietly('xrandr', '--addmode', 'DUMMY1', 'tessivo-1280x1024');
  quietly('xrandr', '--output', 'DUMMY0', '--mode', '1920x1080', '--pos', '0x0', '--primary', '--output', 'DUMMY1',
    '--mode', 'tessivo-1280x1024', '--pos', '1920x0');
  return /^DUMMY1 connected 1280x1024\+1920\+0/m.test(quietly('xrandr', '-q'));
}

const ready = twoOutputs();

describe('projection on the second monitor', { skip: ready ? false : 'needs the two-output dummy X server' }, () => {
  let s;
  const invoke = (cmd, args = {}) => s.run(`return window.__TESSIVO__.invoke(arguments[0], arguments[1])`, cmd, args);
  const visible = () => invoke('plugin:window|is_visible', { label: 'projection' });
  const slide = (itemType, content) => ({ monitor: 'DUMMY1', title: itemType === 'empty' ? '' : 'Hino', content, itemType });
  const windowId = () => quietly('xdotool', 'search', '--name', '^Tessivo — Projeção$').split('\n')[0];

  let wired = false;
  const skipUnwired = (t) => {
    if (!wired) t.skip('the projection commands are not in the command table yet');
    return !wired;
  };

  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    try {
      await invoke('get_current_slide');
      wired = true;
    } catch (e) {
      if (!/^Command get_current_slide not found/.test(e.message)) throw e;
    }
  });
  after(async () => {
    await s?.close();
    s?.home.remove();
  });

  test('get_monitors lists both outputs in physical pixels', async (t) => {
    if (skipUnwired(t)) return;
    const monitors = await invoke('get_monitors');
    assert.deepEqual(monitors, [
      { name: 'DUMMY0', label: 'DUMMY0 (1920x1080)', width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 },
      { name: 'DUMMY1', label: 'DUMMY1 (1280x1024)', width: 1280, height: 1024, scale_factor: 1, position_x: 1920, position_y: 0 },
    ]);
  });

  test('empty slide keeps the prepared window hidden; the next slide shows it full screen and above', async (t) => {
    if (skipUnwired(t)) return;
    // The window as the console prepares it: hidden, on the chosen monitor.
    await s.run(`
      const t = window.__TESSIVO__;
      if ((await t.invoke('plugin:window|get_all_windows')).includes('projection'))
        await t.invoke('plugin:window|destroy', { label: 'projection' });
      await new Promise((r) => setTimeout(r, 200));
      await t.invoke('plugin:webview|create_webview_window', { options: { label: 'projection', url: 'index.html#/projection',
        title: 'Tessivo — Projeção', decorations: false, x: 1920, y: 0, width: 1280, height: 1024, visible: false } });`);
    assert.ok((await invoke('plugin:window|get_all_windows')).includes('projection'));

    assert.equal(await invoke('project_slide', slide('empty', '')), null);
    await s.waitForOutput('[projection] Sincronizando monitor state com janela existente (frontend prewarm)');
    await s.waitForOutput("[projection] reuse: already_visible=false, item_type='empty'");
    await sleep(1000); // past both fallbacks
    assert.equal(await visible(), false);
    assert.equal((await invoke('init_database')).settings.last_projected_monitor, 'DUMMY1');

    assert.equal(await invoke('project_slide', slide('song', 'Santo, santo, santo')), null);
    await s.waitForOutput("[projection] Reutilizando janela existente no monitor 'DUMMY1'");
    await s.waitForOutput("[projection] reuse: already_visible=false, item_type='song'");
    await waitFor(
      () => s.output.includes('[projection] Paint-ack recebido (token=1), exibindo janela') ||
        s.output.includes('[projection] Fallback: show após 700ms sem paint-ack (token=1)'),
      5000, 'the show line');
    await waitFor(visible, 5000, 'the window to be shown');
    const id = await waitFor(windowId, 5000, 'the projection window on the display');
    await waitFor(() => /_NET_WM_STATE_FULLSCREEN/.test(quietly('xprop', '-id', id, '_NET_WM_STATE')), 5000, 'full screen');
    assert.match(x('xprop', '-id', id, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
    const geometry = x('xwininfo', '-id', id);
    assert.match(geometry, /Absolute upper-left X:\s+1920\n/);
    assert.match(geometry, /Absolute upper-left Y:\s+0\n/);
    assert.match(geometry, /Width: 1280\n/);
    assert.match(geometry, /Height: 1024\n/);
    const current = await invoke('get_current_slide');
    assert.equal(current.content, 'Santo, santo, santo');
    assert.ok(!('token' in current));
  });

  test('close_projection hides the window and it stays hidden', async (t) => {
    if (skipUnwired(t)) return;
    assert.equal(await invoke('close_projection'), null);
    await s.waitForOutput('[projection] Projeção fechada com sucesso');
    assert.equal(await visible(), false);
    await sleep(1000);
    assert.equal(await visible(), false);
    assert.doesNotMatch(quietly('xprop', '-id', windowId(), '_NET_WM_STATE'), /_NET_WM_STATE_(FULLSCREEN|ABOVE)/);
    assert.equal(await invoke('get_current_slide'), null);
  });
});
