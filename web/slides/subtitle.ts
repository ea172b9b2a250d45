// The common font size of a song's subtitle slides, measured off screen in the page's own layout.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { MIN_FIT_FONT_SIZE, SUBTITLE_BASE_FONT_SIZE, SUBTITLE_STEP } from "./fit";
import { fontFamilyCss, fontWeightCss } from "./fonts";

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
export function measureSubtitleFontSize(measure: MeasuringBox, slides: readonly string[], target: SubtitleBox): number {
  if (slides.length === 0 || !(target.width > 0) || !(target.height > 0)) return SUBTITLE_BASE_FONT_SIZE;
  const { box, inner } = measure;
  const padding = Math.max(0, target.padding);
  Object.assign(box.style, { width: `${target.width}px`, height: `${target.height}px`, padding: `${padding}px` });
  inner.style.fontFamily = fontFamilyCss(target.fontFamily) ?? "inherit";
  inner.style.fontWeight = String(fontWeightCss(target.fontWeight) ?? 700);
  // Text pushed out of this bottom-aligned box overflows upwards, which not every engine counts
  // in scrollHeight; so the text element's own size is also held against the box's content area.
  const overflows = () =>
    box.scrollHeight > box.clientHeight ||
    box.scrollWidth > box.clientWidth ||
    inner.offsetHeight > target.height - 2 * padding ||
    inner.offsetWidth > target.width - 2 * padding;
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
