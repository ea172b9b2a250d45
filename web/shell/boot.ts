// The console's boot: load the stores, then prewarm the projection window. Page-level, so a
// console mounted again while a boot runs joins it instead of starting another.
import { useEffect, useRef, useState } from "react";
import { APP_VERSION, invoke, reportError, trackEvent } from "../bridge";
import { useAppInitStore, useSettingsStore, useUiStore } from "../stores";
import { prewarmProjectionWindow } from "../projection/window-manager";

let bootPromise: Promise<void> | null = null;
let splashCompleted = false;

export function isSplashCompleted(): boolean {
  return splashCompleted;
}

export function markSplashCompleted(): void {
  splashCompleted = true;
}

async function bootWork(initializeStore: () => Promise<void>): Promise<void> {
  await initializeStore();
  const monitor = useUiStore.getState().lastProjectedMonitor;
  // The song fonts of the settings: a song is what a service projects first.
  const s = useSettingsStore.getState();
  await prewarmProjectionWindow(monitor || null, {
    titleFont: s.songTitleFont,
    titleSize: s.songTitleSize,
    titleWeight: s.songTitleWeight,
    lyricsFont: s.songLyricsFont,
    lyricsSize: s.songLyricsSize,
    lyricsWeight: s.songLyricsWeight,
  });
}

function startOrJoinBoot(initializeStore: () => Promise<void>): Promise<void> {
  if (bootPromise) return bootPromise;
  const work = bootWork(initializeStore);
  bootPromise = work;
  const clear = () => {
    if (bootPromise === work) bootPromise = null;
  };
  work.then(clear, clear);
  return work;
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/** Runs the boot for one console mount; answers the splash progress and a boot failure. */
export function useBoot(): { progress: number; bootError: Error | null } {
  const isInitialized = useAppInitStore((s) => s.isInitialized);
  const initializeStore = useAppInitStore((s) => s.initializeStore);
  const [progress, setProgress] = useState(0);
  const [bootError, setBootError] = useState<Error | null>(null);
  // Only unmounting ends this console's interest in a boot, not a re-run of the effect.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (isInitialized) {
      setProgress(100);
      return;
    }
    trackEvent("boot.start", { app_version: APP_VERSION });
    (async () => {
      try {
        const work = startOrJoinBoot(initializeStore);
        if (mounted.current) setProgress(30);
        await work;
        if (mounted.current) {
          setProgress(100);
          trackEvent("boot.completed", { app_version: APP_VERSION });
        }
      } catch (thrown) {
        const error = asError(thrown);
        bootPromise = null;
        reportError("boot.bootstrap", error);
        await invoke("report_boot_error", { phase: "bootstrap", message: error.message, stack: error.stack ?? null }).catch(() => {});
        if (mounted.current) setBootError(error);
      }
    })();
  }, [isInitialized, initializeStore]);

  return { progress, bootError };
}

/** For tests: a fresh page. */
export function resetBootForTests() {
  bootPromise = null;
  splashCompleted = false;
}
