import { useEffect, useRef, useState } from "react";

/** Pause before a page that could not be loaded is asked for again: 1 s, doubling up to 30 s. */
export function pageRetryDelay(failures: number): number {
  return Math.min(1000 * 2 ** Math.max(0, failures - 1), 30_000);
}

export interface PageLoaderOptions {
  /** false keeps the list at its first page */
  enabled?: boolean;
  hasMore: boolean;
  isLoadingMore: boolean;
  /** index of the last row the virtualiser drew, -1 when none */
  lastRendered: number;
  /** rows loaded so far */
  count: number;
  /** the store's offset; a page came when it grew */
  offset: () => number;
  loadMore: () => Promise<void>;
}

/**
 * Asks for the next page once the last loaded row is drawn. A page that did not come is asked
 * for again only after a pause, so a failing library is not hammered while the loader entry shows.
 */
export function usePageLoader({ enabled = true, hasMore, isLoadingMore, lastRendered, count, offset, loadMore }: PageLoaderOptions) {
  const pageRequest = useRef<{ busy: boolean; failures: number; timer?: ReturnType<typeof setTimeout> }>({ busy: false, failures: 0 });
  const source = useRef({ offset, loadMore });
  source.current = { offset, loadMore };
  const [pagingTick, setPagingTick] = useState(0);
  useEffect(() => () => clearTimeout(pageRequest.current.timer), []);
  useEffect(() => {
    if (!enabled) return;
    if (!hasMore || isLoadingMore || pageRequest.current.busy) return;
    if (lastRendered < count - 1) return;
    const request = pageRequest.current;
    request.busy = true;
    const before = source.current.offset();
    void source.current.loadMore().then(() => {
      if (source.current.offset() > before) {
        request.failures = 0;
        request.busy = false;
        setPagingTick((t) => t + 1);
        return;
      }
      request.failures += 1;
      request.timer = setTimeout(() => {
        request.busy = false;
        setPagingTick((t) => t + 1);
      }, pageRetryDelay(request.failures));
    });
  }, [enabled, lastRendered, count, hasMore, isLoadingMore, pagingTick]);
}
