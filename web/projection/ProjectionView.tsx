// The projection window's page: one slide payload, full screen, nothing else.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { backgroundSrc, emit, invoke, listen, reportError, type EventRecord, type UnlistenFn } from "../bridge";
import { fontFamilyCss, fontWeightCss } from "../slides";
import { EMPTY_PAYLOAD, type SlidePayload } from "./payload";
import { PLATED, Plates, plateFor } from "./plates";
import { PreparedSlides } from "./PreparedSlides";
import { SlideText, slideAreas } from "./SlideText";
import { PictureCache } from "./picture-cache";
import { facesToLoad, loadFaces, slideFaces } from "./faces";
import { ScreenBackgrounds, type ScreenSize } from "./screen-background";

export const BUILT_IN_BACKGROUNDS = ["/backgrounds/bg-song.png", "/backgrounds/bg-song-body.png", "/backgrounds/bg-bible.png"];
// F5 and F10 too: after a click on the projection window the operator's start/stop and freeze keys
// land here, and F5 must never reload the audience's page.
export const FORWARDED_KEYS = ["Escape", "ArrowRight", "ArrowDown", "ArrowLeft", "ArrowUp", "Enter", " ", "PageDown", "PageUp", "F5", "F10"];
const CLOCK_TEXT_SHADOW = "0 4px 20px rgba(0,0,0,0.5)";
export const READY_FALLBACK_MS = 200;
const WARM_UP_LIMIT_MS = 100;
const COPY_WAIT_MS = 300;
// An engine without bitmaps of its own draws every picture from its file.
const COPIES = typeof createImageBitmap === "function";

// A stanza's worth of the letters a song slide shows, for the warm-up of the prepared window.
const WARM_TITLE = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ÁÂÃÀÇÉÊÍÓÔÕÚ 0123456789";
const WARM_TEXT = "Abcdefghijklm nopqrstuvwxyz 0123456789\nÁÂÃÀÇÉÊÍÓÔÕÚ áâãàçéêíóôõú .,;:!?'\"-()";

/**
 * The song slide the prepared window draws once while veiled, before its first real slide, in the
 * blank's fonts and sizes: else the first real slide's frame pays the text's first layout and paint in
 * those faces (its shadows too). No token: it is never answered.
 */
export function warmUpSlide(blank: SlidePayload): SlidePayload {
  return {
    ...blank,
    item_type: "song",
    title: WARM_TITLE,
    content: WARM_TEXT.replace(/\n/g, "<br>"),
    token: null,
  };
}

// Sent once per page load: at once while hidden, else whichever of the second frame and the timer comes first.
let readyEmitted = false;

function signalReady(): () => void {
  let cancelled = false;
  const fire = (reason: string) => {
    if (readyEmitted || cancelled) return;
    readyEmitted = true;
    console.log(`[projection] Emitindo projection-ready (${reason})`);
    emit("projection-ready", {}).catch(() => {});
  };
  // A hidden window (the prepared one) draws no frame: nothing to wait for, it renders when shown.
  if (document.visibilityState === "hidden") {
    fire("documento oculto");
    return () => {};
  }
  requestAnimationFrame(() => requestAnimationFrame(() => fire("após paint")));
  const timer = setTimeout(() => fire("fallback timer"), READY_FALLBACK_MS);
  return () => {
    cancelled = true;
    clearTimeout(timer);
  };
}

const CLOCK_PLACES: Record<string, CSSProperties> = {
  center: { alignItems: "center", justifyContent: "center" },
  top: { alignItems: "flex-start", justifyContent: "center", paddingTop: "8%" },
  bottom: { alignItems: "flex-end", justifyContent: "center", paddingBottom: "8%" },
  "top-left": { alignItems: "flex-start", justifyContent: "flex-start", paddingTop: "8%", paddingLeft: "5%" },
  "top-right": { alignItems: "flex-start", justifyContent: "flex-end", paddingTop: "8%", paddingRight: "5%" },
  "bottom-left": { alignItems: "flex-end", justifyContent: "flex-start", paddingBottom: "8%", paddingLeft: "5%" },
  "bottom-right": { alignItems: "flex-end", justifyContent: "flex-end", paddingBottom: "8%", paddingRight: "5%" },
};

interface Picture {
  url: string | null;
  /** False while the picture asked for is still being read. */
  settled: boolean;
}

/**
 * The picture of a file path, read through the cache. A picture the cache holds is drawn in the
 * same update as its slide; another is read first, and while it loads the previous picture
 * stays. The answer of a read is used only if its path is still the one asked for, so a slow
 * earlier read never replaces the current one.
 */
function usePicture(path: string | null, cache: PictureCache, errorLine: string, source: string): Picture {
  const [read, setRead] = useState<{ path: string; url: string | null } | null>(null);
  const shown = useRef<string | null>(null);
  const held = path ? cache.get(path) : undefined;
  useEffect(() => {
    if (!path || cache.get(path) !== undefined) return;
    let current = true;
    cache
      .load(path)
      .then((loaded) => {
        if (current) setRead({ path, url: loaded });
      })
      .catch((error: unknown) => {
        console.error(errorLine, error);
        reportError(source, error);
        if (current) setRead({ path, url: null });
      });
    return () => {
      current = false;
    };
  }, [path, cache, errorLine, source]);
  let picture: Picture;
  if (!path) picture = { url: null, settled: true };
  else if (held !== undefined) picture = { url: held, settled: true };
  else if (read?.path === path) picture = { url: read.url, settled: true };
  else picture = { url: shown.current, settled: false };
  shown.current = picture.url;
  return picture;
}

function screenSize(): ScreenSize {
  const ratio = window.devicePixelRatio || 1;
  return { width: Math.round(window.innerWidth * ratio), height: Math.round(window.innerHeight * ratio) };
}

function useScreenSize(): ScreenSize {
  const [size, setSize] = useState(screenSize);
  useEffect(() => {
    const check = () =>
      setSize((old) => {
        const now = screenSize();
        return now.width === old.width && now.height === old.height ? old : now;
      });
    window.addEventListener("resize", check);
    return () => window.removeEventListener("resize", check);
  }, []);
  return size;
}

/** The background picture a slide draws: none for the clock, a gallery picture or a song in subtitle mode. */
function backgroundOf(p: SlidePayload): string {
  if (p.item_type === "clock" || p.is_image || !p.background) return "";
  if (p.projection_mode === "subtitle" && p.item_type !== "bible") return "";
  return backgroundSrc(p.background);
}

/**
 * The slide to draw, with its background's copy at the screen's size. A slide whose picture has no copy yet
 * waits for it, the slide before it staying (as it does for its fonts); past COPY_WAIT_MS, or if no copy
 * can be made, it is drawn with the picture from its file, as the engine decodes it.
 */
function useBackgroundCopy(arrived: SlidePayload, backgrounds: ScreenBackgrounds): { payload: SlidePayload; copy: HTMLCanvasElement | null } {
  const size = useScreenSize();
  const url = COPIES ? backgroundOf(arrived) : "";
  const copy = url ? backgrounds.get(url, size) : undefined;
  const key = `${size.width}x${size.height} ${url}`;
  const [givenUp, setGivenUp] = useState<string | null>(null);
  const [, setReady] = useState(0);
  const waiting = !!url && !copy && givenUp !== key;
  const { width, height } = size;
  useEffect(() => {
    if (!waiting) return;
    let current = true;
    const giveUp = () => current && setGivenUp(key);
    const timer = setTimeout(giveUp, COPY_WAIT_MS);
    void backgrounds.prepare(url, { width, height }).then((made) => (made ? current && setReady((n) => n + 1) : giveUp()));
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [waiting, key, url, width, height, backgrounds]);
  const shown = useRef<{ payload: SlidePayload; copy: HTMLCanvasElement | null }>({ payload: EMPTY_PAYLOAD, copy: null });
  if (!waiting) shown.current = { payload: arrived, copy: copy ?? null };
  return shown.current;
}

function ScreenBackground({ canvas }: { canvas: HTMLCanvasElement }) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    canvas.style.cssText = "display:block;width:100%;height:100%";
    host.current?.replaceChildren(canvas);
  }, [canvas]);
  return <div ref={host} data-testid="projection-background" data-prepared="" className="absolute inset-0" />;
}

export function ProjectionView() {
  const [received, setPayload] = useState<SlidePayload>(EMPTY_PAYLOAD);
  // The prepared blank the warm-up is drawn over; null once it is done (or never to be).
  const [warming, setWarming] = useState<SlidePayload | null>(null);
  const warmed = useRef(false);
  const warmUp = useMemo(() => (warming ? warmUpSlide(warming) : null), [warming]);
  const backgroundsRef = useRef<ScreenBackgrounds>(null);
  backgroundsRef.current ??= new ScreenBackgrounds();
  const { payload, copy: prepared } = useBackgroundCopy(warmUp && warming === received ? warmUp : received, backgroundsRef.current);
  // The slides the console may show next, and their shadows drawn ahead.
  const [wanted, setWanted] = useState<SlidePayload[]>([]);
  const platesRef = useRef<Plates>(null);
  platesRef.current ??= new Plates();
  const plates = platesRef.current;
  const slideRoot = useRef<HTMLDivElement>(null);
  const plateHost = useRef<HTMLDivElement>(null);
  const cacheRef = useRef<PictureCache>(null);
  cacheRef.current ??= new PictureCache();
  const cache = cacheRef.current;

  // Start-up: subscribe first, then read the slide already projected, then say ready.
  useEffect(() => {
    console.log("[projection] Componente montando...");
    let left = false;
    const offs: UnlistenFn[] = [];
    let cancelReady: (() => void) | null = null;
    // False when the page was left while it subscribed: nothing more is done then.
    const subscribe = async <T,>(event: string, handler: (record: EventRecord<T>) => void) => {
      try {
        const remove = await listen<T>(event, handler);
        if (left) {
          remove().catch(() => {});
          return false;
        }
        offs.push(remove);
      } catch (error) {
        console.error(`[projection] Erro ao ouvir ${event}:`, error);
      }
      return true;
    };
    (async () => {
      const listening = await subscribe<SlidePayload>("update_projection", (record) => {
        const next = record.payload ?? EMPTY_PAYLOAD;
        console.log("[projection] Evento update_projection recebido:", next.item_type, "title:", next.title);
        setPayload(next);
      });
      if (!listening) return;
      const preparing = await subscribe<{ slides?: unknown }>("prepare_slides", (record) => {
        const slides = record.payload?.slides;
        setWanted(Array.isArray(slides) ? (slides as SlidePayload[]) : []);
      });
      if (!preparing) return;
      try {
        const initial = await invoke<SlidePayload | null>("get_current_slide");
        if (initial) {
          console.log("[projection] Slide inicial carregado:", initial.item_type, "title:", initial.title);
          if (!left) setPayload(initial);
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
      cancelReady?.();
      for (const off of offs) off().catch(() => {});
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!FORWARDED_KEYS.includes(event.key)) return;
      event.preventDefault();
      emit("projection-key-press", { key: event.key }).catch((error: unknown) => {
        console.error("Erro ao emitir tecla da projeção:", error);
        reportError("projection.keyEmit", error);
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => {
    for (const src of BUILT_IN_BACKGROUNDS) new Image().src = src;
    return () => cache.clear();
  }, [cache]);
  useEffect(() => () => plates.clear(), [plates]);

  // Every face that comes in refits the text. The blank slide's faces are loaded ahead, drawing nothing.
  const [faces, setFaces] = useState(0);
  useEffect(() => {
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    if (!fonts?.addEventListener) return;
    const loaded = () => setFaces((n) => n + 1);
    fonts.addEventListener("loadingdone", loaded);
    return () => fonts.removeEventListener("loadingdone", loaded);
  }, []);
  useEffect(() => {
    if (payload.item_type !== "empty") return;
    const ahead = facesToLoad(slideFaces(payload));
    if (ahead.length > 0) void loadFaces(ahead);
  }, [payload]);
  const waited = useRef(new Set<string>());

  const backgroundUrl = backgroundSrc(payload.background);
  useEffect(() => {
    if (backgroundUrl) new Image().src = backgroundUrl;
  }, [backgroundUrl]);

  const isClock = payload.item_type === "clock";
  const clock = usePicture(
    isClock ? (payload.clock_background ?? null) : null,
    cache,
    "[projection] Erro ao carregar clock background:",
    "projection.clockBackground",
  );
  const clockPicture = clock.url;
  const gallery = usePicture(
    payload.is_image ? (payload.image_path ?? null) : null,
    cache,
    "[projection] Erro ao carregar imagem da galeria:",
    "projection.galleryImage",
  );
  const galleryPicture = gallery.url;

  // Acknowledge in the same update that put the slide into the document; a slide with a picture
  // still being read, in the update that puts the picture in (or gives it up), so the window is
  // not shown with the previous picture; a slide whose font faces are still loading, in the update
  // that refits it with them, so it is not shown in a fallback font. A face is waited for once.
  const settled = clock.settled && gallery.settled;
  const acknowledged = useRef<SlidePayload | null>(null);
  useLayoutEffect(() => {
    const token = payload.token;
    if (token === undefined || token === null || !settled || acknowledged.current === payload) return;
    const missing = facesToLoad(slideFaces(payload)).filter((f) => !waited.current.has(f));
    if (missing.length > 0) {
      for (const f of missing) waited.current.add(f);
      void loadFaces(missing).then(() => setFaces((n) => n + 1));
      return;
    }
    acknowledged.current = payload;
    const answer = () =>
      emit("projection-painted", { token }).catch((error: unknown) => console.error("[projection] Erro ao emitir projection-painted:", error));
    // A page that draws (its window veiled) answers once its frame with the slide is drawn: at the second
    // animation frame. A hidden one draws nothing before it is shown: at once.
    if (document.visibilityState === "hidden") answer();
    else requestAnimationFrame(() => requestAnimationFrame(() => void answer()));
  }, [payload, settled, faces]);

  // A slide drawn ahead shows its plate under text without shadows, in the frame that shows the slide; any
  // other (a jump, a new song, a layout that differs from the one the plate was drawn on) is drawn whole.
  useLayoutEffect(() => {
    const root = slideRoot.current;
    const host = plateHost.current;
    if (!root || !host) return;
    let found = null;
    try {
      found = plateFor(plates, payload, faces, root);
    } catch (error) {
      console.error("[projection] Erro ao usar slide preparado:", error);
    }
    plates.wear(found?.key ?? null);
    if (found) {
      const images = found.plate.pieces.map((p) => p.image);
      if (host.childNodes.length !== images.length || images.some((image, i) => host.childNodes[i] !== image)) host.replaceChildren(...images);
      root.setAttribute(PLATED, "");
    } else {
      host.replaceChildren();
      root.removeAttribute(PLATED);
    }
    // A new size lays the text out anew: the shadows are drawn with it again.
    const unplate = () => {
      host.replaceChildren();
      root.removeAttribute(PLATED);
      plates.wear(null);
    };
    window.addEventListener("resize", unplate);
    return () => window.removeEventListener("resize", unplate);
  }, [payload, faces, plates]);

  // Once, for the prepared window's blank while it draws (veiled) and before any other slide: the warm-up
  // for two frames, then the blank again. A slide that comes meanwhile replaces it at once.
  useEffect(() => {
    if (warmed.current) return;
    if (received.item_type !== "empty" || !(received.title_font || received.lyrics_font)) {
      if (received !== EMPTY_PAYLOAD) warmed.current = true;
      return;
    }
    // A hidden page draws nothing to warm; shown, it would draw the warm-up to the audience.
    if (document.visibilityState !== "visible") warmed.current = true;
    if (warmed.current || facesToLoad(slideFaces(received)).length > 0) return;
    warmed.current = true;
    console.log("[projection] Aquecendo o primeiro desenho de slide (janela velada)");
    setWarming(received);
  }, [received, faces]);
  useEffect(() => {
    if (warming === null) return;
    const end = () => {
      console.log("[projection] Aquecimento concluído");
      setWarming(null);
    };
    let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(end)));
    const timer = setTimeout(end, WARM_UP_LIMIT_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [warming]);

  if (isClock) {
    const place = CLOCK_PLACES[payload.clock_position ?? ""] ?? CLOCK_PLACES.center;
    return (
      <div data-testid="projection-clock" className="fixed inset-0 overflow-hidden" style={{ background: payload.clock_bg_color || "#000000" }}>
        {clockPicture && (
          <>
            <img src={clockPicture} alt="" className="absolute inset-0 h-full w-full" style={{ objectFit: "fill" }} />
            <div className="absolute inset-0 bg-black/30" />
          </>
        )}
        <div data-testid="projection-clock-place" className="absolute inset-0 flex" style={place}>
          <span
            className={payload.is_finished ? "clock-pulse" : undefined}
            style={{
              color: payload.lyrics_color || "#ffffff",
              fontFamily: fontFamilyCss(payload.lyrics_font),
              fontSize: payload.lyrics_size ? `${payload.lyrics_size}px` : "120px",
              fontWeight: fontWeightCss(payload.lyrics_weight) ?? 700,
              fontVariantNumeric: "tabular-nums",
              textShadow: CLOCK_TEXT_SHADOW,
            }}
          >
            {payload.content}
          </span>
        </div>
      </div>
    );
  }

  if (payload.is_image && payload.image_path && galleryPicture) {
    return (
      <div data-testid="projection-image" className="fixed inset-0 overflow-hidden bg-black">
        {/* Whole and undistorted, centred on black, as the console's previews show it. */}
        <img src={galleryPicture} alt="" className="absolute inset-0 h-full w-full" style={{ objectFit: "contain" }} />
      </div>
    );
  }

  const { subtitle } = slideAreas(payload);

  return (
    <>
      <div ref={slideRoot} data-testid="projection-slide" className="fixed inset-0 overflow-hidden" style={{ background: subtitle ? "#00ff00" : "#000000" }}>
        {!subtitle && prepared && <ScreenBackground canvas={prepared} />}
        {!subtitle && !prepared && (
          <>
            {backgroundUrl && (
              <div
                data-testid="projection-background"
                className="absolute inset-0"
                style={{ backgroundImage: `url("${backgroundUrl}")`, backgroundSize: "100% 100%", backgroundPosition: "center", backgroundRepeat: "no-repeat" }}
              />
            )}
            <div className="absolute inset-0 bg-black/30" />
          </>
        )}
        {/* No size of its own: the engine draws a box again whole when its children change, and a box the
            size of the screen would repaint the whole projector on every step, not only the pieces. */}
        <div ref={plateHost} data-testid="projection-plate" className="pointer-events-none absolute top-0 left-0 h-0 w-0 overflow-visible" />
        <SlideText payload={payload} faces={faces} id="projection" />
      </div>
      <PreparedSlides plates={plates} wanted={wanted} live={payload} faces={faces} />
    </>
  );
}
