// Draws a slide's plate as the engine draws `text-shadow`: each shadow a blur of the text's coverage, the
// last written lowest, clipped as the text is. The glyphs are drawn here into a mask (they need the page's
// faces); the blurs are done by a worker on an off-screen canvas and handed back as pixels, so none of them
// ever stands between a key and its slide. Without a worker (an engine without off-screen canvases) the same
// drawing runs here, between the wall's frames.
import { releasePiece, type Box, type Plate, type PlatePiece, type Shadow, type ShadowedText } from "./plates";

/** Between two steps of a plate: true to go on, false to drop it (a slide came that it would not serve). */
export type Go = () => Promise<boolean>;

// How far a shadow's ink reaches from its glyph: its offset and three sigmas of its blur (sigma = blur / 2).
const reach = (s: Shadow) => Math.max(Math.abs(s.x), Math.abs(s.y)) + s.blur * 1.5 + 2;
const reachOf = (t: ShadowedText) => Math.ceil(Math.max(...t.shadows.map(reach)));
// How far past its glyphs a text's shadows reach on each side: the drop shadow falls below the text, not
// above it, and every pixel a piece holds is painted and held on each step.
const sideOf = (t: ShadowedText, side: (s: Shadow) => number) => Math.max(0, ...t.shadows.map((s) => s.blur * 1.5 + side(s))) + 2;

/** Where a text's shadows can show, in whole CSS pixels of a `width` × `height` slide; null: nowhere. */
export function pieceBox(t: ShadowedText, width: number, height: number): Box | null {
  if (t.glyphs.length === 0) return null;
  const box = {
    left: Math.min(...t.glyphs.map((g) => g.left)) - sideOf(t, (s) => -s.x),
    top: Math.min(...t.glyphs.map((g) => g.top)) - sideOf(t, (s) => -s.y),
    right: Math.max(...t.glyphs.map((g) => g.right)) + sideOf(t, (s) => s.x),
    bottom: Math.max(...t.glyphs.map((g) => g.bottom)) + sideOf(t, (s) => s.y),
  };
  const out = {
    left: Math.max(0, t.clip.left, Math.floor(box.left)),
    top: Math.max(0, t.clip.top, Math.floor(box.top)),
    right: Math.min(width, t.clip.right, Math.ceil(box.right)),
    bottom: Math.min(height, t.clip.bottom, Math.ceil(box.bottom)),
  };
  return out.right > out.left && out.bottom > out.top ? { left: Math.floor(out.left), top: Math.floor(out.top), right: Math.ceil(out.right), bottom: Math.ceil(out.bottom) } : null;
}

const devicePixels = (box: Box, ratio: number) => ({ w: Math.round((box.right - box.left) * ratio), h: Math.round((box.bottom - box.top) * ratio) });

/** The decoded bytes of the pieces of `texts`. */
export function plateBytes(texts: ShadowedText[], width: number, height: number, ratio: number): number {
  let bytes = 0;
  for (const t of texts) {
    const box = pieceBox(t, width, height);
    if (box) {
      const { w, h } = devicePixels(box, ratio);
      bytes += w * h * 4;
    }
  }
  return bytes;
}

interface Clip {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * The shadows of a mask, as the engine stacks them (the last written lowest): each one's blur lands on
 * `ctx`, the mask itself `away` pixels to the left, off it. The mask reaches past the piece by `-at` on every
 * side, so that letters beyond its edge (off the screen, past a clip) still cast what falls inside it.
 * Self-contained: the worker is made from its source.
 */
export function paintShadows(
  ctx: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D,
  mask: CanvasImageSource,
  at: number,
  shadows: Shadow[],
  clip: Clip,
  ratio: number,
  away: number,
): void {
  ctx.save();
  ctx.beginPath();
  ctx.rect(clip.x, clip.y, clip.w, clip.h);
  ctx.clip();
  for (let i = shadows.length - 1; i >= 0; i--) {
    const s = shadows[i];
    ctx.shadowColor = s.color;
    // The same blur as a text shadow's: both are a Gaussian of half the radius given.
    ctx.shadowBlur = s.blur * ratio;
    ctx.shadowOffsetX = s.x * ratio + away;
    ctx.shadowOffsetY = s.y * ratio;
    ctx.drawImage(mask, at - away, at);
  }
  ctx.restore();
}

interface Job {
  id: number;
  mask: ImageBitmap;
  at: number;
  shadows: Shadow[];
  clip: Clip;
  ratio: number;
  away: number;
  width: number;
  height: number;
}

// The worker's body, run from its source (so it names nothing outside itself but `paint`).
function workerMain(paint: typeof paintShadows) {
  self.onmessage = async (event: MessageEvent<Job>) => {
    const { id, mask, at, shadows, clip, ratio, away, width, height } = event.data;
    try {
      const canvas = new OffscreenCanvas(width, height);
      const ctx = canvas.getContext("2d");
      if (!ctx) throw new Error("no 2d context");
      paint(ctx, mask, at, shadows, clip, ratio, away);
      mask.close();
      // Handed over as pixels, not encoded here to be decoded again on the page.
      const bitmap = canvas.transferToImageBitmap();
      self.postMessage({ id, bitmap }, { transfer: [bitmap] });
    } catch (error) {
      self.postMessage({ id, error: String(error) });
    }
  };
}

interface Painter {
  paint(job: Omit<Job, "id">): Promise<ImageBitmap>;
}

let painter: Painter | null | undefined;
let workerSource: string | undefined;
let announced = false;
// A worker idle this long ends, and its memory with it; the next plate starts another.
const WORKER_IDLE_MS = 5000;

function startPainter(): Painter | null {
  if (typeof Worker !== "function" || typeof OffscreenCanvas !== "function" || typeof createImageBitmap !== "function") {
    console.log("[projection] Placas desenhadas na própria página (sem canvas fora da tela num worker)");
    return null;
  }
  try {
    workerSource ??= URL.createObjectURL(new Blob([`(${workerMain.toString()})(${paintShadows.toString()})`], { type: "text/javascript" }));
    const worker = new Worker(workerSource);
    const waiting = new Map<number, { resolve: (b: ImageBitmap) => void; reject: (e: Error) => void }>();
    let next = 0;
    let idle: ReturnType<typeof setTimeout> | undefined;
    const self: Painter = {
      paint: (job) =>
        new Promise<ImageBitmap>((resolve, reject) => {
          clearTimeout(idle);
          const id = ++next;
          waiting.set(id, { resolve, reject });
          worker.postMessage({ ...job, id }, [job.mask]);
        }),
    };
    worker.onmessage = (event: MessageEvent<{ id: number; bitmap?: ImageBitmap; error?: string }>) => {
      const one = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      if (event.data.bitmap) one?.resolve(event.data.bitmap);
      else one?.reject(new Error(event.data.error ?? "sem resposta"));
      if (waiting.size === 0)
        idle = setTimeout(() => {
          worker.terminate();
          if (painter === self) painter = undefined;
        }, WORKER_IDLE_MS);
    };
    worker.onerror = (event) => {
      // Broken for good: the plates are drawn here from now on.
      painter = null;
      for (const one of waiting.values()) one.reject(new Error(event.message || "worker"));
      waiting.clear();
    };
    if (!announced) console.log("[projection] Placas desenhadas num worker");
    announced = true;
    return self;
  } catch {
    return null;
  }
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve));

// Here, in one task, for an engine without a worker's canvas.
async function paintHere(mask: HTMLCanvasElement, job: Omit<Job, "id" | "mask">, go: Go): Promise<Blob | null> {
  await nextTask();
  if (!(await go())) return null;
  const canvas = document.createElement("canvas");
  canvas.width = job.width;
  canvas.height = job.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  paintShadows(ctx, mask, job.at, job.shadows, job.clip, job.ratio, job.away);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve));
  canvas.width = canvas.height = 0;
  return blob;
}

// One text's piece: its glyphs into a mask, their shadows into a picture, decoded.
async function drawPiece(t: ShadowedText, box: Box, ratio: number, go: Go): Promise<PlatePiece | null> {
  const { w, h } = devicePixels(box, ratio);
  // The mask: the piece and as far around it as a shadow reaches.
  const margin = Math.round(reachOf(t) * ratio);
  const mask = document.createElement("canvas");
  mask.width = w + 2 * margin;
  mask.height = h + 2 * margin;
  const m = mask.getContext("2d");
  if (!m) return null;
  m.setTransform(ratio, 0, 0, ratio, margin - box.left * ratio, margin - box.top * ratio);
  m.fillStyle = "#000";
  m.textBaseline = "alphabetic";
  const ascent = new Map<string, number>();
  for (const g of t.glyphs) {
    if (m.font !== g.font) m.font = g.font;
    let a = ascent.get(g.font);
    if (a === undefined) ascent.set(g.font, (a = m.measureText("H").fontBoundingBoxAscent));
    m.fillText(g.text, g.left, g.top + a);
  }
  const clip = { x: (t.clip.left - box.left) * ratio, y: (t.clip.top - box.top) * ratio, w: (t.clip.right - t.clip.left) * ratio, h: (t.clip.bottom - t.clip.top) * ratio };
  // The mask is drawn off the piece and only its shadow lands on it.
  const job = { at: -margin, shadows: t.shadows, clip, ratio, away: mask.width + 64, width: w, height: h };
  painter ??= startPainter();
  // Placed as the slide's text is, at its own size (max-width: none, else the page's reset, 100 % of a host
  // without a size of its own, hides it).
  const place = (image: HTMLCanvasElement | HTMLImageElement) =>
    (image.style.cssText = `position:absolute;pointer-events:none;max-width:none;left:${box.left}px;top:${box.top}px;width:${box.right - box.left}px;height:${box.bottom - box.top}px`);
  if (painter) {
    const bitmap = await createImageBitmap(mask);
    mask.width = mask.height = 0;
    const painted = await painter.paint({ ...job, mask: bitmap });
    if (!(await go())) {
      painted.close();
      return null;
    }
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext("2d");
    ctx?.drawImage(painted, 0, 0);
    painted.close();
    if (!ctx) return null;
    place(canvas);
    return { box, image: canvas };
  }
  const blob = await paintHere(mask, job, go);
  mask.width = mask.height = 0;
  if (!blob || !(await go())) return null;
  const url = URL.createObjectURL(blob);
  const image = new Image();
  image.alt = "";
  image.src = url;
  try {
    await image.decode();
  } catch {
    URL.revokeObjectURL(url);
    return null;
  }
  place(image);
  return { box, url, image };
}

/**
 * The plate of `texts` on a `width` × `height` slide at `ratio`; null when nothing could be drawn or the
 * plate was dropped (`go` answered false between two steps).
 */
export async function drawPlate(texts: ShadowedText[], width: number, height: number, ratio: number, go: Go): Promise<Plate | null> {
  const pieces: PlatePiece[] = [];
  let bytes = 0;
  const drop = () => {
    for (const p of pieces) releasePiece(p);
    return null;
  };
  for (const t of texts) {
    const box = pieceBox(t, width, height);
    if (!box) continue;
    if (!(await go())) return drop();
    const piece = await drawPiece(t, box, ratio, go);
    if (!piece) return drop();
    pieces.push(piece);
    const { w, h } = devicePixels(box, ratio);
    bytes += w * h * 4;
  }
  return pieces.length > 0 ? { pieces, bytes } : null;
}
