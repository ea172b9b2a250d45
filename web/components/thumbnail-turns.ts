// Thumbnails take turns: a few are asked of the native side at a time, only those on the screen (or about to
// be), the first in the list first. A gallery of thousands then neither floods the native side nor makes
// the pictures in view wait behind those scrolled past.

/** Copies asked for at once: the native side decodes two at a time, and a few more keep it busy. */
export const THUMBNAILS_AT_ONCE = 4;

/** How far outside the visible part a thumbnail is already asked for. */
const NEAR_SCREEN = "400px";

interface Turn {
  element: Element;
  start: () => Promise<unknown>;
  onScreen: boolean;
  running: boolean;
}

const waiting = new Map<Element, Turn>();
const running = new Set<Turn>();
let watcher: IntersectionObserver | null = null;

// Without the engine's observer (tests without one), every thumbnail counts as on the screen.
function watch(element: Element): boolean {
  if (typeof IntersectionObserver === "undefined") return true;
  watcher ??= new IntersectionObserver(
    (changes) => {
      for (const change of changes) {
        const turn = waiting.get(change.target);
        if (turn) turn.onScreen = change.isIntersecting;
      }
      next();
    },
    { rootMargin: NEAR_SCREEN },
  );
  watcher.observe(element);
  return false;
}

function unwatch(element: Element): void {
  watcher?.unobserve(element);
  if (waiting.size === 0 && watcher) {
    watcher.disconnect();
    watcher = null;
  }
}

const before = (a: Element, b: Element) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

function next(): void {
  while (running.size < THUMBNAILS_AT_ONCE) {
    let first: Turn | null = null;
    for (const turn of waiting.values()) if (turn.onScreen && (!first || before(turn.element, first.element))) first = turn;
    if (!first) return;
    const turn = first;
    waiting.delete(turn.element);
    unwatch(turn.element);
    turn.running = true;
    running.add(turn);
    void turn
      .start()
      .catch(() => {
        // The thumbnail shows its own failure.
      })
      .finally(() => finish(turn));
  }
}

function finish(turn: Turn): void {
  if (!running.delete(turn)) return;
  next();
}

/**
 * Calls `start` (the thumbnail's read) when `element` is on the screen and its turn has come. The answer
 * gives the turn up: a thumbnail that goes away before its turn is never read, one that goes away while it
 * reads frees its place for the next.
 */
export function takeThumbnailTurn(element: Element, start: () => Promise<unknown>): () => void {
  const turn: Turn = { element, start, onScreen: false, running: false };
  waiting.set(element, turn);
  turn.onScreen = watch(element);
  next();
  return () => {
    if (turn.running) return finish(turn);
    waiting.delete(element);
    unwatch(element);
  };
}
