import { useCallback, useEffect, useRef } from "react";

export const CLICK_WINDOW_MS = 250;

/** The single click still waiting out its window, if any: only the last click can be waiting. */
let waitingClick: (() => void) | null = null;

/**
 * Runs the single click still waiting out its window now, so that a key pressed right after a click
 * (F5 after picking a song) acts on what was clicked.
 */
export function settlePendingClick(): void {
  settling = true;
  try {
    waitingClick?.();
  } finally {
    settling = false;
  }
}

let settling = false;

/** True while a key runs the click still waiting: what that click picks is the key's to act on. */
export function isSettlingClick(): boolean {
  return settling;
}

/** One click runs `onSingleClick` after the window; a second click within it runs `onDoubleClick` instead. */
export function useClickOrDoubleClick(onSingleClick?: () => void, onDoubleClick?: () => void, delay = CLICK_WINDOW_MS): () => void {
  const count = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const handlers = useRef({ onSingleClick, onDoubleClick });
  handlers.current = { onSingleClick, onDoubleClick };

  const settle = useRef<(() => void) | null>(null);

  const cancel = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (waitingClick === settle.current) waitingClick = null;
    settle.current = null;
  }, []);

  useEffect(() => cancel, [cancel]);

  return useCallback(() => {
    count.current += 1;
    if (count.current === 1) {
      const fire = () => {
        cancel();
        if (count.current === 1) handlers.current.onSingleClick?.();
        count.current = 0;
      };
      settle.current = fire;
      waitingClick = fire;
      timer.current = setTimeout(fire, delay);
      return;
    }
    cancel();
    count.current = 0;
    handlers.current.onDoubleClick?.();
  }, [delay, cancel]);
}

/** Keeps the element in view whenever it becomes the active one. */
export function useScrollIntoViewWhenActive<T extends HTMLElement = HTMLDivElement>(isActive: boolean) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (isActive) ref.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
  }, [isActive]);
  return ref;
}
