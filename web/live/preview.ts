import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useSettingsStore, type AreaRect } from "../stores";
import { SITE_BASE } from "../bridge/site-links";

export const SUBTITLE_KEY_COLOR = "#00ff00";
export const SUBTITLE_TEXT_SHADOW =
  "2px 2px 0 #000, -2px -2px 0 #000, 2px -2px 0 #000, -2px 2px 0 #000, 0px 2px 0 #000, 2px 0px 0 #000, 0px -2px 0 #000, -2px 0px 0 #000, 2px 2px 5px rgba(0,0,0,0.5)";

/** The maker's web site, where a catalogue song has its own page. */
export const SONG_SITE_ORIGIN = SITE_BASE;

export function songPageUrl(apiId: string): string {
  return `${SONG_SITE_ORIGIN}/louvores/${encodeURIComponent(apiId)}`;
}

/** The frame's width over the design width, re-measured whenever the frame is resized. */
export function usePreviewScale<T extends HTMLElement = HTMLDivElement>(designWidth: number) {
  const ref = useRef<T>(null);
  const [scale, setScale] = useState(1);
  useLayoutEffect(() => {
    const frame = ref.current;
    if (!frame || !(designWidth > 0)) return;
    const measure = () => {
      const width = frame.getBoundingClientRect().width;
      if (width > 0) setScale(width / designWidth);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(frame);
    return () => observer.disconnect();
  }, [designWidth]);
  return { ref, scale };
}

/** How long the console must go without a key or a click before a new pick's preview gets its shadows. */
export const SHADOWS_QUIET_MS = 300;

/**
 * False from a change of `pick` (and at the start) until the page has gone `quietMs` without a key or a
 * pointer press. The preview's text is drawn without its blurred shadows until then: at the preview's
 * scale the engine takes 40–100 ms of the console's thread to paint them, and the keys sent right after a
 * pick waited for that paint. The shadows do not touch the layout, so the fit is the same either way.
 */
export function useQuietSince(pick: unknown, quietMs: number = SHADOWS_QUIET_MS): boolean {
  const [quietFor, setQuietFor] = useState<{ pick: unknown } | null>(null);
  const quiet = quietFor !== null && quietFor.pick === pick;
  useEffect(() => {
    if (quiet) return;
    let timer = setTimeout(settle, quietMs);
    function settle() {
      setQuietFor({ pick });
    }
    const again = () => {
      clearTimeout(timer);
      timer = setTimeout(settle, quietMs);
    };
    window.addEventListener("keydown", again, true);
    window.addEventListener("pointerdown", again, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("keydown", again, true);
      window.removeEventListener("pointerdown", again, true);
    };
  }, [pick, quiet, quietMs]);
  return quiet;
}

export function useActiveAreas(isBible: boolean, hasTitle: boolean): { activeTitleArea: AreaRect; activeContentArea: AreaRect } {
  const titleArea = useSettingsStore((s) => s.titleArea);
  const contentArea = useSettingsStore((s) => s.contentArea);
  const lyricsArea = useSettingsStore((s) => s.lyricsArea);
  const bibleTitleArea = useSettingsStore((s) => s.bibleTitleArea);
  const bibleContentArea = useSettingsStore((s) => s.bibleContentArea);
  return {
    activeTitleArea: isBible ? bibleTitleArea : titleArea,
    activeContentArea: isBible ? bibleContentArea : hasTitle ? contentArea : lyricsArea,
  };
}

export const areaStyle = (area: AreaRect) => ({
  top: `${area.top}%`,
  left: `${area.left}%`,
  width: `${area.width}%`,
  height: `${area.height}%`,
});
