import { useCallback, useEffect, useRef } from "react";

export const CLICK_WINDOW_MS = 250;

/** One click runs `onSingleClick` after the window; a second click within it runs `onDoubleClick` instead. */
export function useClickOrDoubleClick(onSingleClick?: () => void, onDoubleClick?: () => void, delay = CLICK_WINDOW_MS): () => void {
  const count = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const handlers = useRef({ onSingleClick, onDoubleClick });
  handlers.current = { onSingleClick, onDoubleClick };

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  return useCallback(() => {
    count.current += 1;
    if (count.current === 1) {
      timer.current = setTimeout(() => {
        timer.current = null;
        if (count.current === 1) handlers.current.onSingleClick?.();
        count.current = 0;
      }, delay);
      return;
    }
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    count.current = 0;
    handlers.current.onDoubleClick?.();
  }, [delay]);
}

/** Keeps the element in view whenever it becomes the active one. */
export function useScrollIntoViewWhenActive<T extends HTMLElement = HTMLDivElement>(isActive: boolean) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (isActive) ref.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
  }, [isActive]);
  return ref;
}
