// The projection on the second monitor with real windows: the console's prepared window on DUMMY1 is veiled
// for its empty slide, the next slide shows it full screen and above there, and close veils it for good.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { buildDir, quietly, showsSettled, startSession, tempHome, veiled, waitFor, x } from './harness.mjs';

describe('projection on the second monitor', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  const home = tempHome();
  const invoke = (cmd, args = {}) => s.run(`return window.__TESSIVO__.invoke(arguments[0], arguments[1])`, cmd, args);
  const visible = () => invoke('plugin:window|is_visible', { label: 'projection' });
  // This program's windows by title: other suites on the same display have theirs.
  const ownWindow = (title) => {
    for (const id of quietly('xdotool', 'search', '--name', `^${title}$`).split('\n').filter(Boolean)) {
      const pid = quietly('xdotool', 'getwindowpid', id);
      try {
        if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${home.data}`)) return id;
      } catch (_) {}
    }
    return '';
  };
  const windowId = () => ownWindow('Tessivo — Projeção');
  const consoleId = () => ownWindow('Tessivo');

  before(async () => {
    // Last time the operator projected on DUMMY1: the console now prepares its hidden window there.
    s = await startSession(home);
    await s.waitForOutput('Icon set successfully on main window');
    await invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });
    await s.close();
    s = await startSession(home);
    await s.waitForOutput('Icon set successfully on main window');
  });
  after(async () => {
    await s?.close();
    home.remove();
  });

  test('get_monitors lists both outputs in physical pixels', async () => {
    assert.deepEqual(await invoke('get_monitors'), [
      { name: 'DUMMY0', label: 'DUMMY0 (1920x1080)', width: 1920, height: 1080, scale_factor: 1, position_x: 0, position_y: 0 },
      { name: 'DUMMY1', label: 'DUMMY1 (1920x1080)', width: 1920, height: 1080, scale_factor: 1, position_x: 1920, position_y: 0 },
    ]);
  });

  test('empty slide keeps the prepared window hidden; the next slide shows it full screen and above', async () => {
    // The console's own "empty" slide for its prepared window.
    await s.waitForOutput("[projection] project_slide chamado — monitor='DUMMY1', item_type='empty', content_len=0", 20000);
    await s.waitForOutput('[projection] Sincronizando monitor state com janela existente (frontend prewarm)');
    assert.match(s.output, /\[projection\] needs_new_window=false \(window_exists=true, is_ready=(true|false), current_monitor='', requested='DUMMY1'\)/);
    await s.waitForOutput("[projection] reuse: already_visible=false, item_type='empty'");
    // The blank slide reached its page, at once or by the ready signal's wait (its own line either way).
    const after = s.output.lastIndexOf("item_type='empty'");
    await waitFor(() => /emit_or_wait_ready: is_ready=true|Emitindo payload pendente|Fallback: emitindo payload/.test(s.output.slice(after)),
      5000, 'the blank slide handed to its page');
    assert.equal(await visible(), false);
    assert.equal((await invoke('init_database')).settings.last_projected_monitor, 'DUMMY1');
    // Veiled in its place: mapped full screen over DUMMY1 with nothing of it on the screen, the console
    // keeping the keyboard.
    const covers = /Absolute upper-left X:\s+1920\n\s+Absolute upper-left Y:\s+0\n[^]*Width: 1920\n\s+Height: 1080\n/;
    const prepared = await waitFor(() => {
      const id = windowId();
      return id && veiled(id) && covers.test(quietly('xwininfo', '-id', id)) ? id : null;
    }, 5000, 'the prepared window veiled over DUMMY1');
    assert.equal(await invoke('plugin:window|is_fullscreen', { label: 'projection' }), true);
    assert.notEqual(quietly('xdotool', 'getactivewindow'), prepared);

    // The first show the program arms is this slide's (token 1): the blank slide armed none that could
    // uncover the window later.
    const song = { monitor: 'DUMMY1', title: 'Hino', content: 'Santo, santo, santo', itemType: 'song' };
    assert.equal(await invoke('project_slide', song), null);
    await s.waitForOutput("[projection] Reutilizando janela existente no monitor 'DUMMY1'");
    await s.waitForOutput("[projection] reuse: already_visible=false, item_type='song'");
    const songAt = s.output.lastIndexOf("item_type='song'");
    await waitFor(
      () => /\[projection\] (Paint-ack recebido \(token=1\), exibindo janela|Fallback: show após 700ms sem paint-ack \(token=1\))/
        .test(s.output.slice(songAt)),
      5000, 'the show line of token 1');
    await waitFor(visible, 5000, 'the window to be shown');
    const id = await waitFor(windowId, 5000, 'the projection window on the display');
    await waitFor(() => /_NET_WM_STATE_FULLSCREEN/.test(quietly('xprop', '-id', id, '_NET_WM_STATE')), 5000, 'full screen');
    assert.match(x('xprop', '-id', id, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
    await waitFor(() => covers.test(quietly('xwininfo', '-id', id)), 5000, 'the window to cover DUMMY1').catch(() => {});
    assert.match(x('xwininfo', '-id', id), covers);
    const current = await invoke('get_current_slide');
    assert.equal(current.content, 'Santo, santo, santo');
    assert.ok(!('token' in current));
  });

  test('after the wall has been still, the next stanza repaints only what changed on it', async () => {
    // The engine drops the frame it keeps of a view in a window that is not the active one some 10 s after
    // it last drew; the next change then repaints the whole monitor. The projection never holds the
    // keyboard, so its window must count as active, also once the operator clicked it and went back to
    // the console. The still wall is the condition itself: a busy machine can only delay the engine's drop
    // (the test then passes without proving it), never fail a sound build.
    const projection = windowId();
    x('xdotool', 'mousemove', '2880', '1000', 'click', '1');
    await waitFor(() => quietly('xdotool', 'getactivewindow') === projection, 10000, 'the clicked projection to take the keyboard');
    x('xdotool', 'windowactivate', '--sync', consoleId());
    await waitFor(() => quietly('xdotool', 'getactivewindow') === consoleId(), 10000, 'the console to take the keyboard back');
    await sleep(12000);
    const probe = spawn(path.join(buildDir, 'bench_pixel_probe'), ['--timeout', '3000'], { stdio: ['pipe', 'pipe', 'inherit'] });
    const lines = readline.createInterface({ input: probe.stdout })[Symbol.asyncIterator]();
    try {
      await lines.next(); // ready
      // Damage on the projector, gathered half a second at a time until the change is over.
      const damaged = async () => {
        probe.stdin.write('idle 500\n');
        const answer = (await lines.next()).value;
        return answer.split(' ')[3].split(';').filter(Boolean).map((r) => r.split(/[,x]/).map(Number)).filter(([left]) => left >= 1920);
      };
      const first = damaged();
      assert.equal(await invoke('project_slide', { monitor: 'DUMMY1', title: 'Hino', content: 'Deus dos exércitos', itemType: 'song' }), null);
      const onProjector = await first;
      // Until a half second without damage after some came (at most 30 s without any).
      for (let batch = onProjector, waits = 0; batch.length > 0 || (onProjector.length === 0 && waits++ < 60); ) {
        batch = await damaged();
        onProjector.push(...batch);
      }
      const seen = onProjector.map((r) => r.join(',')).join('; ');
      assert.ok(onProjector.length > 0, 'the stanza reached the projector');
      assert.ok(onProjector.every(([, y, w, h]) => !(y === 0 && w === 1920 && h === 1080)), `only the text repainted: ${seen}`);
      assert.equal((await invoke('get_current_slide')).content, 'Deus dos exércitos');
    } finally {
      probe.stdin.end();
    }
    // The keyboard stayed with the console.
    assert.notEqual(quietly('xdotool', 'getactivewindow'), windowId());
  });

  test('close_projection hides the window and it stays hidden', async () => {
    assert.equal(await invoke('close_projection'), null);
    await s.waitForOutput('[projection] Projeção fechada com sucesso');
    assert.equal(await visible(), false);
    // Every show armed before the close has met its fallback: none of them can uncover the window now.
    await showsSettled(s);
    assert.equal(await visible(), false);
    // Veiled, not unmapped: full screen in its place for the next start, nothing of it on the screen.
    assert.equal(await invoke('plugin:window|is_fullscreen', { label: 'projection' }), true);
    assert.ok(veiled(windowId()), 'the window veiled');
    assert.equal(await invoke('get_current_slide'), null);
  });

  test('a close sent right behind a slide wins over the show that slide armed', async () => {
    // Sent together, in this order: the slide arms a show (paint acknowledgement or 700 ms fallback).
    const painted = await s.run(`
      const t = window.__TESSIVO__;
      const painted = [];
      await t.listen('projection-painted', (e) => painted.push(e.payload));
      await Promise.all([
        t.invoke('project_slide', { monitor: 'DUMMY1', title: 'Hino', content: 'Outra estrofe', itemType: 'song' }),
        t.invoke('close_projection'),
      ]);
      const end = Date.now() + 5000;
      while (painted.length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
      return painted.map((p) => p.token);`);
    assert.ok(painted.length > 0, 'the projection page painted the slide');
    // The show that slide armed, found cancelled by its fallback: nothing can uncover the window after it.
    await s.waitForOutput(`[projection] Fallback: show após 700ms dispensado (token=${painted.at(-1)})`);
    assert.equal(await visible(), false);
    assert.ok(veiled(windowId()), 'the window veiled');
    assert.equal(await invoke('get_current_slide'), null);
  });
});
