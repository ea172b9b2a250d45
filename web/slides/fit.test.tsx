import { afterEach, describe, expect, it } from "vitest";
import { renderHook } from "@testing-library/react";
import { createMeasuringBox, fitFontSize, measureSubtitleFontSize, useSubtitleFontSize, type MeasuringBox } from ".";

// jsdom has no layout: these stand-ins derive the content size from the font size set.
const px = (value: string) => parseFloat(value) || 0;

function boxWithText(visibleHeight: number, lineHeightPerPx: number) {
  const box = document.createElement("div");
  Object.defineProperty(box, "clientHeight", { get: () => visibleHeight });
  Object.defineProperty(box, "scrollHeight", { get: () => Math.max(visibleHeight, px(box.style.fontSize) * lineHeightPerPx) });
  return box;
}

describe("fitFontSize", () => {
  it.each([
    ["text that fits keeps the base size", 500, 4, 72, 72],
    ["text that never fits ends at 8 px", 10, 100, 72, 8],
    ["a base below 8 px that overflows ends at 8 px", 10, 100, 6, 8],
    ["otherwise the largest size that fits, within 0.5 px", 300, 6, 72, 50],
  ])("%s", (_name, visible, perPx, base, expected) => {
    const box = boxWithText(visible, perPx);
    const size = fitFontSize(box, base);
    expect(size).toBeLessThanOrEqual(expected);
    expect(size).toBeGreaterThan(expected - 0.5);
    expect(box.style.fontSize).toBe(`${size}px`);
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
