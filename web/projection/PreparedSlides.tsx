// The slides the console says may come next, laid out off the screen one at a time once the live slide is
// drawn, each leaving its plate (its shadows drawn ahead) for the moment it is shown.
import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { SlidePayload } from "./payload";
import { drawPlate, layoutSignature, lookKey, readShadowedText, type Plates } from "./plates";
import { SlideText, slideAreas } from "./SlideText";

/** A plate is drawn for one look, one set of loaded faces and one screen size. */
export function plateKey(payload: SlidePayload, faces: number): string {
  return `${window.innerWidth}x${window.innerHeight}@${window.devicePixelRatio || 1}/${faces}/${lookKey(payload)}`;
}

/** Only a slide whose text carries the projection's shadows has a plate. */
export function takesPlate(payload: SlidePayload): boolean {
  const type = payload.item_type;
  return (type === "song" || type === "bible") && !payload.is_image && !slideAreas(payload).subtitle && !!payload.content;
}

interface Props {
  plates: Plates;
  /** The slides to prepare, nearest first. */
  wanted: SlidePayload[];
  /** The slide on the wall: its frame goes first. */
  live: SlidePayload;
  faces: number;
}

// Counted in the log, so a test can wait for the plate it needs.
let prepared = 0;

export const PreparedSlides = memo(function PreparedSlides({ plates, wanted, live, faces }: Props) {
  const [drawing, setDrawing] = useState<{ payload: SlidePayload; key: string } | null>(null);
  const [done, setDone] = useState(0);
  const refused = useRef(new Set<string>());
  const root = useRef<HTMLDivElement>(null);

  // The next slide without a plate, after the live slide's frame and in a task of its own.
  useEffect(() => {
    if (drawing) return;
    const next = wanted.find((p) => {
      if (!takesPlate(p) || lookKey(p) === lookKey(live)) return false;
      const key = plateKey(p, faces);
      return !plates.has(key) && !refused.current.has(key);
    });
    if (!next) return;
    // A task queued from the animation frame runs once that frame is drawn; a show waits for its answer, at
    // the frame after (its window is uncovered then).
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frames = live.token === undefined || live.token === null ? 1 : 2;
    const start = () => {
      if (--frames > 0) frame = requestAnimationFrame(start);
      else timer = setTimeout(() => setDrawing({ payload: next, key: plateKey(next, faces) }));
    };
    let frame = requestAnimationFrame(start);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [drawing, wanted, live, faces, plates, done]);

  // Laid out (and fitted) by now: read it, then draw its plate in the next task.
  useLayoutEffect(() => {
    const stage = root.current;
    if (!drawing || !stage) return;
    let signature = "";
    let texts: ReturnType<typeof readShadowedText> = null;
    try {
      signature = layoutSignature(stage);
      texts = readShadowedText(stage);
    } catch (error) {
      console.error("[projection] Erro ao preparar slide:", error);
    }
    const { width, height } = stage.getBoundingClientRect();
    let current = true;
    const began = performance.now();
    const timer = setTimeout(() => {
      void (texts ? drawPlate(texts, width, height) : Promise.resolve(null))
        .catch((error: unknown) => {
          console.error("[projection] Erro ao preparar slide:", error);
          return null;
        })
        .then((plate) => {
          if (plate) {
            plates.put(drawing.key, signature, plate);
            console.log(`[projection] Slides preparados: ${++prepared} (${Math.round(performance.now() - began)} ms)`);
          } else {
            refused.current.add(drawing.key);
            console.log("[projection] Slide sem preparo: desenhado por inteiro quando vier");
          }
          if (!current) return;
          setDrawing(null);
          setDone((n) => n + 1);
        });
    });
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [drawing, plates]);

  if (!drawing) return null;
  return (
    <div
      aria-hidden
      data-testid="projection-prepared"
      className="pointer-events-none fixed top-0 h-screen w-screen overflow-hidden"
      style={{ left: "-200vw", visibility: "hidden" }}
    >
      <div ref={root} className="absolute inset-0">
        <SlideText payload={drawing.payload} faces={faces} />
      </div>
    </div>
  );
});
