// The two font-size fitting routines. Both measure in the page's own layout and run before
// the browser paints, so a slide never shows at a wrong size first.
import { useEffect, useLayoutEffect, useRef, type DependencyList, type RefObject } from "react";
import { LINE_BREAK } from "./text";
import { wrapGuess } from "./wrap-guess";

export const MIN_FIT_FONT_SIZE = 8;
export const SUBTITLE_BASE_FONT_SIZE = 66;
export const SUBTITLE_STEP = Math.max(0.5, SUBTITLE_BASE_FONT_SIZE * 0.03);

/**
 * Fits the font size of one box: the base size when the text fits, else the largest size
 * between 8 px and the base at which the box's content does not overflow vertically, as the
 * halving of that interval down to 0.5 px finds it.
 *
 * Each trial is a layout of the whole slide, so the halving is not walked blindly: its steps
 * are first answered from a guess of where the text just fits, and only the two sizes it ends
 * between are laid out. When the larger overflows and the smaller fits, every step agreed with
 * the real layout (overflow only grows with the size), so the result is the halving's own; else
 * the halving is walked for real, with what the trials already told. The guess comes from the
 * words of `text` (the box's text element) wrapped at the box's width when it is given, and from
 * the height of the text at the smallest size that overflowed.
 */
export function fitFontSize(box: HTMLElement, baseSize?: number, text?: HTMLElement | null): number {
  if (!text) return fitSize(box, baseSize, null);
  // Balanced wrapping keeps the lines' count, so the trials are laid out with plain wrapping, which takes
  // one pass of line breaking; only the size found is laid out balanced, when the page is drawn.
  text.style.setProperty("text-wrap-style", "auto");
  try {
    return fitSize(box, baseSize, text);
  } finally {
    text.style.removeProperty("text-wrap-style");
  }
}

function fitSize(box: HTMLElement, baseSize: number | undefined, text: HTMLElement | null): number {
  let base = baseSize;
  if (base === undefined) {
    box.style.fontSize = "";
    base = parseFloat(getComputedStyle(box).fontSize);
  }
  const tried = { fits: null as Trial | null, overflows: null as Trial | null };
  const overflowsAt = (size: number) => {
    box.style.fontSize = `${size}px`;
    const over = box.scrollHeight > box.clientHeight;
    const trial = { size, height: contentHeight(box) };
    if (over && (!tried.overflows || size < tried.overflows.size)) tried.overflows = trial;
    if (!over && (!tried.fits || size > tried.fits.size)) tried.fits = trial;
    return over;
  };
  if (!overflowsAt(base)) return base;
  const available = availableHeight(box);
  const halve = (overflows: (size: number) => boolean) => {
    let low = MIN_FIT_FONT_SIZE;
    let high = base;
    while (high - low > 0.5) {
      const middle = (low + high) / 2;
      if (overflows(middle)) high = middle;
      else low = middle;
    }
    return { low, high };
  };
  const known = (size: number): boolean | null =>
    tried.fits && size <= tried.fits.size ? false : tried.overflows && size >= tried.overflows.size ? true : null;
  const guesses = [() => (text ? wrapGuess(text, base, roomWidth(box), available, base, MIN_FIT_FONT_SIZE) : null), () => boundaryGuess(tried.overflows, available)];
  for (const guessed of guesses) {
    const guess = guessed();
    if (guess === null) continue;
    const ends = halve((size) => known(size) ?? size > guess);
    // The larger first: when it fits after all, the smaller needs no layout to know it does too.
    const highOverflows = known(ends.high) ?? overflowsAt(ends.high);
    if (highOverflows && (ends.low === MIN_FIT_FONT_SIZE || (known(ends.low) ?? overflowsAt(ends.low)) === false)) {
      box.style.fontSize = `${ends.low}px`;
      return ends.low;
    }
  }
  const { low } = halve((size) => known(size) ?? overflowsAt(size));
  box.style.fontSize = `${low}px`;
  return low;
}

interface Trial {
  size: number;
  /** Height of the box's content at that size; null when it cannot be read. */
  height: number | null;
}

function contentHeight(box: HTMLElement): number | null {
  const content = box.children.length === 1 ? (box.children[0] as HTMLElement) : null;
  const height = content?.offsetHeight;
  return height && height > 0 ? height : null;
}

/** Width of the box's content: where its lines wrap. */
function roomWidth(box: HTMLElement): number {
  const style = getComputedStyle(box);
  return box.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
}

function availableHeight(box: HTMLElement): number {
  const style = getComputedStyle(box);
  return box.clientHeight - (parseFloat(style.paddingTop) || 0) - (parseFloat(style.paddingBottom) || 0);
}

/**
 * Where the text would just fit: while its line breaks stay, the text's height grows in
 * proportion to the size, so the height at the base tells it. Lines that wrap as the size
 * grows make it land too low; the halving then finds the size from what the two trials told.
 * Null without heights.
 */
function boundaryGuess(overflows: Trial | null, available: number): number | null {
  return available > 0 && overflows?.height ? (overflows.size * available) / overflows.height : null;
}

/**
 * Calls `onResize` whenever the box's visible size differs from the one it had at the last call
 * (or at the start). Watches the box itself where the engine can; else the window's size.
 */
export function watchBoxSize(box: HTMLElement, onResize: () => void): () => void {
  let width = box.clientWidth;
  let height = box.clientHeight;
  const check = () => {
    if (box.clientWidth === width && box.clientHeight === height) return;
    width = box.clientWidth;
    height = box.clientHeight;
    onResize();
  };
  if (typeof ResizeObserver !== "undefined") {
    const observer = new ResizeObserver(check);
    observer.observe(box);
    return () => observer.disconnect();
  }
  window.addEventListener("resize", check);
  return () => window.removeEventListener("resize", check);
}

/**
 * Fits the box on every change of `dependencies`, and again whenever the box is resized (the
 * projection window gets its first slide while hidden or not yet full screen, at a size that is
 * not the screen's). One watcher per box (a box may come and go with its text), not one per slide.
 */
function useFit<T extends HTMLElement>(fit: (box: T) => void, dependencies: DependencyList): RefObject<T | null> {
  const ref = useRef<T>(null);
  const latest = useRef(fit);
  latest.current = fit;
  useLayoutEffect(() => {
    const box = ref.current;
    if (box) fit(box);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller names what the fit depends on
  }, dependencies);
  const watched = useRef<{ box: T; stop: () => void } | null>(null);
  useLayoutEffect(() => {
    const box = ref.current;
    if (watched.current?.box === box) return;
    watched.current?.stop();
    watched.current = box ? { box, stop: watchBoxSize(box, () => latest.current(box)) } : null;
  });
  useEffect(
    () => () => {
      watched.current?.stop();
      watched.current = null;
    },
    [],
  );
  return ref;
}

export function useFitText<T extends HTMLElement = HTMLDivElement>(dependencies: DependencyList, baseSize?: number): RefObject<T | null> {
  return useFit<T>((box) => fitFontSize(box, baseSize), [...dependencies, baseSize]);
}

/** Line height of a slide's text, in em; the text element of `useFitSlideText` is drawn with it. */
export const SLIDE_LINE_HEIGHT = 1.375;
export const CUT_MARK = "…";

/**
 * How many lines of slide text the box's content height holds at `size` (px); with no height yet
 * (nothing laid out), no bound.
 */
export function slideLineRoom(box: HTMLElement, size: number = MIN_FIT_FONT_SIZE): number {
  const available = availableHeight(box);
  return available > 0 ? Math.max(1, Math.floor(available / (size * SLIDE_LINE_HEIGHT))) : Infinity;
}

/**
 * A slide's lines as a box with room for `room` lines shows them: all when they are no more, else
 * the first ones and a last line "…". Every line is at least one line high, so a slide of more
 * lines overflows even at the smallest size; what lies beyond the room could never be seen.
 */
export function slideLinesInRoom(html: string, room: number): string {
  let end = -1;
  const kept = Math.max(1, room - 1);
  for (let line = 0; line < room; line++) {
    const next = html.indexOf(LINE_BREAK, end + 1);
    if (next < 0) return html;
    if (line < kept) end = next;
  }
  return room > 1 ? html.slice(0, end) + LINE_BREAK + CUT_MARK : html.slice(0, end);
}

/**
 * A slide of no more lines than this is put into its box whole, without measuring the box first: every
 * step of a live song would pay that one more layout, and a box that holds fewer lines at 8 px is
 * too small to read anyway.
 */
export const UNCUT_LINES = 64;

/**
 * Like `useFitText`, for a slide's text: the hook puts the text into the `text` element itself,
 * cut to the lines the box has room for at the smallest size the fit can give, and then fits it.
 * A song's stanza may have thousands of lines, and every layout of them all (each trial of the
 * fit, each frame) would take a second; the box's size never depends on its text, so for a slide
 * of more than UNCUT_LINES lines it is measured first. A slide with more lines than that room overflows at every size the fit tries,
 * so the fit's answer for it is its smallest size, set without a trial.
 */
export function useFitSlideText<T extends HTMLElement = HTMLDivElement>(
  html: string,
  dependencies: DependencyList,
  baseSize?: number,
): { box: RefObject<T | null>; text: RefObject<HTMLDivElement | null> } {
  const text = useRef<HTMLDivElement>(null);
  const written = useRef<{ element: HTMLDivElement; html: string } | null>(null);
  const box = useFit<T>(
    (box) => {
      const element = text.current;
      if (!element) return;
      const shown =
        slideLinesInRoom(html, UNCUT_LINES) === html
          ? html
          : slideLinesInRoom(html, slideLineRoom(box, Math.min(MIN_FIT_FONT_SIZE, baseSize ?? MIN_FIT_FONT_SIZE)));
      if (written.current?.element !== element || written.current.html !== shown) {
        element.innerHTML = shown;
        written.current = { element, html: shown };
      }
      if (shown === html) fitFontSize(box, baseSize, element);
      else box.style.fontSize = `${MIN_FIT_FONT_SIZE}px`;
    },
    [...dependencies, html, baseSize],
  );
  return { box, text };
}
