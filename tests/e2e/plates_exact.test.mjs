// A slide shown from its plate (its shadows drawn ahead) must look as the same slide drawn whole by the
// engine. Over Bible chapters in the three translations (soft wraps after hyphens: "guia-|me", accents,
// italics), songs with hyphenated and long words, and titles cut by their ellipsis, each slide is drawn
// whole, then prepared, then shown from its plate; the two pictures are compared pixel by pixel.
//
// The pictures are what the X server holds for the projector's monitor (XGetImage), taken once the page has
// drawn the slide and the monitor has stopped changing: what the audience sees, as it settles. They prove the
// settled picture, not the frames on the way to it nor how soon it came.
// Runs only on the two-monitor display: scripts/with-display.sh --two-monitors (TESSIVO_E2E_MONITORS=2).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { buildDir, projectionPage, seedConsole, startSession, waitFor } from './harness.mjs';

// A plate's blur is the engine's own, its glyph masks drawn by the canvas: a few levels apart at most. A
// letter misplaced or missing differs by far more.
const TOLERANCE = 16;
// Slides prepared at once: each is 2–4 MiB of decoded pixels, within the page's budget.
const BATCH = 4;

const AREA = (top, left, width, height) => ({ top, left, width, height });
const LOOK = {
  monitor: 'DUMMY1', titleColor: '#ffffff', lyricsColor: '#ffffff', projectionMode: 'default',
  titleArea: AREA(0, 0, 100, 15), contentArea: AREA(15, 0, 100, 85), lyricsArea: AREA(0, 0, 100, 100),
  bibleTitleArea: AREA(0, 0, 100, 15), bibleContentArea: AREA(15, 0, 100, 85),
};
const escape = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');

// A verse as the console puts it on the wall with the default settings.
const verse = (title, text) => ({
  ...LOOK, title, content: `<br />${escape(text)}`, background: '/backgrounds/bg-bible.png', itemType: 'bible',
  titleFont: 'Inter', titleSize: 40, titleWeight: 'bold', lyricsFont: 'Inter', lyricsSize: 64, lyricsWeight: 'medium',
});
// A stanza as the console puts it: upper case, the title on the first.
const stanza = (title, lines) => ({
  ...LOOK, title, content: lines.map((l) => escape(l.toUpperCase())).join('<br />'), itemType: 'song',
  background: title ? '/backgrounds/bg-song.png' : '/backgrounds/bg-song-body.png',
  titleFont: 'Inter', titleSize: 32, titleWeight: 'bold', lyricsFont: 'Inter', lyricsSize: 72, lyricsWeight: 'bold',
});

function bibleDir() {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  return /^TESSIVO_BIBLE_DIR:PATH=(.*)$/m.exec(cache)[1].trim();
}

// Every verse of two chapters in each translation, and verses with a wrap after a hyphen elsewhere.
function corpus() {
  const slides = [];
  for (const [version, file] of [['ARC', 'pt_arc.json'], ['ACF', 'pt_acf.json'], ['ARA', 'pt_ara.json']]) {
    const books = JSON.parse(fs.readFileSync(path.join(bibleDir(), file), 'utf8').replace(/^\uFEFF/, ''));
    const chapter = (book, n) =>
      books[book].chapters[n - 1].forEach((text, i) => slides.push({ name: `${version} ${books[book].name} ${n}:${i + 1}`, args: verse(`${books[book].name} ${n}:${i + 1}`, text) }));
    const one = (book, c, v) => slides.push({ name: `${version} ${books[book].name} ${c}:${v}`, args: verse(`${books[book].name} ${c}:${v}`, books[book].chapters[c - 1][v - 1]) });
    chapter(18, 23); // Salmos 23: "guia-me"
    chapter(42, 14); // João 14: "mostra-nos", "crede-me"
    one(18, 6, 8); // "Apartai-vos"
    if (version === 'ARC') for (const [book, c, v] of [[19, 14, 19], [44, 8, 5]]) one(book, c, v); // "inclinam-se"
  }
  const songs = [
    ['hífens', stanza('1 - Guia-me, Senhor', ['Guia-me, ó Senhor, guia-me', 'Ensina-me a andar contigo', 'Mostra-me o caminho, mostra-me', 'Sustenta-me, Pai, e fica comigo'])],
    ['palavras longas', stanza('', ['Inconstitucionalissimamente', 'pneumoultramicroscopicossilicovulcanoconiótico', 'Maravilhosamente engrandecido', 'Bendito seja o teu nome'])],
    ['acentos', stanza('', ['Ó Deus, Tu és meu Pai, à Tua mão', 'Ação de graças, coração em união', 'Põe em mim, Senhor, Teu perdão', 'Ñ É Ü Ç Ã Õ Â Ê Ô À'])],
    ['título cortado', stanza('12 - Um título tão longo que a sua linha não o pode mostrar inteiro na tela do projetor de jeito nenhum', ['Primeira linha', 'Segunda linha'])],
    ['título cortado, Bíblia', verse('Cântico dos Cânticos de Salomão, o mais belo de todos os cânticos 1:1 até o fim do capítulo', 'Beije-me ele com os beijos da sua boca; porque melhor é o teu amor do que o vinho.')],
    ['estrofe de uma linha longa', stanza('', ['Santo, santo, santo é o Senhor Deus Todo-Poderoso, que era, que é e que há de vir, aleluia, aleluia'])],
  ];
  for (const [name, args] of songs) slides.push({ name: `canção: ${name}`, args });
  return slides;
}

// The projector's monitor, grabbed again and again by one helper process.
const PROJECTOR = [1920, 0, 1920, 1080];
function projectorGrabber() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const helper = spawn('python3', [path.join(here, 'grab_screen.py'), '--serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const chunks = [];
  let length = 0;
  let wake = null;
  helper.stdout.on('data', (d) => {
    chunks.push(d);
    length += d.length;
    wake?.();
  });
  const [, , width, height] = PROJECTOR;
  const size = width * height * 4;
  return {
    async grab() {
      helper.stdin.write(`${PROJECTOR.join(' ')}\n`);
      const whole = `${width} ${height}\n`.length + size;
      while (length < whole) {
        if (helper.exitCode !== null) throw new Error('the screen grabber ended');
        await new Promise((r) => (wake = r));
      }
      const all = Buffer.concat(chunks);
      chunks.splice(0, chunks.length, all.subarray(whole));
      length = all.length - whole;
      return { width, height, channels: 4, data: all.subarray(whole - size, whole) };
    },
    close: () => helper.stdin.end(),
  };
}

// The largest difference of any colour channel, and where; rows alike are passed over whole.
function difference(one, two) {
  assert.deepEqual([two.width, two.height], [one.width, one.height], 'two pictures of one size');
  let worst = { levels: 0, x: 0, y: 0 };
  const stride = one.width * one.channels;
  for (let y = 0; y < one.height; y++) {
    const start = y * stride;
    if (one.data.subarray(start, start + stride).equals(two.data.subarray(start, start + stride))) continue;
    for (let i = start; i < start + stride; i += one.channels) {
      let most = 0;
      for (let k = 0; k < 3; k++) most = Math.max(most, Math.abs(one.data[i + k] - two.data[i + k]));
      if (most > worst.levels) worst = { ...worst, levels: most, x: (i - start) / one.channels, y };
    }
  }
  return worst;
}

describe('slides shown from their plates', { skip: process.env.TESSIVO_E2E_MONITORS !== '2' }, () => {
  let s;
  before(async () => {
    s = await startSession();
    await s.waitForOutput('Icon set successfully on main window');
    await seedConsole(s, `await t.invoke('save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });`);
  });
  after(async () => {
    if (s) {
      await s.close();
      s.home.remove();
    }
  });

  test('look as the same slides drawn whole, on every slide of the corpus', async (t) => {
    const slides = corpus();
    // The projection window on the second monitor, its page ready for hints.
    await s.run(`await window.__TESSIVO__.invoke('project_slide', arguments[0])`, stanza('', ['Início']));
    await waitFor(() => s.output.includes('Emitindo projection-ready'), 15000, 'the projection page ready');
    // From here on the session drives the projection page itself.
    await s.wd('POST', '/window', { handle: (await projectionPage(s)).projectionHandle });
    const tried = () => (s.output.match(/\[projection\] (Slides preparados|Slide sem preparo|Slide preparado tarde)/g) ?? []).length;
    // Shown, and drawn by the page: its text is the slide's. Whether it is plated, and whether its title is cut.
    const show = (args) =>
      s.run(`
        const args = arguments[0];
        await window.__TESSIVO__.invoke('project_slide', args);
        const wanted = document.createElement('template');
        wanted.innerHTML = args.content;
        const end = Date.now() + 10000;
        for (;;) {
          const text = document.querySelector('[data-testid="projection-text"] .projection-shadow-drop');
          const title = document.querySelector('[data-testid="projection-title"] .projection-shadow-drop');
          if (text && text.innerHTML === wanted.innerHTML && (title?.textContent ?? '') === args.title) break;
          if (Date.now() > end) throw 'slide not drawn: ' + args.title;
          await new Promise((r) => setTimeout(r, 10));
        }
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const title = document.querySelector('[data-testid="projection-title"] .projection-shadow-drop');
        return { plated: document.querySelector('[data-testid="projection-slide"]').hasAttribute('data-plated'),
                 cut: !!title && title.scrollWidth > title.clientWidth + 1 };`, args);
    // The projector once it shows another picture than the last one taken and holds it for two grabs.
    const grabber = projectorGrabber();
    let last = null;
    const settled = async () => {
      const end = Date.now() + 10000;
      for (let seen = null; ;) {
        const now = await grabber.grab();
        if (seen && now.data.equals(seen.data) && !(last && now.data.equals(last.data))) {
          // Its own copy: the grabber's buffer is reused.
          last = { ...now, data: Buffer.from(now.data) };
          return last;
        }
        seen = { ...now, data: Buffer.from(now.data) };
        if (Date.now() > end) throw new Error('the projector did not settle on the slide');
      }
    };

    const faults = [];
    let plated = 0;
    let widest = { levels: 0 };
    for (let first = 0; first < slides.length; first += BATCH) {
      const batch = slides.slice(first, first + BATCH);
      const whole = [];
      for (const slide of batch) {
        const drawn = await show(slide.args);
        assert.equal(drawn.plated, false, `${slide.name}: never prepared, yet shown from a plate`);
        whole.push({ ...drawn, picture: await settled() });
      }
      // Another slide on the wall, then the batch drawn ahead.
      await show(stanza('', ['Entre um e outro']));
      await settled();
      const before = tried();
      await s.run(`await window.__TESSIVO__.invoke('prepare_slides', { slides: arguments[0] })`, batch.map((b) => b.args));
      await waitFor(() => tried() >= before + batch.length, 30000, `the plates of ${batch[0].name}…`);
      for (const [i, slide] of batch.entries()) {
        const drawn = await show(slide.args);
        if (drawn.plated === whole[i].cut) faults.push(`${slide.name}: ${drawn.plated ? 'a cut title shown from a plate' : 'not shown from its plate'}`);
        if (!drawn.plated) continue;
        plated++;
        const worst = difference(whole[i].picture, await settled());
        if (worst.levels > widest.levels) widest = { ...worst, name: slide.name };
        if (worst.levels > TOLERANCE) faults.push(`${slide.name}: ${worst.levels} levels apart at (${worst.x}, ${worst.y})`);
      }
    }
    grabber.close();
    t.diagnostic(`${plated} of ${slides.length} slides shown from their plates; widest difference ${widest.levels} levels (${widest.name ?? '-'})`);
    assert.deepEqual(faults, []);
    assert.ok(plated >= slides.length - 2, `${plated} of ${slides.length} slides shown from their plates`);
  });
});
