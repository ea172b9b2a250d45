import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";

afterEach(cleanup);
import { applyAreaField, confirmedArea, draggedArea, hitTestArea, moveArea, resizeArea } from "./area";
import { AreaSelector } from "./AreaSelector";

const area = { top: 20, left: 20, width: 60, height: 40 };

describe("area functions", () => {
  it.each([
    ["5 px left of the left edge, mid height", { x: 19.5, y: 40 }, "resize-left"],
    ["5 px inside the left edge (edges win over moving)", { x: 20.5, y: 40 }, "resize-left"],
    ["on the right edge", { x: 80, y: 30 }, "resize-right"],
    ["on the top edge", { x: 50, y: 20.4 }, "resize-top"],
    ["on the bottom edge", { x: 50, y: 60 }, "resize-bottom"],
    ["inside", { x: 50, y: 40 }, "move"],
    ["outside", { x: 5, y: 5 }, null],
  ])("hit test %s", (_name, point, mode) => {
    // a 1000 × 1000 px surface: 8 px is 0.8 %
    expect(hitTestArea(point, area, 0.8, 0.8)).toBe(mode);
  });

  it.each([
    ["move right stops at 100 - width", moveArea({ top: 0, left: 10, width: 60, height: 50 }, 70, 0), { top: 0, left: 40, width: 60, height: 50 }],
    ["move up stops at 0", moveArea(area, 0, -50), { ...area, top: 0 }],
    ["left edge dragged past the right edge keeps width 1", resizeArea(area, "resize-left", 90, 0), { ...area, left: 79, width: 1 }],
    ["right edge stops at the screen edge", resizeArea(area, "resize-right", 50, 0), { ...area, width: 80 }],
    ["top edge keeps the bottom", resizeArea(area, "resize-top", 0, -5), { ...area, top: 15, height: 45 }],
    ["bottom edge cannot go below 1", resizeArea(area, "resize-bottom", 0, -100), { ...area, height: 1 }],
  ])("%s", (_name, got, want) => {
    expect(got).toEqual(want);
  });

  it("drawing backwards gives the same rectangle; a click draws nothing", () => {
    expect(draggedArea("draw", { x: 80, y: 70 }, { x: 20, y: 10 }, null)).toEqual({ top: 10, left: 20, width: 60, height: 60 });
    expect(draggedArea("draw", { x: 30, y: 30 }, { x: 30, y: 30 }, null)).toBeNull();
    expect(draggedArea("draw", { x: 30, y: 30 }, { x: 30.5, y: 60 }, null)).toBeNull();
  });

  it.each([
    ["150 in width", "width", "150", { ...area, width: 100 }],
    ["-3 in top", "top", "-3", { ...area, top: 0 }],
    ["a decimal", "left", "12.34", { ...area, left: 12.34 }],
    ["letters", "width", "abc", null],
    ["empty", "height", "", null],
  ] as const)("field: %s", (_name, key, text, want) => {
    expect(applyAreaField(area, key, text)).toEqual(want);
  });

  it("confirming raises a zero width or height to 1", () => {
    expect(confirmedArea({ top: 0, left: 0, width: 0, height: 0.4 })).toEqual({ top: 0, left: 0, width: 1, height: 1 });
  });
});

describe("AreaSelector", () => {
  function surface() {
    const el = screen.getByTestId("area-surface");
    el.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500, x: 0, y: 0, toJSON() {} });
    return el;
  }

  it("draws backwards, rounds to two decimals and confirms", () => {
    const onSelect = vi.fn();
    render(<AreaSelector backgroundSrc="/bg.png" onSelect={onSelect} onCancel={() => {}} />);
    const el = surface();
    fireEvent.mouseDown(el, { clientX: 800, clientY: 350 });
    fireEvent.mouseMove(el, { clientX: 200.123, clientY: 50 });
    fireEvent.mouseUp(el);
    fireEvent.click(screen.getByText("Confirmar"));
    expect(onSelect).toHaveBeenCalledWith({ top: 10, left: 20.01, width: 59.99, height: 60 });
  });

  it("moves the initial area by its inside and types 150 into Largura %", () => {
    const onSelect = vi.fn();
    render(<AreaSelector backgroundSrc="/bg.png" initialArea={{ top: 10, left: 10, width: 50, height: 50 }} onSelect={onSelect} onCancel={() => {}} />);
    const el = surface();
    fireEvent.mouseDown(el, { clientX: 300, clientY: 150 });
    fireEvent.mouseMove(el, { clientX: 900, clientY: 150 });
    fireEvent.mouseUp(el);
    fireEvent.click(screen.getByText("Confirmar"));
    expect(onSelect).toHaveBeenLastCalledWith({ top: 10, left: 50, width: 50, height: 50 });

    fireEvent.change(screen.getByLabelText("Largura %"), { target: { value: "150" } });
    fireEvent.click(screen.getByText("Confirmar"));
    expect(onSelect).toHaveBeenLastCalledWith({ top: 10, left: 50, width: 100, height: 50 });
  });

  it("an area field can be emptied while typing; the area keeps its last number", () => {
    const onSelect = vi.fn();
    render(<AreaSelector backgroundSrc="/bg.png" initialArea={{ top: 10, left: 10, width: 50, height: 50 }} onSelect={onSelect} onCancel={() => {}} />);
    const width = screen.getByLabelText("Largura %") as HTMLInputElement;
    fireEvent.change(width, { target: { value: "" } });
    expect(width.value).toBe("");
    fireEvent.change(width, { target: { value: "3" } });
    expect(width.value).toBe("3");
    fireEvent.change(width, { target: { value: "" } });
    fireEvent.blur(width);
    expect(width.value).toBe("3");
    fireEvent.click(screen.getByText("Confirmar"));
    expect(onSelect).toHaveBeenLastCalledWith({ top: 10, left: 10, width: 3, height: 50 });
  });

  it("confirming without an edit returns the initial area; Escape cancels", () => {
    const onSelect = vi.fn();
    const onCancel = vi.fn();
    render(<AreaSelector backgroundSrc="/bg.png" onSelect={onSelect} onCancel={onCancel} />);
    fireEvent.click(screen.getByText("Confirmar"));
    expect(onSelect).toHaveBeenCalledWith({ top: 0, left: 0, width: 100, height: 100 });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
