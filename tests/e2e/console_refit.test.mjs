// The console stays whole on its own monitor when that monitor changes under it, with real input on two
// monitors: its screen drops from 1920 × 1080 to 1024 × 700 while a song is live on the projector, and the
// console is fitted again into what is left of its screen, never under the wall; a double click on its
// title bar maximises it there, and Esc leaves it there. A panel that takes the bottom of its screen and goes
// again: fitted to what is left each time. And the frame the window manager puts around the window may change
// after the fit (announced late, taken off, put back): the window is fitted again to it.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  clickElement, frameOf, pageHelpers, quietly, seedConsole, setPrimaryMode, startSession, waitFor, windowOrigin, windowsOf, x,
} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const inside = (f, w, h) => f.left >= 0 && f.top >= 0 && f.left + f.width <= w && f.top + f.height <= h;
const fitLines = (s, w, h) => s.output.split('\n').filter((l) => l.startsWith(`[setup] Tela: ${w}x${h} `)).length;

describe('the console fitted again to its own monitor', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let restore = null;
  after(() => restore?.());

  async function start() {
    const s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, `
      await t.invoke('add_song', { title: 'Castelo Forte', collectionName: 'CIA', number: 1, content: 'Primeira\\n\\nSegunda' });
      await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`);
    await s.run(pageHelpers);
    const pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
    const id = await waitFor(() => windowsOf(pid, 'Tessivo')[0], 10000, 'the console window');
    return { s, pid, id };
  }

  test('its screen drops to 1024 × 700 while live: the console fits what is left of it, maximises there and stays there', async () => {
    const { s, pid, id } = await start();
    try {
      await waitFor(() => inside(frameOf(id), 1920, 1080) && frameOf(id).width === 1202, 10000, 'the console fitted on DUMMY0');
      x('xdotool', 'windowactivate', '--sync', id);
      await clickElement(s, id, `document.querySelector('[role="button"][data-testid^="song-"]')`);
      await s.run(`await __wait(() => document.body.textContent.includes('2 estrofes'))`);
      x('xdotool', 'key', 'F5');
      await s.run(`await __wait(() => document.body.textContent.includes('AO VIVO'))`);
      const wall = await waitFor(() => windowsOf(pid, 'Tessivo — Projeção')[0], 10000, 'the projection window');
      await waitFor(() => frameOf(wall).left === 1920, 10000, 'the projection on DUMMY1');

      restore = setPrimaryMode(1024, 700);
      await waitFor(() => fitLines(s, 1024, 700) > 0, 10000, `a new fit for 1024 × 700:\n${s.output}`);
      const fitted = await waitFor(() => {
        const f = frameOf(id);
        return inside(f, 1024, 700) && f.width === 1024 && f.height === 700 ? f : null;
      }, 10000, `the console's frame filling DUMMY0's 1024 × 700: ${JSON.stringify(frameOf(id))}`);
      assert.ok(fitted);
      await waitFor(() => frameOf(wall).left === 1024, 10000, 'the projection beside it, on DUMMY1');
      assert.equal((await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`)).title, '1 - Castelo Forte');

      // A double click on its title bar: maximised on its own monitor, not on the projector's.
      const { left, top } = windowOrigin(id);
      x('xdotool', 'mousemove', String(left + 300), String(Math.max(2, top - 10)), 'click', '--repeat', '2', '--delay', '80', '1');
      await waitFor(() => /_NET_WM_STATE_MAXIMIZED_HORZ/.test(quietly('xprop', '-id', id, '_NET_WM_STATE')), 10000, 'the console maximised');
      await waitFor(() => inside(frameOf(id), 1024, 700) && frameOf(id).width === 1024, 10000,
        `the maximised console on DUMMY0: ${JSON.stringify(frameOf(id))}`);
      // Esc stops the projection; the console is where it was, on its own screen.
      x('xdotool', 'windowactivate', '--sync', id, 'key', 'Escape');
      await s.run(`await __wait(() => document.body.textContent.includes('Preview'))`);
      assert.ok(inside(frameOf(id), 1024, 700), JSON.stringify(frameOf(id)));
      assert.equal(await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`), null);
    } finally {
      await s.close();
      s.home.remove();
      restore?.();
      restore = null;
    }
  });

  test('a panel takes the bottom of its screen, then goes: the console is fitted to what is left each time', async () => {
    const { s, id } = await start();
    let panel = null;
    try {
      const centred = (f, h) => f.top === Math.floor((h - f.height) / 2) && f.left === Math.floor((1920 - f.width) / 2);
      await waitFor(() => centred(frameOf(id), 1080), 10000, `the console centred on DUMMY0: ${JSON.stringify(frameOf(id))}`);
      const fits = fitLines(s, 1920, 1080);
      panel = startPanel(0, 1920, 200);
      await waitFor(() => /_NET_WORKAREA\(CARDINAL\) = 0, 0, 3840, 880/.test(quietly('xprop', '-root', '_NET_WORKAREA')), 10000,
        `the work area without the panel: ${quietly('xprop', '-root', '_NET_WORKAREA')}`);
      await waitFor(() => fitLines(s, 1920, 1080) > fits && centred(frameOf(id), 880), 10000,
        `the console centred above the panel: ${JSON.stringify(frameOf(id))}`);
      panel.stdin.end();
      await waitFor(() => /= 0, 0, 3840, 1080/.test(quietly('xprop', '-root', '_NET_WORKAREA')), 10000, 'the panel gone');
      await waitFor(() => centred(frameOf(id), 1080), 10000, `the console centred on the whole screen again: ${JSON.stringify(frameOf(id))}`);
    } finally {
      panel?.stdin.end();
      await s.close();
      s.home.remove();
    }
  });

  test('the frame taken off and put back after the fit: the window is fitted to each', async () => {
    restore = setPrimaryMode(1024, 700);
    const { s, id } = await start();
    try {
      const framed = (f) => inside(f, 1024, 700) && f.width === 1024 && f.height === 700 && f.height > windowSize(id).height;
      await waitFor(() => framed(frameOf(id)), 10000, `the console fitted with its frame: ${JSON.stringify(frameOf(id))}`);
      // Without decorations the window itself takes the whole screen; with them again, it gives the title bar room.
      decorations(id, 'off');
      await waitFor(() => /= 0, 0, 0, 0/.test(quietly('xprop', '-id', id, '_NET_FRAME_EXTENTS')), 10000, 'the frame taken off');
      await waitFor(() => {
        const w = windowSize(id);
        return w.width === 1024 && w.height === 700;
      }, 10000, `the window filling the screen: ${JSON.stringify(windowSize(id))}`);
      decorations(id, 'on');
      await waitFor(() => framed(frameOf(id)), 10000, `the console fitted with its frame again: ${JSON.stringify(frameOf(id))}`);
      await waitFor(() => s.run(`return innerHeight === ${windowSize(id).height} && innerHeight < 700`), 10000, 'the page at the window size');
    } finally {
      await s.close();
      s.home.remove();
      restore();
      restore = null;
    }
  });
});

function decorations(id, onOrOff) {
  x('python3', path.join(here, 'set_decorations.py'), id, onOrOff);
}

// A panel along the bottom of the screen from x = left to x = right, `height` px high: gone when its
// process ends.
function startPanel(left, right, height) {
  const panel = spawn('python3', [path.join(here, 'strut_panel.py'), String(left), String(right), String(height)],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  return panel;
}

// The window's own area, without its frame.
function windowSize(id) {
  const info = quietly('xwininfo', '-id', id);
  return { width: Number(/Width:\s+(\d+)/.exec(info)[1]), height: Number(/Height:\s+(\d+)/.exec(info)[1]) };
}
