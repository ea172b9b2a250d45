// A slide's text shadows drawn ahead into a picture (its plate), so that showing the slide draws that picture
// under text without shadows. Where the engine paints in software the three blurs are most of a slide's
// paint; a plate moves them off the key's path to the seconds the wall stands still before it.
import type { SlidePayload } from "./payload";

/** The elements whose text carries the projection's shadows. */
export const SHADOWED = ".projection-shadow-drop";
// The live slide, the next, the previous and a picked song's first: a plate of a full screen is up to 8 MiB.
const MAX_PLATES = 4;
// More text than a slide shows to be read: drawn whole when it comes, not read glyph by glyph ahead.
const MAX_GLYPHS = 1500;

export interface Shadow {
  color: string;
  x: number;
  y: number;
  blur: number;
}

/**
 * The shadows of a computed `text-shadow` ("rgba(0, 0, 0, 0.9) 2px 2px 8px, …"; the colour may also come
 * last), in the order written.
 */
export function readShadows(textShadow: string): Shadow[] {
  const shadows: Shadow[] = [];
  if (!textShadow || textShadow === "none") return shadows;
  for (const one of textShadow.split(/,(?![^(]*\))/)) {
    const color = /(?:rgba?|hsla?|color)\([^)]*\)|#[0-9a-fA-F]+|\b[a-zA-Z]+\b(?!\()/.exec(one.replace(/-?[\d.]+px/g, ""));
    const lengths = (one.replace(/\([^)]*\)/g, "").match(/-?[\d.]+px/g) ?? []).map((n) => Number(n.slice(0, -2)));
    if (!color || lengths.length < 2) continue;
    shadows.push({ color: color[0], x: lengths[0], y: lengths[1], blur: lengths[2] ?? 0 });
  }
  return shadows;
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface Glyph extends Box {
  text: string;
  font: string;
}

/** One shadowed element's text as laid out: its glyphs and the box its shadows are clipped to. */
interface ShadowedText {
  glyphs: Glyph[];
  shadows: Shadow[];
  clip: Box;
}

const relative = (r: DOMRect | Box, origin: DOMRect): Box => ({
  left: r.left - origin.left,
  top: r.top - origin.top,
  right: r.right - origin.left,
  bottom: r.bottom - origin.top,
});

const fontOf = (style: CSSStyleDeclaration) => `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;

/**
 * What decides where a slide's shadows fall, as laid out under `root`: each shadowed element's text, box and
 * font. A plate drawn for one layout is shown only over the same (its shadows come with the look's key).
 */
export function layoutSignature(root: HTMLElement): string {
  const origin = root.getBoundingClientRect();
  const parts: unknown[] = [Math.round(origin.width), Math.round(origin.height), window.devicePixelRatio || 1];
  for (const element of root.querySelectorAll<HTMLElement>(SHADOWED)) {
    const style = getComputedStyle(element);
    const box = relative(element.getBoundingClientRect(), origin);
    // Not its computed shadows: those a plate turns off.
    parts.push(element.innerHTML, fontOf(style), style.textTransform, style.letterSpacing, [box.left, box.top, box.right, box.bottom].map((n) => Math.round(n * 64)));
  }
  return JSON.stringify(parts);
}

// The nearest box above `element` (inside `root`) that clips what it draws.
function clipOf(element: HTMLElement, root: HTMLElement, origin: DOMRect): Box {
  for (let at = element.parentElement; at && at !== root; at = at.parentElement)
    if (getComputedStyle(at).overflow !== "visible") return relative(at.getBoundingClientRect(), origin);
  return { left: 0, top: 0, right: origin.width, bottom: origin.height };
}

/**
 * Each shadowed element's glyphs, placed where the page laid them out (so spacing and wrapping are the
 * page's). Null when a plate could not show the same pixels: cut text (an ellipsis), or a face not loaded.
 */
export function readShadowedText(root: HTMLElement): ShadowedText[] | null {
  const origin = root.getBoundingClientRect();
  const out: ShadowedText[] = [];
  const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
  const range = document.createRange();
  let count = 0;
  for (const element of root.querySelectorAll<HTMLElement>(SHADOWED)) {
    if (element.scrollWidth > element.clientWidth + 1) return null;
    const style = getComputedStyle(element);
    const shadows = readShadows(style.textShadow);
    if (shadows.length === 0) continue;
    const glyphs: Glyph[] = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      const own = node.parentElement ? getComputedStyle(node.parentElement) : style;
      const font = fontOf(own);
      if (!document.fonts.check(font)) return null;
      const upper = own.textTransform === "uppercase";
      for (const { segment, index } of graphemes.segment(node.data)) {
        if (!segment.trim()) continue;
        range.setStart(node, index);
        range.setEnd(node, index + segment.length);
        const rect = range.getClientRects()[0];
        if (rect) glyphs.push({ text: upper ? segment.toLocaleUpperCase() : segment, font, ...relative(rect, origin) });
        if (++count > MAX_GLYPHS) return null;
      }
    }
    if (glyphs.length > 0) out.push({ glyphs, shadows, clip: clipOf(element, root, origin) });
  }
  return out.length > 0 ? out : null;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve));

export interface Plate {
  /** Where it lies on the slide, CSS pixels. */
  box: Box;
  url: string;
  image: HTMLImageElement;
}

/**
 * Draws the shadows of `texts` into a picture, as the engine draws `text-shadow`: each shadow a blur of the
 * text's coverage, the last written lowest, clipped as the text is. The glyphs themselves are not drawn.
 */
export async function drawPlate(texts: ShadowedText[], width: number, height: number): Promise<Plate | null> {
  const ratio = window.devicePixelRatio || 1;
  const reach = (s: Shadow) => Math.max(Math.abs(s.x), Math.abs(s.y)) + s.blur * 1.5 + 2;
  let box: Box | null = null;
  for (const t of texts) {
    const r = Math.max(...t.shadows.map(reach));
    for (const g of t.glyphs) {
      const b = {
        left: Math.max(t.clip.left, g.left - r),
        top: Math.max(t.clip.top, g.top - r),
        right: Math.min(t.clip.right, g.right + r),
        bottom: Math.min(t.clip.bottom, g.bottom + r),
      };
      box = box
        ? { left: Math.min(box.left, b.left), top: Math.min(box.top, b.top), right: Math.max(box.right, b.right), bottom: Math.max(box.bottom, b.bottom) }
        : b;
    }
  }
  if (!box) return null;
  box = {
    left: Math.max(0, Math.floor(box.left)),
    top: Math.max(0, Math.floor(box.top)),
    right: Math.min(width, Math.ceil(box.right)),
    bottom: Math.min(height, Math.ceil(box.bottom)),
  };
  const w = Math.round((box.right - box.left) * ratio);
  const h = Math.round((box.bottom - box.top) * ratio);
  if (w <= 0 || h <= 0) return null;
  const plate = document.createElement("canvas");
  plate.width = w;
  plate.height = h;
  const mask = document.createElement("canvas");
  mask.width = w;
  mask.height = h;
  const p = plate.getContext("2d");
  const m = mask.getContext("2d");
  if (!p || !m) return null;
  // The mask is drawn off the plate and only its shadow lands on it.
  const away = w + 64;
  for (const t of texts) {
    m.setTransform(ratio, 0, 0, ratio, -box.left * ratio, -box.top * ratio);
    m.clearRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
    m.fillStyle = "#000";
    m.textBaseline = "alphabetic";
    const ascent = new Map<string, number>();
    for (const g of t.glyphs) {
      if (m.font !== g.font) m.font = g.font;
      let a = ascent.get(g.font);
      if (a === undefined) ascent.set(g.font, (a = m.measureText("H").fontBoundingBoxAscent));
      m.fillText(g.text, g.left, g.top + a);
    }
    p.save();
    p.beginPath();
    p.rect((t.clip.left - box.left) * ratio, (t.clip.top - box.top) * ratio, (t.clip.right - t.clip.left) * ratio, (t.clip.bottom - t.clip.top) * ratio);
    p.clip();
    for (const s of [...t.shadows].reverse()) {
      await nextTask();
      p.shadowColor = s.color;
      p.shadowBlur = s.blur * ratio;
      p.shadowOffsetX = s.x * ratio + away;
      p.shadowOffsetY = s.y * ratio;
      p.drawImage(mask, -away, 0);
    }
    p.restore();
    // A key that comes meanwhile is not kept waiting for the whole plate.
    await nextTask();
  }
  // A picture, not the canvas: the engine draws an image inline where a canvas costs a layer of its own.
  const blob = await new Promise<Blob | null>((resolve) => plate.toBlob(resolve));
  // Their pixels go now, not when the collector comes.
  plate.width = mask.width = 0;
  if (!blob) return null;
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
  image.style.cssText = `position:absolute;pointer-events:none;left:${box.left}px;top:${box.top}px;width:${box.right - box.left}px;height:${box.bottom - box.top}px`;
  return { box, url, image };
}

/** The look of a slide: everything it shows but its token. */
export function lookKey(payload: SlidePayload): string {
  return JSON.stringify({ ...payload, token: null });
}

interface Held {
  signature: string;
  plate: Plate;
}

/** The plates drawn ahead, the last few used. */
export class Plates {
  private held = new Map<string, Held>();

  has(key: string): boolean {
    return this.held.has(key);
  }

  put(key: string, signature: string, plate: Plate): void {
    this.drop(key);
    this.held.set(key, { signature, plate });
    while (this.held.size > MAX_PLATES) this.drop(this.held.keys().next().value as string);
  }

  /** The plate of `key`, if it was drawn over the same layout as `signature`. */
  take(key: string, signature: string): Plate | null {
    const held = this.held.get(key);
    if (!held) return null;
    this.held.delete(key);
    this.held.set(key, held);
    return held.signature === signature ? held.plate : null;
  }

  clear(): void {
    for (const key of [...this.held.keys()]) this.drop(key);
  }

  private drop(key: string): void {
    const held = this.held.get(key);
    if (!held) return;
    URL.revokeObjectURL(held.plate.url);
    // Else the engine keeps its pixels in its cache of loaded pictures.
    held.plate.image.removeAttribute("src");
    this.held.delete(key);
  }
}
