// Fitting itself needs a real layout and is checked in the program's own engine
// (tests/e2e/projection_fit.test.mjs). These cover what holds without one.
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, renderHook } from "@testing-library/react";
import { createMeasuringBox, measureSubtitleFontSize, useFitText, useSubtitleFontSize } from ".";

const measuringBoxes = () => document.body.querySelectorAll(':scope > div[style*="-9999px"]').length;

afterEach(() => {
  document.body.querySelectorAll(':scope > div[style*="-9999px"]').forEach((box) => box.remove());
  vi.unstubAllGlobals();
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

describe("measureSubtitleFontSize", () => {
  const screen = { width: 1920, height: 1080, padding: 38.4 };

  it.each([
    ["no slides", [], screen],
    ["a zero-width box", ["A"], { ...screen, width: 0 }],
    ["a zero-height box", ["A"], { ...screen, height: 0 }],
  ])("%s gives 66 without measuring", (_name, slides, spec) => {
    const measure = createMeasuringBox();
    expect(measureSubtitleFontSize(measure, slides, spec)).toBe(66);
    expect(measure.inner.innerHTML).toBe("");
  });

  it("a slide that never fits stops one step below 8 px", () => {
    const measure = createMeasuringBox();
    Object.defineProperty(measure.box, "scrollHeight", { get: () => Number.MAX_SAFE_INTEGER });
    expect(measureSubtitleFontSize(measure, ["X"], screen)).toBeCloseTo(66 - 30 * 1.98, 5);
  });

  it("measures with the screen's padding in pixels, not a percentage of the console window", () => {
    const measure = createMeasuringBox();
    measureSubtitleFontSize(measure, ["A"], screen);
    expect(measure.box.style.padding).toBe("38.4px");
    expect(measure.box.style.width).toBe("1920px");
    expect(measure.box.style.height).toBe("1080px");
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
