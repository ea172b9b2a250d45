// The operator's first key after a start, with real clicks and keys on two monitors: the first song clicked
// and F5 pressed a moment later put that song on the projector, whatever the console was still preparing.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { projectionPage, quietly, startSession, tempHome, waitFor, windowOrigin, windowsOf, x } from './harness.mjs';

describe('the first F5 after a start', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  let pid;
  const home = tempHome();
  const windows = (title) =>
    quietly('xdotool', 'search', '--onlyvisible', '--pid', String(pid), '--name', '.')
      .split('\n')
      .filter((id) => id && quietly('xdotool', 'getwindowname', id) === title);
  const covers = (id, left) =>
    new RegExp(`Absolute upper-left X:\\s+${left}\\n\\s+Absolute upper-left Y:\\s+0\\n[^]*Width: 1920\\n\\s+Height: 1080\\n`).test(
      quietly('xwininfo', '-id', id),
    );
  // Shown, not veiled: the prepared window waits mapped, with nothing of it on the screen.
  const projectionOn = (left) => windowsOf(pid, 'Tessivo — Projeção').some((id) => covers(id, left));
  const projectionLines = () => s.output.split('\n').filter((l) => l.includes('[projection]')).join('\n');

  before(async () => {
    // A library the operator built earlier, the projector used last time: then a real start.
    s = await startSession(home);
    await s.waitForOutput('Icon set successfully on main window');
    await s.run(`
      const t = window.__TESSIVO__;
      await t.invoke('save_setting', { key: 'auto_sync_enabled', value: 'false' });
      await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });
      for (let i = 1; i <= 30; i++)
        await t.invoke('add_song', { title: 'Louvor ' + String(i).padStart(2, '0'), collectionName: 'CIA', number: i,
          content: 'Primeira estrofe do louvor ' + i + '\\nLinha dois\\n\\nSegunda estrofe do louvor ' + i + '\\nLinha quatro' });`);
    await s.close();
    s = await startSession(home);
    await s.waitForOutput('Icon set successfully on main window');
    pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
  });
  after(async () => {
    await s?.close();
    home.remove();
  });

  test('click the first song, F5 0.2 s later: the song goes live on DUMMY1', async () => {
    // Where the first row stands on the display, as soon as the console shows it.
    const row = await waitFor(async () => {
      try {
        return await s.run(`
          const r = document.querySelector('[role="button"][data-testid^="song-"]');
          if (!r || document.querySelector('.splash-screen')) return null;
          const b = r.getBoundingClientRect();
          return { x: Math.round(b.left + 40), y: Math.round(b.top + b.height / 2), text: r.textContent };`);
      } catch (_) {
        return null;
      }
    }, 20000, 'the first song row');
    const consoleId = await waitFor(() => windows('Tessivo')[0], 5000, 'the console window');
    const { left, top } = windowOrigin(consoleId);
    // One xdotool run, so the 0.2 s between the click and the key is the operator's, not the machine's.
    x('xdotool', 'mousemove', String(left + row.x), String(top + row.y), 'click', '1', 'sleep', '0.2', 'key', 'F5');

    await waitFor(() => s.run(`return document.body.textContent.includes('AO VIVO')`), 10000, 'the console live').catch(async (e) => {
      const alerts = await s.run(`return [...document.querySelectorAll('[role="alert"]')].map((a) => a.textContent).join(' | ')`);
      throw new Error(`${e.message}\nalerts: ${alerts}\n${projectionLines()}`);
    });
    await waitFor(() => projectionOn(1920), 15000, 'the projection full screen on DUMMY1').catch((e) => {
      throw new Error(`${e.message}\n${projectionLines()}`);
    });
    // The window is shown as soon as it is made; the slide is sent to it after.
    const current = await waitFor(async () => {
      const slide = await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`);
      return slide && slide.content ? slide : null;
    }, 5000, 'the first slide');
    assert.match(current.title, /^1 - Louvor 01$/, row.text);
    // What the audience's window draws is that song's first stanza, in the face its slide names.
    const drawn = await (await projectionPage(s))(`
      const text = document.querySelector('[data-testid="projection-text"]');
      const family = getComputedStyle(text.querySelector('div div')).fontFamily;
      return { text: text.textContent, title: document.querySelector('[data-testid="projection-title"]')?.textContent,
        loaded: document.fonts.check('700 16px ' + family) };`);
    assert.match(drawn.text, /^Primeira estrofe do louvor 1Linha dois$/i);
    assert.equal(drawn.title, '1 - Louvor 01');
    assert.equal(drawn.loaded, true);
    assert.equal(quietly('xdotool', 'getactivewindow'), consoleId);
  });

  test('live, click another song and → 0.1 s later: that song steps, the one left never does', async () => {
    const sends = () => s.output.split('\n').filter((l) => l.includes('[projection] project_slide chamado')).length;
    const sentBefore = sends();
    const row = await s.run(`
      const r = [...document.querySelectorAll('[role="button"][data-testid^="song-"]')][1];
      const b = r.getBoundingClientRect();
      return { x: Math.round(b.left + 40), y: Math.round(b.top + b.height / 2), text: r.textContent, id: r.dataset.testid };`);
    assert.match(row.text, /Louvor 02/);
    const { left, top } = windowOrigin(windows('Tessivo')[0]);
    x('xdotool', 'mousemove', String(left + row.x), String(top + row.y), 'click', '1', 'sleep', '0.1', 'key', 'Right');

    const current = await waitFor(async () => {
      const slide = await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`);
      return slide?.content === 'SEGUNDA ESTROFE DO LOUVOR 2<br />LINHA QUATRO' ? slide : null;
    }, 10000, "the second song's second stanza live").catch(async (e) => {
      throw new Error(`${e.message}; now: ${JSON.stringify(await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`))}`);
    });
    // One slide went out, that one: nothing of the song left reached the wall on the way.
    assert.equal(sends() - sentBefore, 1);
    assert.equal(await s.run(`return document.querySelector('[data-testid="${row.id}"]').getAttribute('aria-pressed')`), 'true');
    const inProjection = await projectionPage(s);
    const drawn = await waitFor(
      async () => {
        const text = await inProjection(`return document.querySelector('[data-testid="projection-text"]')?.textContent`);
        return /^Segunda estrofe do louvor 2Linha quatro$/i.test(text ?? '') ? text : null;
      },
      10000,
      'the projector drawing it',
    );
    assert.ok(drawn);
  });
});
