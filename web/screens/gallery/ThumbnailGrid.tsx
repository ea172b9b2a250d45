// The gallery's thumbnails, two to a row of squares: only the rows on the screen and a few around them are
// in the page, the rest stand as empty height, so a gallery of thousands costs what a screenful costs.
import { useLayoutEffect, useState, type ReactNode, type RefObject } from "react";

const COLUMNS = 2;
/** The grid's gap (Tailwind's gap-2). */
const GAP = 8;
/** Rows kept in the page above and below those on the screen. */
const ROWS_AROUND = 3;
/** Rows drawn before the scroller has a size (its first frame, or a test's page without layout). */
const ROWS_UNMEASURED = 12;

interface Rows {
  first: number;
  last: number; // one past
  height: number; // of a row with its gap; 0 until measured
}

function rowsIn(scroller: HTMLElement, count: number): Rows {
  const rows = Math.ceil(count / COLUMNS);
  const width = scroller.clientWidth;
  const height = (width - GAP * (COLUMNS - 1)) / COLUMNS + GAP;
  if (width <= 0 || scroller.clientHeight <= 0) return { first: 0, last: Math.min(rows, ROWS_UNMEASURED), height: 0 };
  const first = Math.max(0, Math.floor(scroller.scrollTop / height) - ROWS_AROUND);
  const last = Math.min(rows, Math.ceil((scroller.scrollTop + scroller.clientHeight) / height) + ROWS_AROUND);
  return { first, last, height };
}

const same = (a: Rows, b: Rows) => a.first === b.first && a.last === b.last && a.height === b.height;

export function ThumbnailGrid<T>({
  items,
  scroller,
  children,
  after,
}: {
  items: T[];
  /** The element that scrolls the grid (the grid is all it holds). */
  scroller: RefObject<HTMLElement | null>;
  children: (item: T) => ReactNode;
  /** Cells after the last item (shown when the end is in the page). */
  after?: ReactNode;
}) {
  const [rows, setRows] = useState<Rows>({ first: 0, last: Math.min(Math.ceil(items.length / COLUMNS), ROWS_UNMEASURED), height: 0 });
  const count = items.length;
  // Measured before the frame is drawn, and again on each scroll and resize; a new range only when it changes.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () => setRows((old) => {
      const now = rowsIn(element, count);
      return same(old, now) ? old : now;
    });
    measure();
    element.addEventListener("scroll", measure, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resize?.observe(element);
    return () => {
      element.removeEventListener("scroll", measure);
      resize?.disconnect();
    };
  }, [scroller, count]);

  const total = Math.ceil(count / COLUMNS);
  const last = Math.min(rows.last, total);
  return (
    <div style={{ paddingTop: rows.first * rows.height, paddingBottom: Math.max(0, total - last) * rows.height }}>
      <div className="grid grid-cols-2 gap-2">
        {items.slice(rows.first * COLUMNS, last * COLUMNS).map(children)}
        {last === total && after}
      </div>
    </div>
  );
}
