// Geometry of the area selector: rectangles in percent of the projection screen.
import type { AreaRect } from "../stores";

export const MIN_AREA_PERCENT = 1;
export const EDGE_GRAB_PX = 8;

export type ResizeMode = "resize-left" | "resize-right" | "resize-top" | "resize-bottom";
export type DragMode = "draw" | "move" | ResizeMode;

export interface Point {
  x: number;
  y: number;
}

export const FULL_AREA: AreaRect = { top: 0, left: 0, width: 100, height: 100 };

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

export function moveArea(area: AreaRect, dx: number, dy: number): AreaRect {
  return {
    ...area,
    left: clamp(area.left + dx, 0, Math.max(0, 100 - area.width)),
    top: clamp(area.top + dy, 0, Math.max(0, 100 - area.height)),
  };
}

export function resizeArea(area: AreaRect, mode: DragMode, dx: number, dy: number): AreaRect {
  switch (mode) {
    case "resize-left": {
      const right = area.left + area.width;
      const left = clamp(area.left + dx, 0, right - MIN_AREA_PERCENT);
      return { ...area, left, width: right - left };
    }
    case "resize-right":
      return { ...area, width: clamp(area.width + dx, MIN_AREA_PERCENT, 100 - area.left) };
    case "resize-top": {
      const bottom = area.top + area.height;
      const top = clamp(area.top + dy, 0, bottom - MIN_AREA_PERCENT);
      return { ...area, top, height: bottom - top };
    }
    default:
      return { ...area, height: clamp(area.height + dy, MIN_AREA_PERCENT, 100 - area.top) };
  }
}

/** Which drag a press at `point` starts; edges win over moving. */
export function hitTestArea(point: Point, area: AreaRect, tolX: number, tolY: number): DragMode | null {
  const { x, y } = point;
  const right = area.left + area.width;
  const bottom = area.top + area.height;
  const inVerticalBand = y >= area.top - tolY && y <= bottom + tolY;
  const inHorizontalBand = x >= area.left - tolX && x <= right + tolX;
  if (inVerticalBand && Math.abs(x - area.left) <= tolX) return "resize-left";
  if (inVerticalBand && Math.abs(x - right) <= tolX) return "resize-right";
  if (inHorizontalBand && Math.abs(y - area.top) <= tolY) return "resize-top";
  if (inHorizontalBand && Math.abs(y - bottom) <= tolY) return "resize-bottom";
  if (x >= area.left && x <= right && y >= area.top && y <= bottom) return "move";
  return null;
}

export interface SurfaceRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A pointer position in percent of the surface, each axis clamped to 0..100. */
export function pointInSurface(clientX: number, clientY: number, surface: SurfaceRect | null): Point {
  if (!surface || surface.width <= 0 || surface.height <= 0) return { x: 0, y: 0 };
  return {
    x: clamp(((clientX - surface.left) / surface.width) * 100, 0, 100),
    y: clamp(((clientY - surface.top) / surface.height) * 100, 0, 100),
  };
}

/** The grab tolerance in percent of the surface. */
export function grabTolerance(surface: SurfaceRect | null): { x: number; y: number } {
  return {
    x: surface && surface.width > 0 ? (EDGE_GRAB_PX / surface.width) * 100 : 0,
    y: surface && surface.height > 0 ? (EDGE_GRAB_PX / surface.height) * 100 : 0,
  };
}

export const round2 = (v: number) => Math.round(v * 100) / 100;

export function roundArea(area: AreaRect): AreaRect {
  return { top: round2(area.top), left: round2(area.left), width: round2(area.width), height: round2(area.height) };
}

/** The rectangle between two points, whichever way it was drawn. */
export function rectBetween(a: Point, b: Point): AreaRect {
  return { left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** The area after a drag, unrounded; null when a drawn rectangle is too small to count. */
export function draggedArea(mode: DragMode, start: Point, current: Point, origin: AreaRect | null): AreaRect | null {
  if (mode === "draw") {
    const rect = rectBetween(start, current);
    return rect.width < MIN_AREA_PERCENT || rect.height < MIN_AREA_PERCENT ? null : rect;
  }
  if (!origin) return null;
  const dx = current.x - start.x;
  const dy = current.y - start.y;
  return mode === "move" ? moveArea(origin, dx, dy) : resizeArea(origin, mode, dx, dy);
}

/** A typed number field: text that is no number changes nothing; numbers are kept in 0..100. */
export function applyAreaField(area: AreaRect, key: keyof AreaRect, text: string): AreaRect | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  return { ...area, [key]: clamp(value, 0, 100) };
}

/** What confirming hands back: width and height never below the minimum. */
export function confirmedArea(area: AreaRect): AreaRect {
  return { ...area, width: Math.max(area.width, MIN_AREA_PERCENT), height: Math.max(area.height, MIN_AREA_PERCENT) };
}
