// Work written as a generator that yields between its pieces: run at once, or in tasks of a few ms each so that
// keys and frames go between them.

export type Steps<T> = Generator<void, T, void>;

export function finishSteps<T>(steps: Steps<T>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/** How long one piece of work run in slices may hold the page's thread. */
export const SLICE_MS = 8;

/**
 * Runs `steps` in tasks of about SLICE_MS each; `done` gets the result, or undefined when a step threw or
 * `settled` said, before a piece, that the work is no longer needed. Returns what stops it.
 */
export function runInSlices<T>(steps: Steps<T>, done: (value: T | undefined) => void, settled: () => boolean = () => false): () => void {
  const slice = () => {
    const end = performance.now() + SLICE_MS;
    try {
      for (;;) {
        if (settled()) {
          steps.return(undefined as T);
          return done(undefined);
        }
        const next = steps.next();
        if (next.done) return done(next.value);
        if (performance.now() >= end) break;
      }
    } catch (error) {
      console.error("Erro num trabalho em partes:", error);
      return done(undefined);
    }
    timer = setTimeout(slice, 0);
  };
  let timer = setTimeout(slice, 0);
  return () => {
    clearTimeout(timer);
    steps.return(undefined as T);
  };
}
