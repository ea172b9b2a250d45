// The common font size of a song's subtitle slides, measured off screen in the page's own layout.
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";
import { MIN_FIT_FONT_SIZE, SUBTITLE_BASE_FONT_SIZE, SUBTITLE_STEP } from "./fit";
import { fontFamilyCss, fontWeightCss } from "./fonts";
import { LINE_BREAK, decodeHtmlText } from "./text";
import { finishSteps, runInSlices } from "./steps";

export interface MeasuringBox {
  box: HTMLDivElement;
  inner: HTMLDivElement;
  /**
   * Holds all of a song's slides at once, each in its own element drawn as `inner` is, so that one
   * layout measures them all; laid out only while it holds them.
   */
  probe: HTMLDivElement;
}

const TEXT_STYLE = { textAlign: "center", lineHeight: "1.3", whiteSpace: "nowrap" };

export function createMeasuringBox(doc: Document = document): MeasuringBox {
  const box = doc.createElement("div");
  const inner = doc.createElement("div");
  const probe = doc.createElement("div");
  Object.assign(box.style, {
    position: "absolute",
    left: "-9999px",
    top: "-9999px",
    visibility: "hidden",
    overflow: "hidden",
    display: "flex",
    flexDirection: "column",
    justifyContent: "flex-end",
    alignItems: "center",
    boxSizing: "border-box",
  });
  Object.assign(inner.style, TEXT_STYLE);
  Object.assign(probe.style, TEXT_STYLE, { position: "absolute", left: "0", top: "0", display: "none", flexDirection: "column", alignItems: "flex-start" });
  box.append(inner, probe);
  doc.body.appendChild(box);
  return { box, inner, probe };
}

export interface SubtitleBox {
  width: number;
  height: number;
  /** Padding on every side in px: the projection screen's 2 % of its width. */
  padding: number;
  fontFamily?: string;
  fontWeight?: string;
}

/** The sizes a slide is tried at: from 66 px down in 1.98 px steps, the last the first at or below 8 px. */
function subtitleSizes(): number[] {
  const sizes = [SUBTITLE_BASE_FONT_SIZE];
  while (sizes[sizes.length - 1] > MIN_FIT_FONT_SIZE) sizes.push(sizes[sizes.length - 1] - SUBTITLE_STEP);
  return sizes;
}

/**
 * The common size: each slide from 66 px down in 1.98 px steps while it overflows; the smallest.
 *
 * A song may have a thousand slides, and walking each down the steps took a layout a step, seconds
 * in all. A slide's text never wraps, so it overflows when its widest line or its height does not
 * fit, and both only grow with the size: the smallest of the slides' sizes is the largest step at
 * which all fit. The slides are laid out at once in the probe, at 66 px; their sizes there tell the
 * step where the widest and the tallest just fit (text grows in proportion to the size), and one
 * layout there and one a step above confirm it, or the probe walks on from there. The widest and the
 * tallest slide are then walked from that step in the box itself, with its whole test of overflow.
 * Where the probe gives no sizes (nothing laid out), every slide is walked as it is.
 *
 * Even one layout of a thousand slides took about 0.2 s, more than a key may wait; past PROBED_SLIDES slides,
 * the probe holds only the widest ones (as their characters' widths add up, without a layout) and
 * those of most lines, which are the ones that can decide.
 */
export function measureSubtitleFontSize(measure: MeasuringBox, slides: readonly string[], target: SubtitleBox): number {
  return finishSteps(subtitleFontSizeSteps(measure, slides, target));
}

/** The measure of `measureSubtitleFontSize` in pieces: it yields between them, before each layout. */
function* subtitleFontSizeSteps(measure: MeasuringBox, slides: readonly string[], target: SubtitleBox): Generator<void, number, void> {
  if (slides.length === 0 || !(target.width > 0) || !(target.height > 0)) return SUBTITLE_BASE_FONT_SIZE;
  const { box, inner, probe } = measure;
  const padding = Math.max(0, target.padding);
  const room = { width: target.width - 2 * padding, height: target.height - 2 * padding };
  Object.assign(box.style, { width: `${target.width}px`, height: `${target.height}px`, padding: `${padding}px` });
  for (const text of [inner, probe]) {
    text.style.fontFamily = fontFamilyCss(target.fontFamily) ?? "inherit";
    text.style.fontWeight = String(fontWeightCss(target.fontWeight) ?? 700);
  }
  // Text pushed out of this bottom-aligned box overflows upwards, which not every engine counts
  // in scrollHeight; so the text element's own size is also held against the box's content area.
  const overflows = () =>
    box.scrollHeight > box.clientHeight ||
    box.scrollWidth > box.clientWidth ||
    inner.offsetHeight > room.height ||
    inner.offsetWidth > room.width;
  const sizes = subtitleSizes();
  const walk = (html: string, from: number) => {
    inner.innerHTML = html;
    let step = from;
    inner.style.fontSize = `${sizes[step]}px`;
    while (overflows() && step < sizes.length - 1) inner.style.fontSize = `${sizes[++step]}px`;
    return step;
  };
  const distinct = [...new Set(slides)];
  const font = `${inner.style.fontWeight} ${SUBTITLE_BASE_FONT_SIZE}px ${getComputedStyle(inner).fontFamily}`;
  const decisive = yield* likelyDecisive(distinct, font, inner.ownerDocument);
  const probed = yield* probeStep(probe, decisive, sizes, room);
  yield;
  let step = 0;
  if (probed === null) for (const html of distinct) step = Math.max(step, walk(html, 0));
  else for (const html of probed.decisive) step = Math.max(step, walk(html, probed.step));
  return sizes[step];
}

const PROBED_SLIDES = 64;
/** Slides ranked between two yields of the measure. */
const RANKED_AT_ONCE = 256;

/**
 * All the slides when they are few; else the PROBED_SLIDES / 2 widest at 66 px and the
 * PROBED_SLIDES / 2 of most lines. A line's width is taken as the sum of its characters' widths in
 * the text's font, each measured once by a canvas (a measure of every line took longer than the
 * layout it spares); kerning aside, that ranks the lines as the layout does.
 */
function* likelyDecisive(slides: readonly string[], font: string, doc: Document): Generator<void, readonly string[], void> {
  if (slides.length <= PROBED_SLIDES) return slides;
  const context = doc.createElement("canvas").getContext("2d");
  if (context) context.font = font;
  const measure = (char: string) => (context ? context.measureText(char).width : 1);
  // By code unit for the common characters (a song has hundreds of thousands), by string past them.
  const unitWidths = new Float64Array(0xd800).fill(-1);
  const otherWidths = new Map<string, number>();
  const width = (line: string) => {
    let sum = 0;
    for (let i = 0; i < line.length; i++) {
      const code = line.charCodeAt(i);
      let w: number | undefined;
      if (code < 0xd800) {
        w = unitWidths[code];
        if (w < 0) w = unitWidths[code] = measure(line[i]);
      } else {
        // A character of two code units is measured whole, as the layout draws it.
        const char = String.fromCodePoint(line.codePointAt(i) as number);
        i += char.length - 1;
        w = otherWidths.get(char);
        if (w === undefined) otherWidths.set(char, (w = measure(char)));
      }
      sum += w;
    }
    return sum;
  };
  const ranked: { index: number; width: number; lines: number }[] = [];
  for (let index = 0; index < slides.length; index++) {
    if (index > 0 && index % RANKED_AT_ONCE === 0) yield;
    const lines = slides[index].split(LINE_BREAK).map((line) => decodeHtmlText(line.includes("<") ? line.replace(/<[^>]*>/g, "") : line));
    ranked.push({ index, width: Math.max(...lines.map(width)), lines: lines.length });
  }
  const top = (by: (r: (typeof ranked)[number]) => number) => [...ranked].sort((a, b) => by(b) - by(a)).slice(0, PROBED_SLIDES / 2);
  const chosen = new Set([...top((r) => r.width), ...top((r) => r.lines)].map((r) => r.index));
  return slides.filter((_, index) => chosen.has(index));
}

interface Extent {
  width: number;
  height: number;
  /** The first slides as wide as `width` and as tall as `height`. */
  widest: number;
  tallest: number;
}

/**
 * The first step at which every slide's text fits the room, measured with all slides in the probe,
 * and the widest and the tallest slide there; null when the probe gives no sizes.
 */
function* probeStep(
  probe: HTMLDivElement,
  slides: readonly string[],
  sizes: readonly number[],
  room: { width: number; height: number },
): Generator<void, { step: number; decisive: string[] } | null, void> {
  const doc = probe.ownerDocument;
  const holders = slides.map((html) => {
    const holder = doc.createElement("div");
    holder.innerHTML = html;
    return holder;
  });
  probe.replaceChildren(...holders);
  probe.style.display = "flex";
  const measured = new Map<number, Extent>();
  const extentAt = function* (step: number): Generator<void, Extent, void> {
    const known = measured.get(step);
    if (known) return known;
    probe.style.fontSize = `${sizes[step]}px`;
    // A frame drawn meanwhile lays the probe out at this size, the layout read next.
    yield;
    const extent = { width: 0, height: 0, widest: 0, tallest: 0 };
    holders.forEach((holder, index) => {
      const width = holder.offsetWidth;
      const height = holder.offsetHeight;
      if (width > extent.width) Object.assign(extent, { width, widest: index });
      if (height > extent.height) Object.assign(extent, { height, tallest: index });
    });
    measured.set(step, extent);
    return extent;
  };
  const fitsAt = function* (step: number): Generator<void, boolean, void> {
    const extent = yield* extentAt(step);
    return extent.width <= room.width && extent.height <= room.height;
  };
  try {
    const base = yield* extentAt(0);
    if (base.width === 0 && base.height === 0) return null;
    const last = sizes.length - 1;
    const scale = (step: number) => sizes[step] / sizes[0];
    let step = 0;
    while (step < last && (base.width * scale(step) > room.width || base.height * scale(step) > room.height)) step++;
    while (step < last && !(yield* fitsAt(step))) step++;
    while (step > 0 && (yield* fitsAt(step - 1))) step--;
    const { widest, tallest } = yield* extentAt(step);
    return { step, decisive: [...new Set([slides[widest], slides[tallest]])] };
  } finally {
    probe.replaceChildren();
    probe.style.display = "none";
  }
}

/** The box's fields that the size depends on, as one key. */
function boxKey(target: SubtitleBox): string {
  return [target.width, target.height, target.padding, target.fontFamily ?? "", target.fontWeight ?? ""].join("\u0000");
}

// Sizes measured, by slide list (the list of one song's text, see `getItemSlides`) and box. A font that
// finishes loading may change any of them, so they are forgotten then.
let measuredSizes = new WeakMap<readonly string[], Map<string, number>>();
let forgetOnFontLoad = false;

/** The size `measureSubtitleFontSize` gives, when it was measured already (or needs no measure). */
export function knownSubtitleFontSize(slides: readonly string[], target: SubtitleBox): number | undefined {
  if (slides.length === 0 || !(target.width > 0) || !(target.height > 0)) return SUBTITLE_BASE_FONT_SIZE;
  return measuredSizes.get(slides)?.get(boxKey(target));
}

function rememberSubtitleFontSize(slides: readonly string[], target: SubtitleBox, size: number): void {
  if (!forgetOnFontLoad && typeof document !== "undefined" && document.fonts?.addEventListener) {
    document.fonts.addEventListener("loadingdone", () => (measuredSizes = new WeakMap()));
    forgetOnFontLoad = true;
  }
  let byBox = measuredSizes.get(slides);
  if (!byBox) measuredSizes.set(slides, (byBox = new Map()));
  byBox.set(boxKey(target), size);
}

/**
 * Measures the size as `measureSubtitleFontSize` does, in tasks of a few ms each, and remembers it;
 * `done` is called once it is known (or the measure failed: the size is then measured where it is
 * drawn). Returns what stops it.
 */
export function measureSubtitleFontSizeAhead(measure: MeasuringBox, slides: readonly string[], target: SubtitleBox, done: () => void): () => void {
  return runInSlices(
    subtitleFontSizeSteps(measure, slides, target),
    (size) => {
      if (size !== undefined) rememberSubtitleFontSize(slides, target, size);
      done();
    },
    // Measured meanwhile where it is drawn.
    () => knownSubtitleFontSize(slides, target) !== undefined,
  );
}

function subtitleBox(width: number, height: number, fontFamily?: string, fontWeight?: string, padding?: number): SubtitleBox {
  return { width, height, padding: padding ?? width * 0.02, fontFamily, fontWeight };
}

/**
 * One font size for all subtitle slides of a song. `padding` is the projection screen's own
 * padding in px (2 % of the screen's width); without it, 2 % of the box's width is used.
 * A padding in CSS percent would follow the console window's width instead of the screen's.
 * A size measured before (by `useSubtitleFontSizeAhead`, say) is given at once.
 */
export function useSubtitleFontSize(
  slides: readonly string[],
  width: number,
  height: number,
  fontFamily?: string,
  fontWeight?: string,
  padding?: number,
): number {
  const [size, setSize] = useState(SUBTITLE_BASE_FONT_SIZE);
  const measure = useRef<MeasuringBox | null>(null);
  const known = knownSubtitleFontSize(slides, subtitleBox(width, height, fontFamily, fontWeight, padding));
  useLayoutEffect(() => {
    if (known !== undefined) return;
    measure.current ??= createMeasuringBox();
    const target = subtitleBox(width, height, fontFamily, fontWeight, padding);
    const measured = measureSubtitleFontSize(measure.current, slides, target);
    rememberSubtitleFontSize(slides, target, measured);
    setSize(measured);
  }, [known, slides, width, height, fontFamily, fontWeight, padding]);
  useEffect(
    () => () => {
      measure.current?.box.remove();
      measure.current = null;
    },
    [],
  );
  return known ?? size;
}

/**
 * Whether the size `useSubtitleFontSize` gives for these slides is known; when it is not, it is measured
 * in tasks of a few ms (`measureSubtitleFontSizeAhead`), and the hook gives true once it is. Null slides
 * need no size. A song of a thousand slides took 60–80 ms of measuring in one piece.
 */
export function useSubtitleFontSizeAhead(
  slides: readonly string[] | null,
  width: number,
  height: number,
  fontFamily?: string,
  fontWeight?: string,
  padding?: number,
): boolean {
  const [, measured] = useReducer((n: number) => n + 1, 0);
  const [failed, setFailed] = useState<readonly string[] | null>(null);
  const measure = useRef<MeasuringBox | null>(null);
  const known = slides === null || slides === failed || knownSubtitleFontSize(slides, subtitleBox(width, height, fontFamily, fontWeight, padding)) !== undefined;
  useEffect(() => {
    if (known || slides === null) return;
    measure.current ??= createMeasuringBox();
    const target = subtitleBox(width, height, fontFamily, fontWeight, padding);
    return measureSubtitleFontSizeAhead(measure.current, slides, target, () => {
      if (knownSubtitleFontSize(slides, target) === undefined) setFailed(slides);
      measured();
    });
  }, [known, slides, width, height, fontFamily, fontWeight, padding]);
  useEffect(
    () => () => {
      measure.current?.box.remove();
      measure.current = null;
    },
    [],
  );
  return known;
}
