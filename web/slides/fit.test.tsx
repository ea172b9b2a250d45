// jsdom has no layout: the fitting itself is checked in the running program. These cases
// cover what needs no layout, and the size search over a stand-in measurement.
import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { measureSubtitleFontSize, useSubtitleFontSize } from ".";

const boxes = () => [...document.body.children].filter((el) => (el as HTMLElement).style.left === "-9999px") as HTMLElement[];

afterEach(() => {
  for (const box of boxes()) box.remove();
});

describe("useSubtitleFontSize", () => {
  it.each([
    ["no slides", [], 800, 200],
    ["zero width", ["LINHA"], 0, 200],
    ["zero height", ["LINHA"], 800, 0],
  ])("%s gives 66 and measures nothing", (_name, slides, width, height) => {
    const { result } = renderHook(() => useSubtitleFontSize(slides, width, height, "Inter", "bold", 1920));
    expect(result.current).toBe(66);
    expect(boxes()).toHaveLength(0);
  });

  it("pads the measuring box by 2 % of the screen's width in pixels, and removes it on unmount", () => {
    const slides = ["UM<br />DOIS"];
    const { unmount } = renderHook(() => useSubtitleFontSize(slides, 960, 270, "Roboto", "semibold", 1920));
    const [box] = boxes();
    expect(box.style.padding).toBe("38.4px");
    expect(box.style.width).toBe("960px");
    expect(box.style.height).toBe("270px");
    const inner = box.firstElementChild as HTMLElement;
    expect(inner.style.fontFamily).toContain("Roboto");
    expect(inner.style.fontWeight).toBe("600");
    unmount();
    expect(boxes()).toHaveLength(0);
  });
});

describe("subtitle size search", () => {
  // A stand-in layout: each displayed character is 0.6 em wide, one line of text.
  function fakeBox() {
    const box = document.createElement("div");
    const inner = document.createElement("div");
    box.appendChild(inner);
    const size = () => parseFloat(inner.style.fontSize);
    const px = (v: string) => parseFloat(v) || 0;
    Object.defineProperties(box, {
      clientWidth: { get: () => px(box.style.width) },
      clientHeight: { get: () => px(box.style.height) },
      scrollWidth: { get: () => px(box.style.width) },
      scrollHeight: { get: () => px(box.style.height) },
    });
    Object.defineProperties(inner, {
      offsetWidth: { get: () => (inner.textContent ?? "").length * 0.6 * size() },
      offsetHeight: { get: () => 1.3 * size() },
    });
    return { box, inner };
  }

  it.each([
    ["short lines keep 66", ["AB"], 1000, 1000, 66],
    // 30 characters in 960 px allow 53.3 px: seven steps down.
    ["the smallest slide size wins", ["AB", "A".repeat(30)], 1000, 1000, 66 - 7 * 1.98],
    ["never fitting ends at 6.6", ["A".repeat(500)], 1000, 1000, 66 - 30 * 1.98],
  ])("%s", (_name, slides, width, screenWidth, expected) => {
    expect(measureSubtitleFontSize(fakeBox(), slides, width, 400, null, null, screenWidth)).toBeCloseTo(expected, 6);
  });

  it("a narrow area is padded as the screen pads it, not by its own width", () => {
    // 20 characters in a 500 px area of a 2000 px screen: 40 px padding each side leaves 420 px.
    const slides = ["A".repeat(20)];
    const onScreen = measureSubtitleFontSize(fakeBox(), slides, 500, 400, null, null, 2000);
    expect(20 * 0.6 * onScreen).toBeLessThanOrEqual(420);
    expect(20 * 0.6 * (onScreen + 1.98)).toBeGreaterThan(420);
  });
});
