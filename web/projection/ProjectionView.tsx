// The page of the projection window: one slide payload full screen, the ready and painted
// handshake with the native side, and the operator's keys sent back to the console.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { backgroundSrc, emit, invoke, listen, reportError, type UnlistenFn } from "../bridge";
import { INITIAL_PAYLOAD, type SlidePayload } from "./payload";
import { createPictureCache, readPictureFile, type PictureCache } from "./picture-cache";
import { ClockScreen, PictureScreen, SlideScreen } from "./ProjectionScreens";

export const FORWARDED_KEYS: ReadonlySet<string> = new Set([
  "Escape",
  "ArrowRight",
  "ArrowDown",
  "ArrowLeft",
  "ArrowUp",
  "Enter",
  " ",
  "PageDown",
  "PageUp",
]);
export const BUILT_IN_BACKGROUNDS = ["/backgrounds/bg-song.png", "/backgrounds/bg-song-body.png", "/backgrounds/bg-bible.png"];
export const READY_FALLBACK_MS = 200;

// One ready signal per page load, however often the view mounts.
let readySent = false;

/** Emits `projection-ready` after the second animation frame, or after 200 ms at the latest. */
function signalReady(): () => void {
  if (readySent) return () => {};
  let settled = false;
  let frame = 0;
  const cancel = () => {
    settled = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
  const fire = (reason: string) => {
    if (settled) return;
    cancel();
    if (readySent) return;
    readySent = true;
    console.log(`[projection] Emitindo projection-ready (${reason})`);
    emit("projection-ready", {}).catch((error: unknown) => console.error("[projection] Erro ao emitir projection-ready:", error));
  };
  frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => fire("após paint"));
  });
  const timer = setTimeout(() => fire("fallback timer"), READY_FALLBACK_MS);
  return cancel;
}

function preload(src: string) {
  if (!src) return;
  const image = new Image();
  image.src = src;
}

/**
 * The picture of a local file, through the cache. A read that finishes after its path stopped
 * being the current one is dropped, so a slow earlier read never replaces the current picture.
 */
function usePictureFile(path: string | null, cache: PictureCache, failureLine: string, source: string): string | null {
  const [shown, setShown] = useState<string | null>(null);
  useEffect(() => {
    if (!path) {
      setShown(null);
      return;
    }
    const hit = cache.get(path);
    if (hit) {
      setShown(hit);
      return;
    }
    let current = true;
    readPictureFile(path).then(
      (url) => {
        if (!current) {
          URL.revokeObjectURL(url);
          return;
        }
        cache.put(path, url);
        setShown(url);
      },
      (error: unknown) => {
        console.error(failureLine, error);
        reportError(source, error);
        if (current) setShown(null);
      },
    );
    return () => {
      current = false;
    };
  }, [path, cache, failureLine, source]);
  return shown;
}

function onKeyDown(event: KeyboardEvent) {
  if (!FORWARDED_KEYS.has(event.key)) return;
  event.preventDefault();
  emit("projection-key-press", { key: event.key }).catch((error: unknown) => {
    console.error("Erro ao emitir tecla da projeção:", error);
    reportError("projection.keyEmit", error);
  });
}

const summary = (p: SlidePayload) => [p.item_type, "title:", p.title] as const;

export function ProjectionView() {
  const [payload, setPayload] = useState<SlidePayload>(INITIAL_PAYLOAD);
  const cacheRef = useRef<PictureCache | null>(null);
  cacheRef.current ??= createPictureCache();
  const cache = cacheRef.current;

  useEffect(() => {
    console.log("[projection] Componente montando...");
    let left = false;
    let unlisten: UnlistenFn | undefined;
    let cancelReady = () => {};
    void (async () => {
      // Listen first: a slide sent while the current one is being read is not lost.
      try {
        const off = await listen<SlidePayload | null>("update_projection", (event) => {
          const next = event.payload ?? INITIAL_PAYLOAD;
          console.log("[projection] Evento update_projection recebido:", ...summary(next));
          setPayload(next);
        });
        if (left) {
          off().catch(() => {});
          return;
        }
        unlisten = off;
      } catch (error) {
        if (left) return;
        console.error("[projection] Erro ao ouvir update_projection:", error);
      }
      try {
        const slide = await invoke<SlidePayload | null>("get_current_slide");
        if (left) return;
        if (slide) {
          console.log("[projection] Slide inicial carregado:", ...summary(slide));
          setPayload(slide);
        } else {
          console.log("[projection] Nenhum slide inicial disponível");
        }
      } catch (error) {
        console.error("[projection] Erro ao carregar slide inicial:", error);
        reportError("projection.initialSlide", error);
      }
      if (!left) cancelReady = signalReady();
    })();
    return () => {
      left = true;
      unlisten?.().catch(() => {});
      cancelReady();
    };
  }, []);

  useEffect(() => {
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  useEffect(() => {
    BUILT_IN_BACKGROUNDS.forEach(preload);
    return () => cache.clear();
  }, [cache]);

  useEffect(() => preload(backgroundSrc(payload.background)), [payload.background]);

  // After the new slide is in the document and before the frame is drawn.
  useLayoutEffect(() => {
    const token = payload.token;
    if (token === undefined || token === null) return;
    emit("projection-painted", { token }).catch((error: unknown) =>
      console.error("[projection] Erro ao emitir projection-painted:", error),
    );
  }, [payload]);

  const isClock = payload.item_type === "clock";
  const clockPicture = usePictureFile(
    isClock ? payload.clock_background || null : null,
    cache,
    "[projection] Erro ao carregar clock background:",
    "projection.clockBackground",
  );
  const galleryPicture = usePictureFile(
    payload.is_image ? payload.image_path || null : null,
    cache,
    "[projection] Erro ao carregar imagem da galeria:",
    "projection.galleryImage",
  );

  if (isClock) return <ClockScreen payload={payload} picture={clockPicture} />;
  if (payload.is_image && payload.image_path && galleryPicture) return <PictureScreen picture={galleryPicture} />;
  return <SlideScreen payload={payload} />;
}

/** Forgets that the ready signal was sent, as a new page load does (tests mount many views). */
export function resetReadySignal() {
  readySent = false;
}
