// The projection on two real monitors, as an operator meets it: a first start prepares it on the monitor the
// console is not on, F5 shows it there while the console keeps the keyboard, and unplugging that monitor stops
// the projection instead of moving it over the console.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { pageHelpers, quietly, showsSettled, startSession, tempHome, waitFor, windowsOf, x } from './harness.mjs';

const restoreOutput = () => quietly('xrandr', '--output', 'DUMMY1', '--mode', '1920x1080', '--pos', '1920x0');

describe('projection and the operator\'s monitors', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  let pid;
  // This program's windows with exactly this title (xdotool's own pattern match is unreliable on "—" and "ç").
  const windows = (title) =>
    quietly('xdotool', 'search', '--onlyvisible', '--pid', String(pid), '--name', '.')
      .split('\n')
      .filter((id) => id && quietly('xdotool', 'getwindowname', id) === title);
  const consoleWindow = () => windows('Tessivo')[0] ?? '';
  const projectionShown = () => windowsOf(pid, 'Tessivo — Projeção').length > 0;
  const covers = (id, left) => {
    const info = quietly('xwininfo', '-id', id);
    return new RegExp(`Absolute upper-left X:\\s+${left}\\n\\s+Absolute upper-left Y:\\s+0\\n[^]*Width: 1920\\n\\s+Height: 1080\\n`).test(info);
  };
  // The window may be replaced while it is prepared: look it up afresh each time.
  const projectionOn = (left) => windowsOf(pid, 'Tessivo — Projeção').some((id) => covers(id, left));
  const projectionLines = () => s.output.split('\n').filter((l) => l.includes('[projection]')).join('\n');
  const text = () => s.run(`return document.body.textContent`);
  const pressF5 = async () => {
    x('xdotool', 'windowactivate', '--sync', consoleWindow());
    await s.run(`__q('input[aria-label="Buscar louvor"]').focus();`);
    x('xdotool', 'key', 'F5');
  };
  // The console looks at the monitors every few seconds. Two of its looks posted after now mean one that
  // began after now has been answered (a look is not posted while the one before it is running).
  const monitorLooks = () => s.run(`return window.__TESSIVO__.__posts.filter((p) => p.cmd === 'get_monitors').length`);
  const aLookAfterNow = async () => {
    const seen = await monitorLooks();
    await waitFor(async () => (await monitorLooks()) >= seen + 2, 15000, 'a look at the monitors begun after the change');
  };

  before(async () => {
    restoreOutput();
    const home = tempHome();
    home.env.TESSIVO_TRACE_DRAW = '1'; // the bridge then keeps the page's posts, each look at the monitors among them
    s = await startSession(home);
    await s.waitForOutput('Icon set successfully on main window');
    pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
    await s.run(pageHelpers);
  });
  after(async () => {
    restoreOutput();
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('a first start prepares the projection on the monitor the console is not on', async () => {
    // No monitor projected on before: the console (centred on DUMMY0) must not be covered by the first F5.
    await s.waitForOutput("[projection] project_slide chamado — monitor='DUMMY1', item_type='empty', content_len=0", 20000);
    assert.equal((await s.run(`return window.__TESSIVO__.invoke('init_database')`)).settings.last_projected_monitor, 'DUMMY1');
    const info = quietly('xwininfo', '-id', await waitFor(consoleWindow, 5000, 'the console window'));
    const left = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]);
    const width = Number(/Width: (\d+)/.exec(info)[1]);
    assert.ok(left + width / 2 < 1920, `the console stands on DUMMY0:\n${info}`);
    assert.match(await s.run(`return __q('button[aria-label="Exibir em"]').textContent`), /DUMMY1/);
  });

  test('F5 shows the slide full screen on DUMMY1 and the console keeps the keyboard', async () => {
    await s.run(`
      await window.__TESSIVO__.invoke('add_song', { title: 'Castelo Forte', collectionName: 'CIA', number: 581,
        content: 'Castelo forte é nosso Deus\\nEspada e bom escudo\\n\\nCom seu poder defende os seus\\nEm todo o transe agudo' });
      const box = __q('input[aria-label="Buscar louvor"]');
      __type(box, 'castelo');
      const row = await __wait(() => [...document.querySelectorAll('[role="button"][data-testid^="song-"]')].find((r) => r.textContent.includes('581 - Castelo Forte')));
      row.click();
      await __wait(() => document.body.textContent.includes('2 estrofes'));`);
    const consoleId = await waitFor(consoleWindow, 5000, 'the console window');
    await pressF5();
    await waitFor(async () => (await text()).includes('AO VIVO'), 10000, 'the console live');
    await waitFor(() => projectionOn(1920), 15000, 'the projection full screen on DUMMY1').catch((e) => {
      throw new Error(`${e.message}\n${projectionLines()}`);
    });
    await showsSettled(s);

    const active = x('xdotool', 'getactivewindow');
    assert.equal(active, consoleId, `active: ${quietly('xdotool', 'getwindowname', active)}\n${quietly('xprop', '-id', active)}\n${projectionLines()}`);
    // Real keys, through the X server to whichever window has the focus (F10 acts outside text fields).
    await s.run(`document.activeElement.blur();`);
    x('xdotool', 'key', 'F10');
    await waitFor(async () => (await text()).includes('CONGELADO'), 5000, 'F10 to freeze from the console');
    x('xdotool', 'key', 'F10');
    await waitFor(async () => (await text()).includes('AO VIVO'), 5000, 'F10 to unfreeze');
    await s.run(`__q('input[aria-label="Buscar louvor"]').focus();`);
    x('xdotool', 'type', '--delay', '50', ' forte');
    await waitFor(() => s.run(`return __q('input[aria-label="Buscar louvor"]').value === 'castelo forte'`), 5000, 'typing to reach the search box');
  });

  test('after a click on the projection, its keys are forwarded to the console, F10 and F5 included', async () => {
    const projection = windows('Tessivo — Projeção')[0];
    x('xdotool', 'mousemove', '2880', '540', 'click', '1');
    await waitFor(() => quietly('xdotool', 'getactivewindow') === projection, 5000, 'the click to focus the projection');
    x('xdotool', 'key', 'Right');
    await waitFor(async () => (await text()).includes('Estrofe 2 de 2'), 5000, '→ forwarded');
    x('xdotool', 'key', 'F10');
    await waitFor(async () => (await text()).includes('CONGELADO'), 5000, 'F10 forwarded');
    x('xdotool', 'key', 'F10');
    await waitFor(async () => (await text()).includes('AO VIVO'), 5000, 'F10 forwarded again');
    x('xdotool', 'key', 'F5');
    await waitFor(() => !projectionShown(), 5000, 'F5 forwarded: the projection stops');
    assert.ok(!(await text()).includes('AO VIVO'));
    // Live again from the console for the next test.
    await pressF5();
    await waitFor(() => projectionOn(1920), 15000, 'the projection back on DUMMY1');
    await showsSettled(s);
    assert.equal(quietly('xdotool', 'getactivewindow'), consoleWindow());
  });

  test('unplugging DUMMY1 stops the projection and says so; F5 then covers nothing; plugging it back projects nothing until F5', async () => {
    assert.ok(projectionShown());
    x('xrandr', '--output', 'DUMMY1', '--off');
    try {
      await waitFor(() => !projectionShown(), 5000, 'the projection to leave the screen').catch((e) => {
        const found = windows('Tessivo — Projeção').map((id) => `${id}: ${quietly('xwininfo', '-id', id)}`).join('\n');
        throw new Error(`${e.message}\n${found}\n${quietly('xrandr', '-q')}\n${projectionLines()}`);
      });
      await waitFor(
        () => s.run(`return [...document.querySelectorAll('[role="alert"]')].some((a) => a.textContent.includes('O monitor da projeção (DUMMY1) foi desconectado'))`),
        5000, 'the operator to be told');
      assert.ok(!(await text()).includes('AO VIVO'));
      // The message leaves the monitor picker free to click.
      assert.equal(await s.run(`
        const m = __q('[role="alert"]').getBoundingClientRect();
        const p = __q('button[aria-label="Exibir em"]').getBoundingClientRect();
        return m.right <= p.left || p.right <= m.left || m.bottom <= p.top || p.bottom <= m.top;`), true, 'the message covers "Exibir em"');
      await aLookAfterNow(); // nothing may come back on DUMMY0
      assert.equal(projectionShown(), false);
      assert.equal(await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`), null);
      // The picker never moves to the console's own monitor by itself, and F5 says why nothing goes up.
      assert.match(await s.run(`return __q('button[aria-label="Exibir em"]').textContent`), /Nenhum monitor de projeção/);
      const beforeF5 = s.output.length;
      await pressF5();
      await waitFor(
        () => s.run(`return [...document.querySelectorAll('[role="alert"]')].some((a) => a.textContent.includes('Nenhum monitor de projeção conectado'))`),
        5000, 'F5 to say that no projection monitor is connected');
      // Answered on the projection's lane after any slide sent before it: none was, and no show is pending.
      assert.equal(await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`), null);
      assert.ok(!s.output.slice(beforeF5).includes('project_slide chamado'), 'F5 sent no slide');
      await showsSettled(s);
      assert.equal(projectionShown(), false);
      assert.ok(!(await text()).includes('AO VIVO'));
    } finally {
      restoreOutput();
    }
    await waitFor(() => /DUMMY1 connected 1920x1080\+1920\+0/.test(quietly('xrandr', '-q')), 5000, 'DUMMY1 back');
    await aLookAfterNow(); // the look that selects DUMMY1 again
    assert.equal(projectionShown(), false);
    assert.ok(!(await text()).includes('AO VIVO'));
    assert.equal(await s.run(`return window.__TESSIVO__.invoke('get_current_slide')`), null);

    await pressF5();
    await waitFor(() => projectionOn(1920), 15000, 'the projection full screen on DUMMY1 again').catch((e) => {
      const found = windows('Tessivo — Projeção').map((id) => quietly('xwininfo', '-id', id)).join('\n');
      throw new Error(`${e.message}\n${found}\n${projectionLines()}`);
    });
    assert.equal(await s.run(`return [...document.querySelectorAll('[role="alert"]')].length`), 0);
  });
});
