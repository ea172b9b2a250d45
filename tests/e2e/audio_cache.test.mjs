// Recordings downloaded into the audio cache play offline through the real web engine: the duration is
// known, the time advances, a click on the bar lands where it was made, pause and resume, another song
// after a pause, and a damaged copy is said in Portuguese. The catalogue that served them is gone by then,
// and no connectivity probe answers: the console is offline. The machine needs no sound card: with no sound
// server and no ALSA device the engine's automatic sink plays into a fake one, on the clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { clickElement, pageHelpers, processTree, seedConsole, startSession, waitFor, windowOrigin, windowsOf, x } from './harness.mjs';

const CATALOGUE = 47801;
const base = `http://127.0.0.1:${CATALOGUE}/audio/`;

// 16-bit mono PCM at 8 kHz, a quiet tone: `seconds` long.
function wav(seconds) {
  const rate = 8000;
  const period = Buffer.alloc(rate * 2); // one second, repeated
  for (let i = 0; i < rate; i++) period.writeInt16LE(Math.round(1500 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  const size = seconds * rate * 2;
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + size, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(size, 40);
  return Buffer.concat([header, ...Array.from({ length: seconds }, () => period)]);
}

// MPEG-1 layer III frames of silence (128 kbit/s, 44.1 kHz, mono, side information all zero), after a Xing
// frame that gives their count, as encoders write it.
function mp3(seconds) {
  const frame = Buffer.alloc(417);
  frame.set([0xff, 0xfb, 0x90, 0xc4]);
  const count = Math.ceil((seconds * 44100) / 1152);
  const xing = Buffer.from(frame);
  xing.write('Xing', 4 + 17); // after the header and a mono frame's side information
  xing.writeUInt32BE(0x3, 25); // frame count and byte count present
  xing.writeUInt32BE(count, 29);
  xing.writeUInt32BE((count + 1) * frame.length, 33);
  return Buffer.concat([xing, ...Array.from({ length: count }, () => frame)]);
}

const recordings = {
  'hino.mp3': mp3(600),
  // 200 MiB: far more than any process should hold, and a seek lands past what was read ahead.
  'longo.wav': wav(13107),
  'quebrado.mp3': Buffer.from('<html><body>Página de erro do servidor</body></html>\n'.repeat(2000)),
};
const songs = [
  ['a1', 1, 'Hino Gravado', 'hino.mp3'],
  ['a2', 2, 'Hino Longo', 'longo.wav'],
  ['a3', 3, 'Hino Danificado', 'quebrado.mp3'],
].map(([id, number, title, file]) => ({
  id, number, title, lyrics: 'Primeira estrofe\n\nSegunda estrofe', collection_name: 'CIA', theme_name: '', audio_url: base + file,
}));

function catalogue() {
  const server = http.createServer((req, res) => {
    if (req.url === '/public/zorvanes') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify(songs));
    }
    const body = req.url.startsWith('/audio/') && recordings[req.url.slice('/audio/'.length)];
    if (!body) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(CATALOGUE, '127.0.0.1', () => resolve(server)));
}

// "m:ss" as seconds.
const seconds = (text) => {
  const m = /^(\d+):(\d\d)$/.exec(text ?? '');
  return m ? Number(m[1]) * 60 + Number(m[2]) : NaN;
};

test('cached recordings play offline: duration, time, seek, pause, another song, a damaged copy', { timeout: 240000 }, async () => {
  const s = await startSession();
  try {
    await s.waitForOutput('Icon set successfully on main window', 20000);
    const server = await catalogue();
    let cached;
    try {
      await seedConsole(s, `
        await t.invoke('sync_songs_cmd');
        window.__paths = [];
        for (const url of arguments[0]) window.__paths.push(await t.invoke('download_audio', { audioUrl: url }));
        localStorage.setItem('e2e-paths', JSON.stringify(window.__paths));`, [songs.map((song) => song.audio_url)], 120000);
      cached = await s.run(`return JSON.parse(localStorage.getItem('e2e-paths'))`);
    } finally {
      await new Promise((resolve) => server.close(resolve));
      server.closeAllConnections?.();
    }
    // The cache holds the server's bytes.
    for (const [i, song] of songs.entries()) {
      assert.ok(cached[i].startsWith(path.join(s.home.dataDir, 'audio_cache') + '/'), cached[i]);
      assert.ok(fs.readFileSync(cached[i]).equals(recordings[song.audio_url.slice(base.length)]), song.title);
    }

    await s.run(pageHelpers);
    assert.equal(await s.run(`return navigator.onLine`), false, 'the console is offline');
    const pid = (await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`)).pid;
    const win = await waitFor(() => windowsOf(pid, 'Tessivo')[0], 10000, 'the console window');
    x('xdotool', 'windowactivate', '--sync', win);
    const bar = `document.querySelector('[data-testid="now-playing-bar"]')`;
    const button = (label) => `${bar}?.querySelector('button[aria-label="${label}"]')`;
    const shown = (id) => s.run(`return document.querySelector('[data-testid="${id}"]')?.textContent ?? ''`);
    const pick = async (title) => {
      await clickElement(s, win, `[...document.querySelectorAll('[data-testid="song-list"] [role="button"]')].find((r) => r.textContent.includes(${JSON.stringify(title)}))`);
      await s.run(`await __wait(() => [...(${bar}?.querySelectorAll('button') ?? [])].find((b) => b.getAttribute('aria-label') === arguments[0]), 10000)`,
        `Ir para "${title}"`);
    };
    // Played from the time shown; answers the first time past `after`.
    const timePast = (after, what) => waitFor(async () => {
      const t = seconds(await shown('audio-current'));
      return t > after ? t : false;
    }, 30000, what);
    const clickBarAt = async (fraction) => {
      const box = await s.run(`const r = ${bar}.querySelector('[role="slider"]').getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };`);
      const { left, top } = windowOrigin(win);
      x('xdotool', 'mousemove', String(Math.round(left + box.left + box.width * fraction)), String(Math.round(top + box.top + box.height / 2)), 'click', '1');
    };
    const playsAndSeeks = async (title, duration) => {
      await pick(title);
      await clickElement(s, win, button('Reproduzir'));
      await waitFor(async () => (await shown('audio-duration')) !== '0:00', 30000, `${title}: its duration`);
      assert.ok(Math.abs(seconds(await shown('audio-duration')) - duration) <= 1, `${title}: duration ${await shown('audio-duration')}`);
      const early = await timePast(0, `${title}: time advancing`);
      assert.ok(early < duration / 10, `${title}: starts at the beginning (${early} s)`);
      await clickBarAt(0.75);
      const landed = await timePast(duration * 0.7, `${title}: the seek landing`);
      assert.ok(landed < duration * 0.8, `${title}: the click at three quarters landed at ${landed} of ${duration} s`);
      await timePast(landed, `${title}: time advancing after the seek`);
    };

    await playsAndSeeks('Hino Gravado', 600);
    // Pause and resume.
    await clickElement(s, win, button('Pausar'));
    await s.run(`await __wait(() => ${button('Reproduzir')})`);
    const paused = seconds(await shown('audio-current'));
    await clickElement(s, win, button('Reproduzir'));
    await s.run(`await __wait(() => ${button('Pausar')})`);
    await timePast(paused, 'time advancing after the resume');
    // Paused, another song drops it; the new one plays from its own start.
    await clickElement(s, win, button('Pausar'));
    await s.run(`await __wait(() => ${button('Reproduzir')})`);
    await playsAndSeeks('Hino Longo', 13107);
    // A figure for the notes, not a bound: the 200 MiB are read in pieces by every process.
    console.log(`# resident memory of the program's processes while the 200 MiB recording plays: ${(processTreeRss(pid) / 1048576).toFixed(0)} MiB`);

    // A copy that is no recording: said in the bar, offline.
    await clickElement(s, win, button('Pausar'));
    await s.run(`await __wait(() => ${button('Reproduzir')})`);
    await pick('Hino Danificado');
    await clickElement(s, win, button('Reproduzir'));
    const alert = await s.run(`return (await __wait(() => ${bar}?.querySelector('[role="alert"]'), 30000)).textContent`);
    assert.match(alert, /danificada ou não é um áudio/);
    assert.equal(await s.run(`return ${bar}.querySelector('button').disabled`), true);
  } catch (error) {
    console.log('# the bar when it failed:', await s.run(`return document.querySelector('[data-testid="now-playing-bar"]')?.outerHTML ?? 'none'`).catch(String));
    throw error;
  } finally {
    await s.close();
    s.home.remove();
  }
});

// Resident bytes of the program's processes (the web engine's helpers too).
function processTreeRss(root) {
  let total = 0;
  for (const p of processTree(root)) {
    try {
      total += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'))[1]) * 1024;
    } catch (_) {}
  }
  return total;
}


// One raw request, so that the Host and the method are the test's own.
function ask(url, { method = 'GET', headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('the recordings server: ranges, types, and nothing for another token, host, method or folder', { timeout: 120000 }, async () => {
  const s = await startSession();
  try {
    await s.waitForOutput('Icon set successfully on main window', 20000);
    const cache = path.join(s.home.dataDir, 'audio_cache');
    fs.mkdirSync(cache, { recursive: true });
    const recording = wav(10);
    const file = path.join(cache, '0123456789abcdef.mp3'); // a WAV the address called .mp3
    fs.writeFileSync(file, recording);
    const src = (p) => s.run(`return window.__TESSIVO__.convertMediaSrc(arguments[0])`, p);
    const url = await src(file);
    const { origin, pathname } = new URL(url);
    assert.equal(new URL(url).hostname, '127.0.0.1');

    const whole = await ask(url);
    assert.equal(whole.status, 200);
    assert.equal(whole.headers['content-type'], 'audio/wav');
    assert.equal(whole.headers['accept-ranges'], 'bytes');
    assert.equal(Number(whole.headers['content-length']), recording.length);
    assert.ok(whole.body.equals(recording));

    const part = await ask(url, { headers: { Range: 'bytes=100-199' } });
    assert.equal(part.status, 206);
    assert.equal(part.headers['content-range'], `bytes 100-199/${recording.length}`);
    assert.ok(part.body.equals(recording.subarray(100, 200)));
    const tail = await ask(url, { headers: { Range: `bytes=${recording.length - 70000}-` } });
    assert.equal(tail.status, 206); // more than one piece of the answer
    assert.ok(tail.body.equals(recording.subarray(recording.length - 70000)));
    assert.equal((await ask(url, { headers: { Range: `bytes=${recording.length}-` } })).status, 416);
    assert.equal((await ask(url, { method: 'HEAD' })).status, 200);

    const token = pathname.split('/')[1];
    const otherToken = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
    const refusals = [
      ['another token', origin + pathname.replace(token, otherToken), {}, [404]],
      ['no token', origin + pathname.slice(token.length + 1), {}, [404]],
      ['another host name', url, { headers: { Host: `localhost:${new URL(url).port}` } }, [403]],
      ['a POST', url, { method: 'POST' }, [405]],
      ['the database beside the cache', await src(path.join(s.home.dataDir, 'zorvane.db')), {}, [403]],
      // The HTTP library itself may refuse a path with an escaped slash.
      ['a way out of the cache', url.replace('0123456789abcdef.mp3', '..%2Fzorvane.db'), {}, [400, 403]],
      ['a file outside the data folder', await src('/etc/passwd'), {}, [403]],
      ['a missing recording', await src(path.join(cache, 'ffffffffffffffff.mp3')), {}, [404]],
    ];
    for (const [what, address, options, statuses] of refusals) {
      const answer = await ask(address, options);
      assert.ok(statuses.includes(answer.status), `${what}: ${answer.status}`);
      assert.ok(!answer.body.includes(Buffer.from('RIFF')) && !answer.body.includes(Buffer.from('SQLite')), what);
    }
    // A cached file that is no recording is never handed out as a page.
    const page = path.join(cache, 'aaaaaaaaaaaaaaaa.html');
    fs.writeFileSync(page, '<html><script>alert(1)</script></html>');
    assert.equal((await ask(await src(page))).headers['content-type'], 'application/octet-stream');
  } finally {
    await s.close();
    s.home.remove();
  }
});

test('the file dialog lists every case of the extensions a page asks for', { timeout: 60000 }, async () => {
  const s = await startSession();
  try {
    await s.waitForOutput('Icon set successfully on main window', 20000);
    const names = ['a.jpg', 'B.JPG', 'c.png', 'D.PNG', 'e.Jpeg', 'IMG_0001.JPG', 'f.WebP', 'g.gif', 'h.jpg.txt', 'HINO.MP3'];
    const lists = (extensions) => s.run(`return window.__TESSIVO__.invoke('plugin:e2e|dialog_lists', { extensions: arguments[0], names: arguments[1] })`, extensions, names);
    // The pictures' dialogs (gallery, backgrounds, clock background) and a recording's.
    assert.deepEqual(await lists(['jpg', 'jpeg', 'png', 'webp']), ['a.jpg', 'B.JPG', 'c.png', 'D.PNG', 'e.Jpeg', 'IMG_0001.JPG', 'f.WebP']);
    assert.deepEqual(await lists(['mp3']), ['HINO.MP3']);
  } finally {
    await s.close();
    s.home.remove();
  }
});
