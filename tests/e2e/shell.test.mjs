import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { e2eBinary, processEnded, productBinary, startSession, tempHome, visibleWindow, waitFor, x } from './harness.mjs';

describe('main window and bridge', () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
  });
  after(async () => {
    await s.close();
    s.home.remove();
  });

  test('opens titled "Tessivo", sized to the screen, with the size line', async () => {
    assert.match(s.output, /\[setup\] Tela: 1920x1080 \(scale 1\.00\) → Janela: 1200x800/);
    assert.match(s.output, /Icon bytes length: \d+\nIcon resized for taskbar: 128x128\nIcon set successfully on main window/);
    const ids = await waitFor(() => {
      try {
        return x('xdotool', 'search', '--name', '^Tessivo$');
      } catch (_) {
        return '';
      }
    }, 10000, 'the window "Tessivo"');
    assert.ok(ids.length > 0);
    assert.equal(await s.title(), 'Tessivo — Projeção');
    assert.match(await s.url(), /^tessivo:\/\/localhost\/index\.html(#.*)?$/);
    const size = await s.run(`return window.__TESSIVO__.invoke('plugin:window|inner_size', {})`);
    assert.deepEqual(size, { width: 1200, height: 800 });
    assert.equal(await s.run(`return window.__TESSIVO__.label`), 'main');
  });

  test('init_database answers through the bridge', async () => {
    const r = await s.run(`return window.__TESSIVO__.invoke('init_database')`);
    assert.deepEqual(Object.keys(r), ['collections', 'settings', 'lastSyncAt', 'autoSyncEnabled']);
    // The console writes a few keys of its own at start, each at its own moment: only those may be there.
    const consoles = ['last_projected_monitor', 'installation_id'];
    assert.deepEqual(Object.keys(r.settings).filter((k) => !consoles.includes(k)), []);
    assert.equal(r.lastSyncAt, null);
    assert.equal(r.autoSyncEnabled, true);
    await s.run(`return window.__TESSIVO__.invoke('save_setting', { key: 'theme', value: 'dark' })`);
    const again = await s.run(`return window.__TESSIVO__.invoke('init_database', {})`);
    assert.deepEqual(Object.keys(again.settings).filter((k) => !consoles.includes(k)), ['theme']);
    assert.equal(again.settings.theme, 'dark');
  });

  test('errors reach the page as plain strings', async () => {
    const texts = await s.run(`
      const t = window.__TESSIVO__;
      const out = [];
      for (const [cmd, args] of [['no_such', {}], ['add_song', {}], ['plugin:window|set_decorations', { value: false }],
                                 ['plugin:nothing|here', {}], ['plugin:fs|write_text_file', { path: '/tmp/x' }]]) {
        try { await t.invoke(cmd, args); out.push('resolved'); } catch (e) { out.push(typeof e + ':' + e); }
      }
      return out;`);
    assert.deepEqual(texts, [
      'string:Command no_such not found',
      'string:invalid args `title` for command `add_song`: command add_song missing required key title',
      'string:Command plugin:window|set_decorations not allowed by ACL',
      'string:Command plugin:nothing|here not allowed by ACL',
      'string:Command plugin:fs|write_text_file not allowed by ACL',
    ]);
  });

  test('only the top frame of our page reaches the native side', async () => {
    const r = await s.run(`
      const channel = window.webkit.messageHandlers.tessivo;
      const raw = async (text) => { try { return 'answered:' + (await channel.postMessage(text)); } catch (e) { return 'rejected:' + e; } };
      // a sandboxed frame (origin "null") finds the message handler but not the bridge
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<script>' +
        'const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessivo;' +
        'const say = (result) => parent.postMessage({ fromFrame: result }, "*");' +
        'if (!h) say("no handler"); else h.postMessage(JSON.stringify({ cmd: "get_platform", args: {}, bytes: false }))' +
        '.then((r) => say("answered:" + r), (e) => say("rejected:" + e));' +
        '<' + '/script>';
      const fromFrame = new Promise((resolve) => window.addEventListener('message', (e) => {
        if (e.data && 'fromFrame' in e.data) resolve(e.data.fromFrame);
      }));
      document.body.appendChild(frame);
      const framed = await fromFrame;
      frame.remove();
      const deep = '['.repeat(48000) + ']'.repeat(48000);
      return {
        framed,
        keyless: await raw(JSON.stringify({ cmd: 'get_platform', args: {} })),
        deep: await raw('{"cmd":"get_platform","args":{"a":' + deep + '}}'),
        malformed: await Promise.all(['null', '1', '[]', '{}', '{"cmd":"get_platform","args":{},"bytes":"yes"}'].map(raw)),
        bridge: await window.__TESSIVO__.invoke('get_platform'),
        nestedArgs: await window.__TESSIVO__.invoke('get_platform', { a: JSON.parse('['.repeat(200) + ']'.repeat(200)) })
          .then(() => 'resolved', (e) => e),
      };`);
    assert.equal(r.framed, 'answered:{"err":"Origem não permitida"}');
    assert.equal(r.keyless, 'answered:{"err":"Origem não permitida"}');
    assert.equal(r.deep, 'answered:{"err":"Mensagem inválida: mais de 128 níveis de aninhamento"}');
    assert.deepEqual(r.malformed, [
      ...Array(3).fill('answered:{"err":"Mensagem inválida"}'),
      ...Array(2).fill('answered:{"err":"Origem não permitida"}'),
    ]);
    assert.equal(r.bridge, 'linux-x86_64');
    assert.equal(r.nestedArgs, 'Mensagem inválida: mais de 128 níveis de aninhamento');
  });

  test('events go both ways between pages and native listeners', async () => {
    const got = await s.run(`
      const t = window.__TESSIVO__;
      const seen = [];
      const marks = [];
      const until = async (fn) => { while (!fn()) await new Promise((r) => setTimeout(r, 20)); };
      const id = await t.listen('ping', (e) => seen.push(e));
      await t.listen('ping-mark', (e) => marks.push(e));
      await t.emit('ping', { n: 1 });
      await until(() => seen.length > 0);
      await t.unlisten('ping', id);
      await t.emit('ping', { n: 2 });
      // events arrive in the order sent: once the mark is here, a second ping would be too
      await t.emit('ping-mark', {});
      await until(() => marks.length > 0);
      return { id, seen };`);
    assert.equal(typeof got.id, 'number');
    assert.deepEqual(got.seen, [{ event: 'ping', id: got.id, payload: { n: 1 } }]);
  });

  test('files: only inside the data folder, on the canonical path', async () => {
    const inside = path.join(s.home.dataDir, 'images', 'canção 1#.txt');
    fs.mkdirSync(path.dirname(inside), { recursive: true });
    fs.writeFileSync(inside, 'olá');
    const outside = path.join(s.home.root, 'secret.txt');
    fs.writeFileSync(outside, 'secret');
    fs.mkdirSync(path.join(s.home.dataDir, 'webkit'), { recursive: true });
    fs.writeFileSync(path.join(s.home.dataDir, 'webkit', 'profile'), 'secret');
    fs.symlinkSync(outside, path.join(s.home.dataDir, 'images', 'link.txt'));
    // A FIFO without a writer and a link to a device, both named as pictures in the data folder.
    const fifo = path.join(s.home.dataDir, 'images', 'fila.png');
    execFileSync('mkfifo', [fifo]);
    fs.symlinkSync('/dev/zero', path.join(s.home.dataDir, 'images', 'zero.png'));
    const r = await s.run(
      `const t = window.__TESSIVO__;
       const [inside, outside, dotdot, link, webkit] = arguments;
       const folder = arguments[6], cut = arguments[7];
       const read = async (p) => { try { return Array.from(await t.invoke('plugin:fs|read_file', { path: p })); } catch (e) { return 'refused:' + e; } };
       const load = async (url) => { try { const r = await fetch(url); return r.ok ? await r.text() : 'status ' + r.status; } catch (e) { return 'failed'; } };
       return {
         read: await read(inside), outside: await read(outside), dotdot: await read(dotdot), link: await read(link), webkit: await read(webkit),
         folder: await read(folder), cut: await read(cut),
         missing: await read(arguments[8]), missingOutside: await read(arguments[9]),
         src: t.convertFileSrc(inside),
         fetched: await load(t.convertFileSrc(inside)),
         fetchedOutside: await load(t.convertFileSrc(outside)),
         fetchedEscaped: await load('tessivo-file://localhost' + arguments[5]),
         fifo: await read(arguments[10]), fetchedFifo: await load(t.convertFileSrc(arguments[10])),
         zero: await read(arguments[11]), fetchedZero: await load(t.convertFileSrc(arguments[11])),
         answering: await t.invoke('get_auto_sync_enabled'),
       };`,
      inside,
      outside,
      path.join(s.home.dataDir, 'images', '..', '..', '..', 'secret.txt'),
      path.join(s.home.dataDir, 'images', 'link.txt'),
      path.join(s.home.dataDir, 'webkit', 'profile'),
      s.home.dataDir + '/images/%2e%2e/%2E%2E/../secret.txt',
      path.join(s.home.dataDir, 'images'),
      inside + '\u0000.png',
      path.join(s.home.dataDir, 'images', 'apagada.png'),
      path.join(s.home.root, 'apagada.png'),
      fifo,
      path.join(s.home.dataDir, 'images', 'zero.png'),
    );
    assert.deepEqual(r.read, [...Buffer.from('olá')]);
    assert.match(r.outside, /^refused:Caminho fora do escopo permitido: /);
    assert.match(r.dotdot, /^refused:Caminho fora do escopo permitido: /);
    assert.match(r.link, /^refused:Caminho fora do escopo permitido: /);
    assert.match(r.webkit, /^refused:Caminho fora do escopo permitido: /);
    // A file gone from the data folder is missing, not outside; outside, nothing says whether it is there.
    assert.equal(r.missing, `refused:Arquivo não encontrado: ${path.join(s.home.dataDir, 'images', 'apagada.png')}`);
    assert.match(r.missingOutside, /^refused:Caminho fora do escopo permitido: /);
    // A folder and a path cut short at NUL are errors, never an empty success.
    assert.equal(r.folder, 'refused:Erro ao ler arquivo: Is a directory (os error 21)');
    assert.equal(r.cut, 'refused:Caminho inválido: contém o caractere NUL');
    assert.equal(r.src, 'tessivo-file://localhost' + inside.split('/').map(encodeURIComponent).join('/'));
    assert.equal(r.fetched, 'olá');
    assert.equal(r.fetchedOutside, 'failed');
    assert.equal(r.fetchedEscaped, 'failed');
    // Refused at once, the program still answering: neither thread waited in open() for a writer.
    assert.equal(r.fifo, 'refused:Erro ao ler arquivo: Não é um arquivo regular');
    assert.equal(r.fetchedFifo, 'failed');
    assert.match(r.zero, /^refused:Caminho fora do escopo permitido: /);
    assert.equal(r.fetchedZero, 'failed');
    assert.equal(typeof r.answering, 'boolean');
  });

  test('the updater plugin checks the release description on loopback', async (t) => {
    const http = await import('node:http');
    const server = http.createServer((req, res) => {
      res.writeHead(req.url === '/latest.json' ? 204 : 404);
      res.end();
    });
    const listening = await new Promise((resolve) => {
      server.once('error', () => resolve(false));
      server.listen(47803, '127.0.0.1', () => resolve(true));
    });
    if (!listening) return t.skip('port 47803 is taken');
    try {
      assert.equal(await s.run(`return window.__TESSIVO__.invoke('plugin:updater|check', {})`), null);
    } finally {
      server.close();
    }
    const text = await s.run(`try { await window.__TESSIVO__.invoke('plugin:updater|check', {}); return 'resolved'; } catch (e) { return e; }`);
    assert.match(text, /^Erro ao verificar atualizacao: /);
  });

  test('the file dialog answers null when cancelled; the opener keeps to web, mail and phone addresses', async () => {
    await s.run(`window.__dialog = window.__TESSIVO__.invoke('plugin:dialog|open',
      { options: { multiple: false, filters: [{ name: 'Imagens', extensions: ['png', 'jpg'] }] } }); return null;`);
    const id = await waitFor(() => {
      try {
        return x('xdotool', 'search', '--onlyvisible', '--name', '^Abrir arquivo$').split('\n')[0];
      } catch (_) {
        return '';
      }
    }, 10000, 'the file dialog');
    x('xdotool', 'windowactivate', '--sync', id);
    x('xdotool', 'key', 'Escape');
    assert.equal(await s.run(`return await window.__dialog`), null);
    const refused = await s.run(`
      const out = [];
      for (const url of ['ftp://127.0.0.1/x', 'file:///etc/passwd', 'javascript:alert(1)'])
        try { await window.__TESSIVO__.invoke('plugin:opener|open_url', { url }); out.push('opened'); } catch (e) { out.push(e); }
      return out;`);
    assert.deepEqual(refused, [
      'URL não permitida: ftp://127.0.0.1/x',
      'URL não permitida: file:///etc/passwd',
      'URL não permitida: javascript:alert(1)',
    ]);
  });

  test('pages never navigate away from the program', async () => {
    const before = await s.url();
    await s.run(`location.href = 'http://127.0.0.1:9/elsewhere'; await new Promise((r) => setTimeout(r, 500));`);
    assert.equal(await s.url(), before);
  });

  test('the projection window: created by the page, listed, destroyed', async () => {
    // The console prepares its hidden projection window at start (or says it has no monitor to prepare it
    // on: the only one is its own); let it finish first.
    await waitFor(() => s.output.includes("item_type='empty'") || s.output.includes('prewarm: nenhum monitor disponível'), 20000, 'the prewarm');
    const r = await s.run(`
      const t = window.__TESSIVO__;
      // the console may have prepared its hidden projection window already
      if ((await t.invoke('plugin:window|get_all_windows')).includes('projection'))
        await t.invoke('plugin:window|destroy', { label: 'projection' });
      await new Promise((r) => setTimeout(r, 100));
      await t.invoke('plugin:webview|create_webview_window', { options: { label: 'projection', url: 'index.html#/projection',
        title: 'Tessivo — Projeção', decorations: false, alwaysOnTop: true, x: 0, y: 0, width: 640, height: 360, visible: false } });
      const labels = await t.invoke('plugin:window|get_all_windows');
      let twice;
      try { await t.invoke('plugin:webview|create_webview_window', { options: { label: 'projection', url: 'index.html' } }); twice = 'created'; }
      catch (e) { twice = e; }
      const visible = await t.invoke('plugin:window|is_visible', { label: 'projection' });
      await t.invoke('plugin:window|destroy', { label: 'projection' });
      return { labels, twice, visible, after: await t.invoke('plugin:window|get_all_windows') };`);
    assert.deepEqual(r.labels.sort(), ['main', 'projection']);
    assert.equal(r.twice, 'a window with label `projection` already exists');
    assert.equal(r.visible, false);
    assert.deepEqual(r.after, ['main']);
  });
});

function runProgram(binary, env, ms = 15000) {
  return new Promise((resolve) => {
    let out = '';
    const p = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    p.stdout.on('data', (d) => (out += d));
    p.stderr.on('data', (d) => (out += d));
    const timer = setTimeout(() => p.kill('SIGKILL'), ms);
    p.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, out });
    });
  });
}

// A first instance of the product in `home`.
function startFirst(home) {
  let out = '';
  const first = spawn(productBinary, [], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
  first.stdout.on('data', (d) => (out += d));
  first.stderr.on('data', (d) => (out += d));
  return {
    process: first,
    // Its window once set up, minimised as the operator would have left it.
    async minimisedWindow() {
      const id = await waitFor(() => visibleWindow('^Tessivo$', first.pid), 15000, 'the first window');
      await waitFor(() => out.includes('Icon set successfully'), 10000, 'the setup step');
      x('xdotool', 'windowminimize', '--sync', id);
      return id;
    },
    async stop() {
      first.kill('SIGTERM');
      await new Promise((r) => (first.exitCode !== null ? r() : first.once('exit', r)));
    },
  };
}

describe('start-up', () => {
  test('a second start exits 0 and raises the first', async () => {
    const home = tempHome();
    const first = startFirst(home);
    try {
      const id = await first.minimisedWindow();
      const second = await runProgram(productBinary, home.env);
      assert.equal(second.code, 0, second.out);
      assert.ok(!second.out.includes('[db]'), 'the second start prepared no database');
      await waitFor(() => x('xprop', '-id', id, 'WM_STATE').includes('Normal'), 5000, 'the window to be restored');
      await waitFor(() => Number(x('xdotool', 'getactivewindow')) === Number(id), 5000, 'the window to have the focus');
      assert.equal(first.process.exitCode, null, 'the first instance still runs');
    } finally {
      await first.stop();
      home.remove();
    }
  });

  test('clients trickling bytes into the single-instance socket do not hold the running instance', async () => {
    const net = await import('node:net');
    const home = tempHome();
    const first = startFirst(home);
    const clients = [];
    let timer;
    try {
      const id = await first.minimisedWindow();
      const sock = path.join(home.runtime, fs.readdirSync(home.runtime).find((f) => f.endsWith('.sock')));
      for (let i = 0; i < 3; i++) {
        const c = net.createConnection(sock);
        c.on('error', () => {});
        await new Promise((r) => c.once('connect', r));
        clients.push(c);
      }
      // one byte at a time, well within any per-read time-out, never a whole line
      timer = setInterval(() => clients.forEach((c) => c.write('[')), 100);
      const second = await runProgram(productBinary, home.env);
      assert.equal(second.code, 0, second.out);
      await waitFor(() => x('xprop', '-id', id, 'WM_STATE').includes('Normal'), 5000, 'the window to be restored');
    } finally {
      clearInterval(timer);
      clients.forEach((c) => c.destroy());
      await first.stop();
      home.remove();
    }
  });

  test('a socket left by a crashed instance does not block the next start', async () => {
    const home = tempHome();
    try {
      let out = '';
      const first = spawn(productBinary, [], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
      first.stdout.on('data', (d) => (out += d));
      await waitFor(() => out.includes('Icon set successfully'), 30000, 'the first start');
      first.kill('SIGKILL');
      await new Promise((r) => (first.exitCode !== null || first.signalCode ? r() : first.once('exit', r)));
      assert.ok(fs.readdirSync(home.runtime).some((f) => f.endsWith('.sock')), 'the socket file stayed behind');
      let out2 = '';
      const next = spawn(productBinary, [], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
      next.stdout.on('data', (d) => (out2 += d));
      next.stderr.on('data', (d) => (out2 += d));
      try {
        await waitFor(() => out2.includes('Icon set successfully'), 30000, 'the next start to open its window').catch((e) => {
          throw new Error(`${e.message}; exit ${next.exitCode}; output:\n${out2}`);
        });
        assert.equal(next.exitCode, null);
      } finally {
        next.kill('SIGTERM');
        await new Promise((r) => (next.exitCode !== null ? r() : next.once('exit', r)));
      }
    } finally {
      home.remove();
    }
  });

  test('closing the main window closes the projection window and ends the program', async () => {
    const s = await startSession();
    try {
      await s.waitForOutput('Icon set successfully on main window');
      const { pid } = await s.run(`
        const t = window.__TESSIVO__;
        if (!(await t.invoke('plugin:window|get_all_windows')).includes('projection'))
          await t.invoke('plugin:webview|create_webview_window', { options: { label: 'projection', url: 'index.html#/projection',
            x: 0, y: 0, width: 320, height: 200 } });
        return t.invoke('plugin:e2e|process');`);
      assert.ok(fs.existsSync(`/proc/${pid}`));
      await s.run(`window.__TESSIVO__.invoke('plugin:window|close', { label: 'main' }); return null;`).catch(() => {});
      await waitFor(() => processEnded(pid), 10000, 'the program to end');
    } finally {
      await s.close();
      s.home.remove();
    }
  });

  test('a damaged database: a dialog names the file, then start-up ends with the crash text, the file untouched', async () => {
    const home = tempHome();
    const dbFile = path.join(home.dataDir, 'zorvane.db');
    const damaged = 'this is not a database '.repeat(200);
    let p;
    try {
      fs.mkdirSync(home.dataDir, { recursive: true });
      fs.writeFileSync(dbFile, damaged);
      let out = '';
      p = spawn(e2eBinary, [], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
      p.stdout.on('data', (d) => (out += d));
      p.stderr.on('data', (d) => (out += d));
      const exited = new Promise((resolve) => p.once('exit', (code, signal) => resolve({ code, signal })));
      // The page may never load: the operator is told in a native dialog. Told apart from the main window by its
      // type, not its size: under load the main window shows small before it is sized, then goes.
      const [dialog] = await waitFor(() => {
        let ids = [];
        try {
          ids = x('xdotool', 'search', '--onlyvisible', '--pid', String(p.pid), '--name', '^Tessivo$').split('\n').filter(Boolean);
        } catch (_) {}
        const dialogs = ids.filter((id) => {
          try {
            return x('xprop', '-id', id, '_NET_WM_WINDOW_TYPE').includes('_NET_WM_WINDOW_TYPE_DIALOG');
          } catch (_) {
            return false; // gone between the search and the look
          }
        });
        return dialogs.length === 1 ? dialogs : null;
      }, 20000, 'the error dialog on the screen');
      assert.equal(p.exitCode, null, 'the program waits for the operator to close it');
      const beforeKey = out.length;
      x('xdotool', 'windowactivate', '--sync', dialog, 'key', 'Return');
      const r = { ...(await exited), out };
      assert.notEqual(r.code, 0);
      // Closed by the operator's key: the program's only way past the dialog is its button.
      assert.ok(!out.slice(0, beforeKey).includes('Diálogo de erro fechado'), 'the dialog closed before the key');
      assert.match(out.slice(beforeKey), /\[setup\] Diálogo de erro fechado \(Fechar\)/);
      assert.match(r.out, /Failed to setup app: error encountered during setup hook: Erro nas migrações: /);
      assert.ok(!r.out.includes('[setup] Tela'), 'nothing after the database step ran');
      assert.equal(fs.readFileSync(dbFile, 'utf8'), damaged, 'nothing is moved or rewritten');
      // the crash hook kept the text for the next start
      const report = JSON.parse(fs.readFileSync(path.join(home.dataDir, 'crash_report.json'), 'utf8'));
      assert.match(report.error_message, /^Failed to setup app: error encountered during setup hook: Erro nas migrações: /);
      assert.match(r.out, /\[crash_report\] Panic capturado: Failed to setup app: /);
    } finally {
      if (p && p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
      home.remove();
    }
  });
});
