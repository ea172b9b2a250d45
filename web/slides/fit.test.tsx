// Fitting itself needs a real layout and is checked in the program's own engine
// (tests/e2e/projection_fit.test.mjs). These cover what holds without one.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, renderHook, waitFor } from "@testing-library/react";
import {
  buildSubtitleSlides,
  buildSubtitleSlidesFromApi,
  createMeasuringBox,
  fitFontSize,
  getItemSlides,
  knownSubtitleFontSize,
  measureSubtitleFontSize,
  measureSubtitleFontSizeAhead,
  slideLineRoom,
  slideLinesInRoom,
  useFitText,
  useSubtitleFontSize,
  useSubtitleFontSizeAhead,
  type MeasuringBox,
  type SubtitleBox,
} from ".";

const measuringBoxes = () => document.body.querySelectorAll(':scope > div[style*="-9999px"]').length;

afterEach(() => {
  vi.restoreAllMocks();
  document.body.querySelectorAll(':scope > div[style*="-9999px"]').forEach((box) => box.remove());
  vi.unstubAllGlobals();
});

// The fit's search against the plain halving it stands for, on a model of layout where overflow
// grows with the size (as the engine's does): the same size, with fewer layouts.
const px = (value: string) => parseFloat(value) || 0;

/**
 * A slide box whose one content element wraps its words greedily at the box's width: char 0.6 em,
 * space 0.3 em, line height 1.375. Counts the layouts (overflow tests) made on it. Words are given
 * as their lengths, one list for each line of the slide (or one list for a slide of one line); the
 * content element holds them as words of "x".
 */
function wrappingBox(visibleHeight: number, width: number, words: number[] | number[][], padding = 20) {
  const box = document.createElement("div");
  const content = document.createElement("div");
  box.appendChild(content);
  box.style.padding = `${padding}px`;
  content.style.lineHeight = "1.375";
  const lines = (Array.isArray(words[0]) ? words : [words]) as number[][];
  content.innerHTML = lines.map((line) => line.map((chars) => "x".repeat(chars)).join(" ")).join("<br />");
  const lineCount = (size: number) => {
    let count = 0;
    for (const line of lines) {
      count += 1;
      let used = 0;
      for (const chars of line) {
        const w = chars * 0.6 * size;
        if (used > 0 && used + 0.3 * size + w > width - 2 * padding) {
          count += 1;
          used = w;
        } else used += (used > 0 ? 0.3 * size : 0) + w;
      }
    }
    return count;
  };
  const contentHeight = () => lineCount(px(box.style.fontSize)) * 1.375 * px(box.style.fontSize);
  // The text's wrapping at each layout, as its inline style sets it.
  const layouts = { count: 0, wrapping: [] as string[] };
  Object.defineProperty(box, "clientHeight", { get: () => visibleHeight });
  Object.defineProperty(box, "clientWidth", { get: () => width });
  Object.defineProperty(box, "scrollHeight", {
    get: () => {
      layouts.count += 1;
      layouts.wrapping.push(content.style.getPropertyValue("text-wrap-style"));
      return Math.max(visibleHeight, contentHeight() + 2 * padding);
    },
  });
  Object.defineProperty(content, "offsetHeight", { get: () => contentHeight() });
  return { box, content, layouts };
}

/** A canvas that measures text as the model box lays it out, its widths times `error`. */
function stubCanvas(error = 1) {
  const context = { font: "", measureText: (text: string) => ({ width: (text === " " ? 0.3 : 0.6 * text.length) * parseFloat(context.font.split("px")[0].split(" ").pop()!) * error }) };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation((() => context) as unknown as HTMLCanvasElement["getContext"]);
}

/** The halving as the rule states it, one layout per step: the reference. */
function halving(box: HTMLElement, base: number): number {
  const overflowsAt = (size: number) => {
    box.style.fontSize = `${size}px`;
    return box.scrollHeight > box.clientHeight;
  };
  if (!overflowsAt(base)) return base;
  let low = 8;
  let high = base;
  while (high - low > 0.5) {
    const middle = (low + high) / 2;
    if (overflowsAt(middle)) high = middle;
    else low = middle;
  }
  return low;
}

describe("fitFontSize", () => {
  const stanza = [7, 4, 6, 8, 5, 3, 9, 6, 4, 7, 5, 8];
  it.each([
    ["text that fits keeps the base size", 900, 1800, [5, 5], 72],
    ["text that never fits ends at 8 px", 30, 1800, Array(400).fill(6), 72],
    ["a base below 8 px that overflows ends at 8 px", 5, 1800, stanza, 6],
    ["a stanza on a short box", 300, 1800, stanza, 72],
    ["a stanza that wraps more as it grows", 700, 900, [...stanza, ...stanza, ...stanza], 96],
    ["one long word per line", 400, 600, Array(9).fill(14), 72],
    ["an odd base size", 333, 1500, stanza, 61.7],
    ["a title one line high", 80, 1800, [3, 2, 7, 2, 6], 48],
  ])("%s: the halving's own result, with at most one layout more", (_name, visible, width, words, base) => {
    const reference = wrappingBox(visible, width, words);
    const expected = halving(reference.box, base);
    const { box, layouts } = wrappingBox(visible, width, words);
    expect(fitFontSize(box, base)).toBe(expected);
    expect(box.style.fontSize).toBe(`${expected}px`);
    expect(layouts.count).toBeLessThanOrEqual(reference.layouts.count + 1);
  });

  // Stanzas of four long lines, as the console's list shows them: at 72 px each line wraps, and
  // fewer as the size shrinks, so the height at the base tells little of where the text fits.
  const long = [8, 2, 6, 8, 2, 6, 8, 1, 3, 4, 3, 7, 2, 7, 5];
  const stanzas: [string, number, number, number[][]][] = [
    ["four long lines on the screen's box", 842, 1843, [long, long, long, long]],
    ["four long lines on a narrow box", 842, 1100, [long, long, long, long]],
    ["long and short lines", 600, 1500, [long, [4, 2, 7], long, [9], long]],
    ["eight lines of the stanza", 700, 1843, Array(8).fill(long)],
  ];
  it.each(stanzas)("%s: measured by a canvas, the halving's own result in three layouts of plain wrapping", (_name, visible, width, lines) => {
    stubCanvas();
    const expected = halving(wrappingBox(visible, width, lines).box, 72);
    const { box, content, layouts } = wrappingBox(visible, width, lines);
    expect(fitFontSize(box, 72, content)).toBe(expected);
    expect(layouts.wrapping).toEqual(["auto", "auto", "auto"]);
    // The page then draws the text with its balanced wrapping again.
    expect(content.style.getPropertyValue("text-wrap-style")).toBe("");
  });

  it.each([0.5, 0.97, 1.03, 2])("a canvas that measures %s times the widths costs layouts, never the size", (error) => {
    stubCanvas(error);
    for (const [, visible, width, lines] of stanzas) {
      const expected = halving(wrappingBox(visible, width, lines).box, 72);
      const { box, content } = wrappingBox(visible, width, lines);
      expect(fitFontSize(box, 72, content)).toBe(expected);
    }
  });

  it("fits a stanza whose lines keep their breaks in three layouts, not one per halving step", () => {
    // Eight short lines, each its own line at every size: too tall at 72 px.
    const box = document.createElement("div");
    const content = document.createElement("div");
    box.appendChild(content);
    let layouts = 0;
    Object.defineProperty(box, "clientHeight", { get: () => 600 });
    Object.defineProperty(box, "scrollHeight", { get: () => (layouts++, Math.max(600, 8 * 1.375 * px(box.style.fontSize))) });
    Object.defineProperty(content, "offsetHeight", { get: () => 8 * 1.375 * px(box.style.fontSize) });
    const reference = document.createElement("div");
    Object.defineProperty(reference, "clientHeight", { get: () => 600 });
    Object.defineProperty(reference, "scrollHeight", { get: () => Math.max(600, 8 * 1.375 * px(reference.style.fontSize)) });
    expect(fitFontSize(box, 72)).toBe(halving(reference, 72));
    expect(layouts).toBe(3);
  });
});

describe("useFitText", () => {
  function FitBox() {
    const ref = useFitText<HTMLDivElement>(["ALELUIA"], 72);
    return <div ref={ref}>ALELUIA</div>;
  }

  it("watches the box with a ResizeObserver and leaves none behind", () => {
    const live = new Set<object>();
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe() {
          live.add(this);
        }
        disconnect() {
          live.delete(this);
        }
      },
    );
    const { unmount } = render(<FitBox />);
    expect(live.size).toBe(1);
    unmount();
    expect(live.size).toBe(0);
  });

  it("without ResizeObserver watches the window's resize, and stops when gone", () => {
    vi.stubGlobal("ResizeObserver", undefined);
    const add = vi.spyOn(window, "addEventListener");
    const remove = vi.spyOn(window, "removeEventListener");
    const { unmount } = render(<FitBox />);
    const listener = add.mock.calls.find(([type]) => type === "resize")?.[1];
    expect(listener).toBeTypeOf("function");
    unmount();
    expect(remove).toHaveBeenCalledWith("resize", listener);
  });
});

describe("the lines of a slide a box has room for", () => {
  const lines = (count: number) => Array.from({ length: count }, (_, i) => `L${i + 1}`).join("<br />");
  it.each([
    ["fewer lines than the room: all", lines(3), 5, lines(3)],
    ["as many lines as the room: all", lines(5), 5, lines(5)],
    ["one line more: the first four and …", lines(6), 5, `${lines(4)}<br />…`],
    ["thousands: the first four and …", lines(2600), 5, `${lines(4)}<br />…`],
    ["room for one: the first line", lines(3), 1, "L1"],
    ["a forced break's empty line counts", "A<br /><br />B<br />C", 3, "A<br /><br />…"],
    ["no room measured: all", lines(2600), Infinity, lines(2600)],
  ])("%s", (_name, html, room, expected) => {
    expect(slideLinesInRoom(html, room)).toBe(expected);
  });

  it.each([
    ["8 px lines, 11 px each, inside the padding", 918, "2px", undefined, 83],
    ["6 px lines (a base below 8 px)", 918, "2px", 6, 110],
    ["a box too small for one line still shows one", 5, "0px", undefined, 1],
    ["a box not laid out has no bound", 0, "0px", undefined, Infinity],
  ])("%s", (_name, height, padding, size, room) => {
    const box = document.createElement("div");
    box.style.padding = padding;
    Object.defineProperty(box, "clientHeight", { get: () => height });
    expect(slideLineRoom(box, size)).toBe(room);
  });
});

describe("measureSubtitleFontSize", () => {
  const screen = { width: 1920, height: 1080, padding: 38.4 };

  it.each([
    ["no slides", [], screen],
    ["a zero-width box", ["A"], { ...screen, width: 0 }],
    ["a zero-height box", ["A"], { ...screen, height: 0 }],
  ])("%s gives 66 without measuring", (_name, slides, target) => {
    const measure = createMeasuringBox();
    expect(measureSubtitleFontSize(measure, slides, target)).toBe(66);
    expect(measure.inner.innerHTML).toBe("");
  });

  it("a slide that never fits stops one step below 8 px", () => {
    const measure = createMeasuringBox();
    Object.defineProperty(measure.box, "scrollHeight", { get: () => Number.MAX_SAFE_INTEGER });
    expect(measureSubtitleFontSize(measure, ["X"], screen)).toBeCloseTo(66 - 30 * 1.98, 5);
  });

  // A model of the text's layout: each character 0.5 em wide, each line ("<br />") 1.3 em high.
  function textLayout(measure: ReturnType<typeof createMeasuringBox>) {
    const lines = () => measure.inner.innerHTML.split(/<br\s*\/?>/);
    const size = () => px(measure.inner.style.fontSize);
    Object.defineProperty(measure.inner, "offsetWidth", { get: () => Math.max(...lines().map((l) => l.length)) * 0.5 * size() });
    Object.defineProperty(measure.inner, "offsetHeight", { get: () => lines().length * 1.3 * size() });
    return measure;
  }

  it.each([
    // 40 characters need 20 em of the 960 px inside: 46.2 px, ten steps down; the short slide fits at 66
    ["the longest line in the first slide sets the size", ["X".repeat(40), "X".repeat(10)], 46.2],
    ["the longest line in the last slide sets the size", ["X".repeat(10), "X".repeat(40)], 46.2],
    // five lines need 6.5 em of the 400 px less 20 px above and below: 54.12 px (58.08 px with one padding)
    ["a tall slide fits inside the padding above and below", ["A<br />B<br />C<br />D<br />E"], 54.12],
  ])("%s", (_name, slides, expected) => {
    const measure = textLayout(createMeasuringBox());
    expect(measureSubtitleFontSize(measure, slides, { width: 1000, height: 400, padding: 20 })).toBeCloseTo(expected, 5);
  });

  it("measures with the screen's padding in pixels, not a percentage of the console window", () => {
    const measure = createMeasuringBox();
    measureSubtitleFontSize(measure, ["A"], screen);
    expect(measure.box.style.padding).toBe("38.4px");
    expect(measure.box.style.width).toBe("1920px");
    expect(measure.box.style.height).toBe("1080px");
  });
});

describe("measureSubtitleFontSize on a model of the whole measuring box", () => {
  afterEach(() => vi.restoreAllMocks());

  // Each text element of the measuring box (one that holds no other) is 0.5 em a character on its
  // longest line and 2 px of side bearings, rounded to whole pixels as offsetWidth is, and 1.3 em a
  // line high; its font size is the nearest set on it or above; a canvas measures text the same way,
  // unrounded. A layout is counted when a size is read after the document changed. With `overflow`,
  // the box itself reports its size in whole pixels and what its text takes past it, rounded up, as
  // scrollWidth and scrollHeight do: a line a fraction of a pixel too wide fits by offsetWidth, not there.
  function modelLayout({ overflow = false } = {}) {
    const changes = new MutationObserver(() => {});
    changes.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    let layouts = 0;
    const read = () => {
      if (changes.takeRecords().length > 0) layouts++;
    };
    const fontSize = (element: HTMLElement) => {
      for (let e: HTMLElement | null = element; e; e = e.parentElement) if (e.style.fontSize) return px(e.style.fontSize);
      return 16;
    };
    const lines = (element: HTMLElement) =>
      element.querySelector("div") || !element.closest('[style*="-9999px"]') ? [] : element.innerHTML.split(/<br\s*\/?>/).map((l) => l.replace(/<[^>]*>/g, ""));
    const exactWidth = (element: HTMLElement) => {
      const text = lines(element);
      return text.length === 0 ? 0 : Math.max(...text.map((l) => l.length)) * 0.5 * fontSize(element) + 2;
    };
    const exactHeight = (element: HTMLElement) => lines(element).length * 1.3 * fontSize(element);
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (this: HTMLElement) {
      read();
      return Math.round(exactWidth(this));
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      read();
      return Math.round(exactHeight(this));
    });
    // The measuring box: the element placed off screen, its text its first child.
    const boxSize = (element: Element, name: "scrollWidth" | "scrollHeight" | "clientWidth" | "clientHeight") => {
      if (!overflow || !(element instanceof HTMLElement) || element.style.left !== "-9999px") return 0;
      const inner = element.firstElementChild as HTMLElement;
      const padding = 2 * px(element.style.padding);
      const client = Math.round(px(name.endsWith("Width") ? element.style.width : element.style.height));
      if (name.startsWith("client")) return client;
      return Math.max(client, Math.ceil((name === "scrollWidth" ? exactWidth(inner) : exactHeight(inner)) + padding));
    };
    for (const name of ["scrollWidth", "scrollHeight", "clientWidth", "clientHeight"] as const)
      vi.spyOn(Element.prototype, name, "get").mockImplementation(function (this: Element) {
        read();
        return boxSize(this, name);
      });
    const canvas = { font: "", measureText: (text: string) => ({ width: text.length * 0.5 * px(/([\d.]+)px/.exec(canvas.font)?.[1] ?? "") }) };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation((() => canvas) as unknown as HTMLCanvasElement["getContext"]);
    return {
      layouts: () => layouts,
      stop: () => changes.disconnect(),
    };
  }

  // The computation as it was: every slide walked down the steps in the box.
  function walkedSize(measure: MeasuringBox, slides: readonly string[], target: SubtitleBox): number {
    const { box, inner } = measure;
    Object.assign(box.style, { width: `${target.width}px`, height: `${target.height}px`, padding: `${target.padding}px` });
    const overflows = () =>
      box.scrollHeight > box.clientHeight ||
      box.scrollWidth > box.clientWidth ||
      inner.offsetHeight > target.height - 2 * target.padding ||
      inner.offsetWidth > target.width - 2 * target.padding;
    let smallest = Infinity;
    for (const html of slides) {
      inner.innerHTML = html;
      let size = 66;
      inner.style.fontSize = `${size}px`;
      while (overflows() && size > 8) {
        size -= 1.98;
        inner.style.fontSize = `${size}px`;
      }
      smallest = Math.min(smallest, size);
    }
    return smallest;
  }

  const screen = { width: 1920, height: 1080, padding: 38.4 };
  const band = { width: 1920, height: 270, padding: 38.4 };
  const song = (...lines: string[]) => buildSubtitleSlides(lines.join("\n"), "Avulsos");
  const longLine = (i: number) => `Cantarei ao Senhor enquanto eu viver, louvarei o seu nome ${String(i).padStart(5, "0")}`;

  it.each([
    ["short lines fit at 66", song("Aleluia", "Amém"), screen],
    ["the widest line in the last slide", song("Curto", "Curto de novo", "Uma linha muito longa que de jeito nenhum cabe inteira na largura da tela", "Fim"), screen],
    ["widths just either side of a step", song(...Array.from({ length: 9 }, (_, i) => "X".repeat(58 + i))), screen],
    ["a repeated chorus", song("Santo santo santo", "Digno é o Cordeiro", "Santo santo santo", "Digno é o Cordeiro", "Glória"), band],
    ["a forced break makes a slide three lines high", song("Primeira", "\\Segunda depois da quebra", "Terceira"), band],
    ["a marker and escapes", song("Refrão:", "Tu és fiel & justo (2x)", "<b>Rei</b> dos reis"), band],
    ["the tallest block decides", buildSubtitleSlidesFromApi(["A\nB\nC\nD\nE\nF", "Uma linha comprida do bloco seguinte"], "Avulsos"), band],
    ["the widest and the tallest are different slides", buildSubtitleSlidesFromApi(["A\nB\nC\nD", "X".repeat(70)], "Avulsos"), band],
    ["a line that never fits ends one step below 8 px", song("X".repeat(400)), { width: 800, height: 200, padding: 16 }],
    ["past 64 slides, one longer line in the middle", song(...Array.from({ length: 400 }, (_, i) => (i === 211 ? "X".repeat(90) : longLine(i)))), screen],
    [
      "past 64 slides, the tallest block near the end",
      buildSubtitleSlidesFromApi([...Array.from({ length: 150 }, (_, i) => `Linha ${i}\nOutra ${i}`), "A\nB\nC\nD\nE\nF\nG", "Fim"], "Avulsos"),
      band,
    ],
    ["a slide too tall at every step", buildSubtitleSlidesFromApi([Array.from({ length: 80 }, () => "A").join("\n")], "Avulsos"), band],
  ])("%s: the size every slide walked down the steps gives", (_name, slides, target) => {
    const model = modelLayout();
    const expected = walkedSize(createMeasuringBox(), slides, target);
    expect(measureSubtitleFontSize(createMeasuringBox(), slides, target)).toBe(expected);
    model.stop();
  });

  // The probe reads whole pixels; the box, walked from the probe's step, has the last word. A line 0.1 px wider
  // than the room passes the probe and overflows the box: the size is then one step further down, wherever the
  // longest line stands and whichever slide is the tallest.
  const edge = { width: 1903.1, height: 400, padding: 20 }; // 1863.1 px inside; 60 characters at 62.04 px take 1863.2
  it.each([
    ["the longest line first, a taller slide after it", buildSubtitleSlidesFromApi(["X".repeat(60), "A\nB\nC"], "Avulsos")],
    ["the longest line last, a taller slide before it", buildSubtitleSlidesFromApi(["A\nB\nC", "X".repeat(60)], "Avulsos")],
  ])("%s: a line a fraction of a pixel too wide for the box is drawn a step smaller", (_name, slides) => {
    const model = modelLayout({ overflow: true });
    const size = measureSubtitleFontSize(createMeasuringBox(), slides, edge);
    expect(size).toBeCloseTo(66 - 3 * 1.98, 5);
    expect(size).toBe(walkedSize(createMeasuringBox(), slides, edge));
    model.stop();
  });

  it.each([2, 40, 1450])("a song of %i slides is measured in a few layouts, whatever its length", (count) => {
    const slides = song(...Array.from({ length: 2 * count }, (_, i) => longLine(i)));
    expect(slides).toHaveLength(count);
    const model = modelLayout();
    const expected = walkedSize(createMeasuringBox(), slides, screen);
    const before = model.layouts();
    const measure = createMeasuringBox();
    expect(measureSubtitleFontSize(measure, slides, screen)).toBe(expected);
    expect(model.layouts() - before).toBeLessThanOrEqual(8);
    // The probe lets go of the song's slides.
    expect(measure.probe.childElementCount).toBe(0);
    model.stop();
  });

  describe("measured ahead", () => {
    afterEach(() => vi.useRealTimers());
    const screen = { width: 1920, height: 1080, padding: 38.4 };
    const longLine = (i: number) => `Cantarei ao Senhor enquanto eu viver, louvarei o seu nome ${String(i).padStart(5, "0")}`;
    const lyrics = (count: number, long = 211) => Array.from({ length: 2 * count }, (_, i) => (i === long ? "X".repeat(90) : longLine(i))).join("\n");
    const item = (content: string) => ({ title: "Louvor", content, collection: "Avulsos" });

    // Each piece one step: the clock moves a second at every look.
    function onePieceAStep() {
      let now = 0;
      vi.spyOn(performance, "now").mockImplementation(() => (now += 1000));
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    }

    it.each([3, 40, 1450])("a song of %i slides: in pieces, the size measured in one go, kept for that text and box only", async (count) => {
      const model = modelLayout();
      const slides = getItemSlides(item(lyrics(count)), "subtitle");
      const expected = measureSubtitleFontSize(createMeasuringBox(), slides, screen);
      expect(knownSubtitleFontSize(slides, screen)).toBeUndefined();
      onePieceAStep();
      const measure = createMeasuringBox();
      const done = vi.fn();
      measureSubtitleFontSizeAhead(measure, slides, screen, done);
      let pieces = 0;
      while (done.mock.calls.length === 0) {
        vi.advanceTimersToNextTimer();
        pieces++;
      }
      expect(pieces).toBeGreaterThan(count > 64 ? 8 : 2);
      expect(knownSubtitleFontSize(slides, screen)).toBe(expected);
      // The same text is the same slide list; another text, or another box, is measured anew.
      expect(knownSubtitleFontSize(getItemSlides({ ...item(lyrics(count)), title: "Outro" }, "subtitle"), screen)).toBe(expected);
      expect(knownSubtitleFontSize(getItemSlides(item(lyrics(count, 3)), "subtitle"), screen)).toBeUndefined();
      expect(knownSubtitleFontSize(slides, { ...screen, width: 1280 })).toBeUndefined();
      expect(knownSubtitleFontSize(slides, { ...screen, fontFamily: "Lato" })).toBeUndefined();
      expect(measure.probe.childElementCount).toBe(0);
      model.stop();
    });

    it("stopped in the middle: nothing kept, the probe let go, no call", () => {
      const model = modelLayout();
      const slides = getItemSlides(item(lyrics(700, 5)), "subtitle");
      onePieceAStep();
      const measure = createMeasuringBox();
      const done = vi.fn();
      const stop = measureSubtitleFontSizeAhead(measure, slides, screen, done);
      while (measure.probe.childElementCount === 0) vi.advanceTimersToNextTimer();
      stop();
      vi.runAllTimers();
      expect(done).not.toHaveBeenCalled();
      expect(knownSubtitleFontSize(slides, screen)).toBeUndefined();
      expect(measure.probe.childElementCount).toBe(0);
      model.stop();
    });

    it("measured ahead, the size is drawn at once: no measuring box, no second drawing", async () => {
      const model = modelLayout();
      const slides = getItemSlides(item(lyrics(80, 7)), "subtitle");
      const expected = measureSubtitleFontSize(createMeasuringBox(), slides, screen);
      document.body.querySelectorAll(':scope > div[style*="-9999px"]').forEach((box) => box.remove());
      const ahead = renderHook(() => useSubtitleFontSizeAhead(slides, 1920, 1080, undefined, undefined, 38.4));
      expect(ahead.result.current).toBe(false);
      await waitFor(() => expect(ahead.result.current).toBe(true));
      ahead.unmount();
      expect(measuringBoxes()).toBe(0);
      const sizes: number[] = [];
      renderHook(() => {
        const size = useSubtitleFontSize(slides, 1920, 1080, undefined, undefined, 38.4);
        sizes.push(size);
        return size;
      });
      await act(async () => {});
      expect(sizes).toEqual([expected]);
      expect(measuringBoxes()).toBe(0);
      model.stop();
    });
  });
});

describe("useSubtitleFontSize", () => {
  it("keeps one measuring box on the body and removes it when the user goes away", () => {
    const { rerender, unmount } = renderHook(({ slides }) => useSubtitleFontSize(slides, 1920, 1080, "Inter", "bold"), {
      initialProps: { slides: ["A"] },
    });
    rerender({ slides: ["B", "C"] });
    expect(measuringBoxes()).toBe(1);
    unmount();
    expect(measuringBoxes()).toBe(0);
  });

  it("gives 66 without a box size, creating nothing", () => {
    const { result } = renderHook(() => useSubtitleFontSize(["A"], 0, 1080));
    expect(result.current).toBe(66);
    expect(measuringBoxes()).toBe(0);
  });
});
