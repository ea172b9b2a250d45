// The two font-size fitting routines. Both measure in the page's own layout and run before
// the browser paints, so a slide never shows at a wrong size first.
import { useEffect, useLayoutEffect, useRef, useState, type DependencyList, type RefObject } from "react";
import { fontFamilyCss, fontWeightCss } from "./fonts";

export const MIN_FIT_FONT_SIZE = 8;
export const SUBTITLE_BASE_FONT_SIZE = 66;
export const SUBTITLE_STEP = Math.max(0.5, SUBTITLE_BASE_FONT_SIZE * 0.03);

/**
 * Fits the font size of one box: the base size when the text fits, else the largest size
 * between 8 px and the base at which the box's content does not overflow vertically.
 */
export function fitFontSize(box: HTMLElement, baseSize?: number): number {
  let base = baseSize;
  if (base === undefined) {
    box.style.fontSize = "";
    base = parseFloat(getComputedStyle(box).fontSize);
  }
  const overflowsAt = (size: number) => {
    box.style.fontSize = `${size}px`;
    return box.scrollHeight > box.clientHeight;
  };
  if (!overflowsAt(base)) return base;
  let low = MIN_FIT_FONT_SIZE;
  let high = base;
  while (high - low > 0.5) {
    const middle = (low + high) / 2;
    if (overflowsAt(middle)) high = middle;
    else low = middle;
  }
  box.style.fontSize = `${low}px`;
  return low;
}

export function useFitText<T extends HTMLElement = HTMLDivElement>(dependencies: DependencyList, baseSize?: number): RefObject<T | null> {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    if (ref.current) fitFontSize(ref.current, baseSize);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...dependencies, baseSize]);
  return ref;
}

export interface MeasuringBox {
  box: HTMLDivElement;
  inner: HTMLDivElement;
}

export function createMeasuringBox(doc: Document = document): MeasuringBox {
  const box = doc.createElement("div");
  const inner = doc.createElement("div");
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
  Object.assign(inner.style, { textAlign: "center", lineHeight: "1.3", whiteSpace: "nowrap" });
  box.appendChild(inner);
  doc.body.appendChild(box);
  return { box, inner };
}

export interface SubtitleBox {
  width: number;
  height: number;
  /** Padding on every side in px: the projection screen's 2 % of its width. */
  padding: number;
  fontFamily?: string;
  fontWeight?: string;
}

/** The common size: each slide from 66 px down in 1.98 px steps while it overflows; the smallest. */
export function measureSubtitleFontSize(measure: MeasuringBox, slides: readonly string[], spec: SubtitleBox): number {
  if (slides.length === 0 || !(spec.width > 0) || !(spec.height > 0)) return SUBTITLE_BASE_FONT_SIZE;
  const { box, inner } = measure;
  const padding = Math.max(0, spec.padding);
  Object.assign(box.style, { width: `${spec.width}px`, height: `${spec.height}px`, padding: `${padding}px` });
  inner.style.fontFamily = fontFamilyCss(spec.fontFamily) ?? "inherit";
  inner.style.fontWeight = String(fontWeightCss(spec.fontWeight) ?? 700);
  // Text pushed out of this bottom-aligned box overflows upwards, which not every engine counts
  // in scrollHeight; so the text element's own size is also held against the box's content area.
  const overflows = () =>
    box.scrollHeight > box.clientHeight ||
    box.scrollWidth > box.clientWidth ||
    inner.offsetHeight > spec.height - 2 * padding ||
    inner.offsetWidth > spec.width - 2 * padding;
  let smallest = Infinity;
  for (const html of slides) {
    inner.innerHTML = html;
    let size = SUBTITLE_BASE_FONT_SIZE;
    inner.style.fontSize = `${size}px`;
    while (overflows() && size > MIN_FIT_FONT_SIZE) {
      size -= SUBTITLE_STEP;
      inner.style.fontSize = `${size}px`;
    }
    smallest = Math.min(smallest, size);
  }
  return smallest;
}

/**
 * One font size for all subtitle slides of a song. `padding` is the projection screen's own
 * padding in px (2 % of the screen's width); without it, 2 % of the box's width is used.
 * A padding in CSS percent would follow the console window's width instead of the screen's.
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
  const slidesKey = slides.join("\u0000");
  useLayoutEffect(() => {
    if (slides.length === 0 || !(width > 0) || !(height > 0)) {
      setSize(SUBTITLE_BASE_FONT_SIZE);
      return;
    }
    measure.current ??= createMeasuringBox();
    setSize(measureSubtitleFontSize(measure.current, slides, { width, height, padding: padding ?? width * 0.02, fontFamily, fontWeight }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [slidesKey, width, height, fontFamily, fontWeight, padding]);
  useEffect(
    () => () => {
      measure.current?.box.remove();
      measure.current = null;
    },
    [],
  );
  return size;
}
