// A timer button held down acts again and again.

export const HOLD_DELAY_MS = 400;
export const HOLD_REPEAT_MS = 150;

/** Repeats `action` while a button is held: a 400 ms wait, then every 150 ms (first at 550 ms). */
export function startHoldRepeat(action: () => void): () => void {
  let repeat: ReturnType<typeof setInterval> | undefined;
  const wait = setTimeout(() => {
    repeat = setInterval(action, HOLD_REPEAT_MS);
  }, HOLD_DELAY_MS);
  return () => {
    clearTimeout(wait);
    if (repeat !== undefined) clearInterval(repeat);
  };
}
