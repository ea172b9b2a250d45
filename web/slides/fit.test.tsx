import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, renderHook } from "@testing-library/react";
import { createMeasuringBox, fitFontSize, measureSubtitleFontSize, useFitText, useSubtitleFontSize, type MeasuringBox } from ".";

// jsdom has no layout: these stand-ins derive the content size from the font size set.
const px = (value: string) => parseFloat(value) || 0;

/**
 * A slide box whose one content element wraps its words greedily at the box's width: char 0.6 em,
 * space 0.3 em, line height 1.375. Counts the layouts (overflow tests) made on it.
 */
function wrappingBox(visibleHeight: number, width: number, words: number[], padding = 20) {
  const box = document.createElement("div");
  const content = document.createElement("div");
  box.appendChild(content);
  box.style.padding = `${padding}px`;
  const lines = (size: number) => {
    let count = 1;
    let used = 0;
    for (const chars of words) {
      const w = chars * 0.6 * size;
      if (used > 0 && used + 0.3 * size + w > width - 2 * padding) {
        count += 1;
        used = w;
      } else used += (used > 0 ? 0.3 * size : 0) + w;
    }
    return count;
  };
  const contentHeight = () => lines(px(box.style.fontSize)) * 1.375 * px(box.style.fontSize);
  const layouts = { count: 0 };
  Object.defineProperty(box, "clientHeight", { get: () => visibleHeight });
  Object.defineProperty(box, "scrollHeight", {
    get: () => {
      layouts.count += 1;
      return Math.max(visibleHeight, contentHeight() + 2 * padding);
    },
  });
  Object.defineProperty(content, "offsetHeight", { get: () => contentHeight() });
  return { box, layouts };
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

describe("useFitText when the screen changes size", () => {
  // The box's visible height follows the "screen"; its text needs 6 px of height per px of font.
  let screenHeight = 0;
  function FitBox() {
    const ref = useFitText<HTMLDivElement>(["ALELUIA"], 72);
    return (
      <div
        data-testid="fit-box"
        ref={(box) => {
          ref.current = box;
          if (!box || Object.getOwnPropertyDescriptor(box, "clientHeight")) return;
          Object.defineProperty(box, "clientHeight", { get: () => screenHeight });
          Object.defineProperty(box, "clientWidth", { get: () => screenHeight * 2 });
          Object.defineProperty(box, "scrollHeight", { get: () => Math.max(screenHeight, px(box.style.fontSize) * 6) });
        }}
      >
        ALELUIA
      </div>
    );
  }

  // Engines with ResizeObserver watch the box; the others fall back to the window's resize.
  const observers: Array<() => void> = [];
  class FakeResizeObserver {
    constructor(private readonly callback: () => void) {}
    observe() {
      observers.push(this.callback);
    }
    disconnect() {
      observers.splice(observers.indexOf(this.callback), 1);
    }
  }

  afterEach(() => {
    vi.unstubAllGlobals();
    observers.length = 0;
  });

  it.each([
    ["the window's resize", false, () => window.dispatchEvent(new Event("resize"))],
    ["a ResizeObserver on the box", true, () => observers.forEach((notify) => notify())],
  ])("fits again to the new size after %s", (_name, withObserver, announce) => {
    if (withObserver) vi.stubGlobal("ResizeObserver", FakeResizeObserver);
    else vi.stubGlobal("ResizeObserver", undefined);
    // First fitted while the window is still hidden: nothing fits, so 8 px.
    screenHeight = 10;
    const { getByTestId, unmount } = render(<FitBox />);
    const box = getByTestId("fit-box");
    expect(box.style.fontSize).toBe("8px");

    // Full screen: the base size fits again.
    screenHeight = 1000;
    act(announce);
    expect(box.style.fontSize).toBe("72px");

    // A smaller screen: the largest size that fits (300 / 6 = 50 px).
    screenHeight = 300;
    act(announce);
    expect(parseFloat(box.style.fontSize)).toBeGreaterThan(49.5);
    expect(parseFloat(box.style.fontSize)).toBeLessThanOrEqual(50);

    // Gone: no watcher is left behind.
    unmount();
    expect(observers).toHaveLength(0);
  });
});

/** A measuring box whose text is as wide as its characters times the font size, over one line. */
function stubLayout(measure: MeasuringBox) {
  const { box, inner } = measure;
  const size = () => px(inner.style.fontSize);
  const pad = () => px(box.style.padding);
  const text = () => inner.textContent ?? "";
  Object.defineProperty(box, "clientWidth", { get: () => px(box.style.width) });
  Object.defineProperty(box, "clientHeight", { get: () => px(box.style.height) });
  Object.defineProperty(box, "scrollWidth", { get: () => Math.max(px(box.style.width), text().length * size() * 0.6 + 2 * pad()) });
  Object.defineProperty(box, "scrollHeight", { get: () => Math.max(px(box.style.height), size() * 1.3 + 2 * pad()) });
  return measure;
}

const measuringBoxes = () => document.body.querySelectorAll(':scope > div[style*="-9999px"]').length;

afterEach(() => {
  document.body.querySelectorAll(':scope > div[style*="-9999px"]').forEach((box) => box.remove());
});

describe("measureSubtitleFontSize", () => {
  const screen = { width: 1920, height: 1080, padding: 38.4 };

  it.each([
    ["no slides", [], screen, 66],
    ["a zero-width box", ["A"], { ...screen, width: 0 }, 66],
    ["short slides", ["SANTO", "SANTO<br />SANTO"], screen, 66],
  ])("%s gives 66", (_name, slides, spec, expected) => {
    expect(measureSubtitleFontSize(stubLayout(createMeasuringBox()), slides, spec)).toBe(expected);
  });

  it("the common size is the smallest slide's, stepping by 1.98 px", () => {
    const long = "X".repeat(60); // 60 × 0.6 × size + 76.8 ≤ 1920 → size ≤ 51.2
    const size = measureSubtitleFontSize(stubLayout(createMeasuringBox()), ["CURTO", long], screen);
    expect(size).toBeCloseTo(66 - 8 * 1.98, 5);
  });

  it("a slide that never fits ends one step below 8 px", () => {
    const size = measureSubtitleFontSize(stubLayout(createMeasuringBox()), ["X".repeat(2000)], screen);
    expect(size).toBeCloseTo(66 - 30 * 1.98, 5);
  });

  it("a slide too tall for a bottom-aligned box shrinks, though its overflow is upwards", () => {
    // An engine that leaves overflow above the box out of scrollHeight: only the text's own
    // height shows it. Two lines at 66 px (171.6 px) in a 240 px box padded 38.4 px leave
    // 163.2 px: two steps down, 62.04 px (161.3 px).
    const measure = createMeasuringBox();
    const { box, inner } = measure;
    const lines = () => (inner.innerHTML.match(/<br>/g)?.length ?? 0) + 1;
    Object.defineProperty(box, "clientWidth", { get: () => px(box.style.width) });
    Object.defineProperty(box, "clientHeight", { get: () => px(box.style.height) });
    Object.defineProperty(box, "scrollWidth", { get: () => px(box.style.width) });
    Object.defineProperty(box, "scrollHeight", { get: () => px(box.style.height) });
    Object.defineProperty(inner, "offsetWidth", { get: () => 100 });
    Object.defineProperty(inner, "offsetHeight", { get: () => lines() * 1.3 * px(inner.style.fontSize) });
    const size = measureSubtitleFontSize(measure, ["UM", "UM<br />DOIS"], { width: 1920, height: 240, padding: 38.4 });
    expect(size).toBeCloseTo(66 - 2 * 1.98, 5);
  });

  it("measures with the screen's padding in pixels, not a percentage of the console window", () => {
    const measure = stubLayout(createMeasuringBox());
    measureSubtitleFontSize(measure, ["A"], screen);
    expect(measure.box.style.padding).toBe("38.4px");
    expect(measure.box.style.width).toBe("1920px");
  });
});

describe("useSubtitleFontSize", () => {
  it("keeps one measuring box on the body and removes it when the user goes away", () => {
    const { result, rerender, unmount } = renderHook(({ slides }) => useSubtitleFontSize(slides, 1920, 1080, "Inter", "bold"), {
      initialProps: { slides: ["A"] },
    });
    rerender({ slides: ["B", "C"] });
    expect(measuringBoxes()).toBe(1);
    expect(result.current).toBe(66);
    unmount();
    expect(measuringBoxes()).toBe(0);
  });

  it("gives 66 without a box size, creating nothing", () => {
    const { result } = renderHook(() => useSubtitleFontSize(["A"], 0, 1080));
    expect(result.current).toBe(66);
    expect(measuringBoxes()).toBe(0);
  });
});
