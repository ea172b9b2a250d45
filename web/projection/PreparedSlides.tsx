// The slides the console says may come next, laid out off the screen one at a time once the live slide is
// drawn, each leaving its plate (its shadows drawn ahead) for the moment it is shown. Every step of that work
// waits until the wall has drawn the slide it shows, so a key never waits for a plate.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { SlidePayload } from "./payload";
import { plateKey, layoutSignature, readShadowedText, screenNow, type Plates } from "./plates";
import { drawPlate, plateBytes } from "./plate-paint";
import { SlideText } from "./SlideText";

// Slides found not to take a plate (cut, too long, a face missing), by key and the last so many: not laid
// out again.
const REFUSED_KEPT = 256;

/** The last `limit` keys set, each with a value. */
export class RecentKeys<T = true> {
  private keys = new Map<string, T>();
  constructor(private readonly limit: number) {}
  has(key: string): boolean {
    return this.keys.has(key);
  }
  get(key: string): T | undefined {
    return this.keys.get(key);
  }
  set(key: string, value: T): void {
    this.keys.delete(key);
    this.keys.set(key, value);
    if (this.keys.size > this.limit) this.keys.delete(this.keys.keys().next().value as string);
  }
  delete(key: string): void {
    this.keys.delete(key);
  }
}

interface Props {
  plates: Plates;
  /** The slides to prepare, first most wanted. */
  wanted: SlidePayload[];
  /** The slide on the wall: its frame goes first. */
  live: SlidePayload;
  faces: number;
}

// Counted in the log, so a test can wait for the plate it needs.
let prepared = 0;

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const task = () => new Promise<void>((resolve) => setTimeout(resolve));

export const PreparedSlides = memo(function PreparedSlides({ plates, wanted, live, faces }: Props) {
  const [drawing, setDrawing] = useState<{ payload: SlidePayload; key: string } | null>(null);
  const [done, setDone] = useState(0);
  const refused = useRef<RecentKeys>(null);
  refused.current ??= new RecentKeys(REFUSED_KEPT);
  // Slides whose plate did not fit the budget when tried, with its size: tried again only when it would.
  const tooLarge = useRef<RecentKeys<number>>(null);
  tooLarge.current ??= new RecentKeys<number>(REFUSED_KEPT);
  const root = useRef<HTMLDivElement>(null);

  // The wall's slides, counted, and the last whose frame is drawn (a show's: the frame after its answer).
  const wall = useRef({ shown: 0, drawn: 0, key: null as string | null, waiters: [] as (() => void)[] });
  useLayoutEffect(() => {
    const w = wall.current;
    const at = ++w.shown;
    w.key = plateKey(live, faces);
    let cancelled = false;
    const frames = live.token === undefined || live.token === null ? 1 : 2;
    void (async () => {
      for (let i = 0; i < frames && !cancelled; i++) await frame();
      await task();
      if (cancelled || w.shown !== at) return;
      w.drawn = at;
      for (const wake of w.waiters.splice(0)) wake();
    })();
    return () => {
      cancelled = true;
    };
  }, [live, faces]);

  // Resolves once the wall stands drawn; false when the slide `key` is the one on it now (its plate is
  // dropped: it came before it was ready).
  const go = (key: string) => async () => {
    const w = wall.current;
    while (w.drawn !== w.shown) await new Promise<void>((wake) => w.waiters.push(wake));
    return w.key !== key;
  };

  // Named once per list, not on every slide the wall shows: each name digests a whole payload.
  const screen = screenNow();
  const size = `${screen.width}x${screen.height}@${screen.ratio}`;
  // `size`: plateKey reads the screen itself.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const keys = useMemo(() => wanted.map((p) => plateKey(p, faces)), [wanted, faces, size]);
  plates.want(keys.filter((k): k is string => k !== null));

  // The most wanted slide without a plate, once the wall is drawn.
  useEffect(() => {
    if (drawing) return;
    const at = keys.findIndex((key) => {
      if (!key || key === wall.current.key || plates.has(key) || refused.current!.has(key)) return false;
      const size = tooLarge.current!.get(key);
      return size === undefined || plates.fits(key, size);
    });
    if (at < 0) return;
    let current = true;
    void go(keys[at]!)().then((ok) => {
      if (current && ok) setDrawing({ payload: wanted[at], key: keys[at]! });
    });
    return () => {
      current = false;
    };
    // `keys` follow `wanted` and `faces`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drawing, wanted, live, faces, plates, done]);

  // Laid out (and fitted) by now: read it in a task of its own, then draw its plate, each step once the wall
  // is drawn.
  useLayoutEffect(() => {
    const stage = root.current;
    if (!drawing || !stage) return;
    let current = true;
    const began = performance.now();
    const finish = (line: string) => {
      console.log(line);
      if (!current) return;
      setDrawing(null);
      setDone((n) => n + 1);
    };
    let dropped = false;
    const goOn = go(drawing.key);
    const step = async () => {
      const ok = current && (await goOn());
      if (!ok) dropped = true;
      return ok && current;
    };
    const late = "[projection] Slide preparado tarde: desenhado por inteiro";
    void (async () => {
      await task();
      if (!(await step())) return finish(late);
      let signature = "";
      let texts: ReturnType<typeof readShadowedText> = "plain";
      try {
        signature = layoutSignature(stage);
        texts = readShadowedText(stage);
      } catch (error) {
        console.error("[projection] Erro ao preparar slide:", error);
      }
      if (typeof texts === "string") {
        refused.current!.set(drawing.key, true);
        return finish(`[projection] Slide sem preparo (${texts}): desenhado por inteiro quando vier`);
      }
      const { width, height } = stage.getBoundingClientRect();
      const { ratio } = screenNow();
      const bytes = plateBytes(texts, width, height, ratio);
      if (!plates.fits(drawing.key, bytes)) {
        tooLarge.current!.set(drawing.key, bytes);
        return finish("[projection] Slide sem preparo: sem espaço para a placa");
      }
      const plate = await drawPlate(texts, width, height, ratio, step).catch((error: unknown) => {
        console.error("[projection] Erro ao preparar slide:", error);
        return null;
      });
      if (plate && current && plates.put(drawing.key, signature, plate)) {
        tooLarge.current!.delete(drawing.key);
        finish(`[projection] Slides preparados: ${++prepared} (${Math.round(performance.now() - began)} ms; placas ${(plates.bytes / 1048576).toFixed(1)} MiB)`);
      } else if (dropped || !current) {
        finish(late);
      } else {
        if (!plate) refused.current!.set(drawing.key, true);
        else tooLarge.current!.set(drawing.key, plate.bytes);
        finish("[projection] Slide sem preparo: desenhado por inteiro quando vier");
      }
    })();
    return () => {
      current = false;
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
