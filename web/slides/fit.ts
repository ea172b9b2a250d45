// The two font-size fitting routines; both measure in the page's own layout before it paints.
import { useLayoutEffect, useRef, useState, type DependencyList } from "react";
import { fontFamilyCss, fontWeightCss } from "./fonts";

export const MIN_FIT_FONT_SIZE = 8;
export const SUBTITLE_BASE_FONT_SIZE = 66;
export const SUBTITLE_STEP = Math.max(0.5, SUBTITLE_BASE_FONT_SIZE * 0.03);

const overflowsHeight = (el: HTMLElement) => el.scrollHeight > el.clientHeight;

/** The largest size between 8 px and the base at which the box's text fits its height. */
export function fitFontSize(box: HTMLElement, baseSize?: number | null): number {
  box.style.fontSize = "";
  const base =
    typeof baseSize === "number" && Number.isFinite(baseSize) ? baseSize : parseFloat(getComputedStyle(box).fontSize);
  box.style.fontSize = `${base}px`;
  if (!overflowsHeight(box)) return base;
  let lo = MIN_FIT_FONT_SIZE;
  let hi = base;
  while (hi - lo > 0.5) {
    const mid = (lo + hi) / 2;
    box.style.fontSize = `${mid}px`;
    if (overflowsHeight(box)) hi = mid;
    else lo = mid;
  }
  box.style.fontSize = `${lo}px`;
  return lo;
}

export function useFitText<T extends HTMLElement = HTMLDivElement>(deps: DependencyList, baseSize?: number | null) {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    if (ref.current) fitFontSize(ref.current, baseSize);
  }, [...deps, baseSize]);
  return ref;
}

interface MeasuringBox {
  box: HTMLDivElement;
  inner: HTMLDivElement;
}

function createMeasuringBox(): MeasuringBox {
  const box = document.createElement("div");
  const inner = document.createElement("div");
  Object.assign(box.style, {
    position: "absolute",
    left: "-9999px",
    top: "-9999px",
    visibility: "hidden",
    overflow: "hidden",
    boxSizing: "border-box",
    display: "flex",
    flexDirection: "column",
    justifyContent: "flex-end",
    alignItems: "center",
  });
  Object.assign(inner.style, { textAlign: "center", lineHeight: "1.3", whiteSpace: "nowrap" });
  box.appendChild(inner);
  document.body.appendChild(box);
  return { box, inner };
}

// Text pushed out of a bottom-aligned box overflows upwards, where scrollHeight does not see
// it, so the text element's own size is compared with the box's content area as well.
function overflows({ box, inner }: MeasuringBox, padding: number): boolean {
  const width = box.clientWidth - 2 * padding;
  const height = box.clientHeight - 2 * padding;
  return (
    box.scrollHeight > box.clientHeight ||
    box.scrollWidth > box.clientWidth ||
    inner.offsetHeight > height ||
    inner.offsetWidth > width
  );
}

/** The common size of a song's subtitle slides, measured in one hidden box of the screen's proportions. */
export function measureSubtitleFontSize(
  measuring: MeasuringBox,
  slides: readonly string[],
  width: number,
  height: number,
  fontFamily: string | null | undefined,
  fontWeight: string | null | undefined,
  screenWidth: number,
): number {
  if (slides.length === 0 || !(width > 0) || !(height > 0)) return SUBTITLE_BASE_FONT_SIZE;
  const { box, inner } = measuring;
  // The projection view pads its box by 2 % of the screen's width; a percentage here would be
  // taken of the console's own page instead, so the padding is given in pixels.
  const padding = 0.02 * (screenWidth > 0 ? screenWidth : width);
  Object.assign(box.style, { width: `${width}px`, height: `${height}px`, padding: `${padding}px` });
  inner.style.fontFamily = fontFamilyCss(fontFamily) ?? "";
  inner.style.fontWeight = String(fontWeightCss(fontWeight, 700));
  let smallest = SUBTITLE_BASE_FONT_SIZE;
  for (const slide of slides) {
    inner.innerHTML = slide;
    let steps = 0;
    let size = SUBTITLE_BASE_FONT_SIZE;
    inner.style.fontSize = `${size}px`;
    while (overflows(measuring, padding) && size > MIN_FIT_FONT_SIZE) {
      steps++;
      size = SUBTITLE_BASE_FONT_SIZE - steps * SUBTITLE_STEP;
      inner.style.fontSize = `${size}px`;
    }
    smallest = Math.min(smallest, size);
  }
  return smallest;
}

/**
 * One font size for every subtitle slide of the item, so the caption never changes size.
 * `screenWidth` is the projection screen's width in the same pixels as `width` (the box is
 * an area of that screen); without it the box is taken as the whole width.
 */
export function useSubtitleFontSize(
  slides: readonly string[],
  width: number,
  height: number,
  fontFamily?: string | null,
  fontWeight?: string | null,
  screenWidth?: number,
): number {
  const [size, setSize] = useState(SUBTITLE_BASE_FONT_SIZE);
  const measuring = useRef<MeasuringBox | null>(null);
  useLayoutEffect(() => {
    let next = SUBTITLE_BASE_FONT_SIZE;
    if (slides.length > 0 && width > 0 && height > 0) {
      measuring.current ??= createMeasuringBox();
      next = measureSubtitleFontSize(measuring.current, slides, width, height, fontFamily, fontWeight, screenWidth ?? width);
    }
    setSize(next);
  }, [slides, width, height, fontFamily, fontWeight, screenWidth]);
  useLayoutEffect(
    () => () => {
      measuring.current?.box.remove();
      measuring.current = null;
    },
    [],
  );
  return size;
}
