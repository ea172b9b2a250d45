// A slide's text shadows drawn ahead into pictures (its plate), so that showing the slide draws them under
// text without shadows. Where the engine paints in software the three blurs are most of a slide's paint; a
// plate moves them off the key's path to the seconds the wall stands still before it. This file holds the
// rule of when a plate may be shown and the plates kept; plate-paint.ts draws them.
import type { SlidePayload } from "./payload";
import { slideAreas } from "./SlideText";

/** The elements whose text carries the projection's shadows. */
export const SHADOWED = ".projection-shadow-drop";
/** Set on the slide while its plate is shown: the style sheet turns the text's own shadows off under it. */
export const PLATED = "data-plated";
/**
 * Decoded pixels the plates may hold (4 bytes a device pixel); the most wanted are kept. A plate of a stanza
 * is 2–4 MiB at 1920 × 1080, so this holds the next and previous slides and several more; the engine keeps
 * about as much again for pictures it has drawn.
 */
export const PLATE_BUDGET_BYTES = 24 * 1024 * 1024;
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
    let color = "";
    const lengths: number[] = [];
    for (const token of one.trim().match(/[^\s(]+(?:\([^)]*\))?/g) ?? []) {
      if (/^-?[\d.]+(?:px)?$/.test(token)) lengths.push(parseFloat(token));
      else color = token;
    }
    if (!color || lengths.length < 2) continue;
    shadows.push({ color, x: lengths[0], y: lengths[1], blur: lengths[2] ?? 0 });
  }
  return shadows;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Glyph extends Box {
  text: string;
  font: string;
}

/** One shadowed element's text as laid out: its glyphs and the box its shadows are clipped to. */
export interface ShadowedText {
  glyphs: Glyph[];
  shadows: Shadow[];
  clip: Box;
}

/** The screen a plate is drawn for: CSS pixels and the device pixel ratio. */
export interface Screen {
  width: number;
  height: number;
  ratio: number;
}

export const screenNow = (): Screen => ({ width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio || 1 });

// A short fixed-size name for a long text (a slide's look may be a whole stanza): 53 bits of cyrb53.
function digest(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

/**
 * The name of a slide's plate: its look (the payload but its token), the faces loaded and the screen. Null
 * for a slide whose text is drawn without the projection's shadows (a subtitle, a clock, a picture) or
 * that has no text. A name, not the payload: a stanza may be long, and names are kept for a while.
 */
export function plateKey(payload: SlidePayload, faces: number, screen: Screen = screenNow()): string | null {
  const type = payload.item_type;
  if ((type !== "song" && type !== "bible") || payload.is_image || slideAreas(payload).subtitle || !payload.content) return null;
  return digest(`${screen.width}x${screen.height}@${screen.ratio}/${faces}/${JSON.stringify({ ...payload, token: null })}`);
}

const relative = (r: DOMRect | Box, origin: DOMRect): Box => ({
  left: r.left - origin.left,
  top: r.top - origin.top,
  right: r.right - origin.left,
  bottom: r.bottom - origin.top,
});

const fontOf = (style: CSSStyleDeclaration) => `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;

export type Refusal = "cut" | "face" | "long" | "plain";

/**
 * Why the slide laid out under `root` could not be shown from a plate, or null: a text cut by an ellipsis
 * (its hidden letters would cast shadows) or drawn in a face not loaded yet (it is laid out again when
 * the face comes).
 */
export function refusalOf(root: HTMLElement): Refusal | null {
  for (const element of root.querySelectorAll<HTMLElement>(SHADOWED)) {
    if (element.scrollWidth > element.clientWidth + 1) return "cut";
    for (const e of [element, ...element.querySelectorAll<HTMLElement>("*")]) if (!document.fonts.check(fontOf(getComputedStyle(e)))) return "face";
  }
  return null;
}

/**
 * What decides where a slide's shadows fall, as laid out under `root`: its size, the pixel ratio and each
 * shadowed element's text, box and font. A plate drawn for one layout is shown only over the same.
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

// The nearest box (the element's own, or one above it inside `root`) that clips what it draws: a title cut
// by its ellipsis clips its own shadows.
function clipOf(element: HTMLElement, root: HTMLElement, origin: DOMRect): Box {
  for (let at: HTMLElement | null = element; at && at !== root; at = at.parentElement)
    if (getComputedStyle(at).overflow !== "visible") return relative(at.getBoundingClientRect(), origin);
  return { left: 0, top: 0, right: origin.width, bottom: origin.height };
}

// Where a letter's ink is: a letter just after a soft wrap (after "guia-", inside a long word) also has an
// empty box at the end of the line above, listed first.
function inkBox(range: Range): DOMRect | null {
  let best: DOMRect | null = null;
  for (const r of range.getClientRects()) if (!best || r.width > best.width) best = r;
  return best;
}

const shown = (text: string, transform: string) =>
  transform === "uppercase" ? text.toLocaleUpperCase() : transform === "lowercase" ? text.toLocaleLowerCase() : text;

/**
 * Each shadowed element's glyphs, placed where the page laid them out (so spacing and wrapping are the
 * page's) and as the page shows them (its text-transform), or why the slide takes no plate.
 */
export function readShadowedText(root: HTMLElement): ShadowedText[] | Refusal {
  const refusal = refusalOf(root);
  if (refusal) return refusal;
  const origin = root.getBoundingClientRect();
  const out: ShadowedText[] = [];
  const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
  const range = document.createRange();
  let count = 0;
  for (const element of root.querySelectorAll<HTMLElement>(SHADOWED)) {
    const style = getComputedStyle(element);
    const shadows = readShadows(style.textShadow);
    if (shadows.length === 0) continue;
    const glyphs: Glyph[] = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      const own = node.parentElement ? getComputedStyle(node.parentElement) : style;
      const font = fontOf(own);
      for (const { segment, index } of graphemes.segment(node.data)) {
        if (!segment.trim()) continue;
        if (++count > MAX_GLYPHS) return "long";
        range.setStart(node, index);
        range.setEnd(node, index + segment.length);
        const rect = inkBox(range);
        if (rect && rect.width > 0) glyphs.push({ text: shown(segment, own.textTransform), font, ...relative(rect, origin) });
      }
    }
    if (glyphs.length > 0) out.push({ glyphs, shadows, clip: clipOf(element, root, origin) });
  }
  return out.length > 0 ? out : "plain";
}

export interface PlatePiece {
  /** Where it lies on the slide, CSS pixels. */
  box: Box;
  /** Its pixels: a canvas they were handed to, or (drawn on the page itself) a picture of a blob. */
  image: HTMLCanvasElement | HTMLImageElement;
  /** The blob's address, for a picture. */
  url?: string;
}

/** Lets the engine free a piece's pixels: else its cache of loaded pictures, or the canvas, keeps them. */
export function releasePiece(piece: PlatePiece): void {
  if (piece.url) URL.revokeObjectURL(piece.url);
  if (piece.image instanceof HTMLCanvasElement) piece.image.width = piece.image.height = 0;
  else piece.image.removeAttribute("src");
}

/** One slide's shadows: a picture for each shadowed text, cut to where its shadows reach. */
export interface Plate {
  pieces: PlatePiece[];
  /** Decoded pixels, 4 bytes a device pixel. */
  bytes: number;
}

interface Held {
  signature: string;
  plate: Plate;
}

/**
 * The plates drawn ahead, within a budget of decoded pixels. The slides wanted come as a list, first most
 * wanted; room is made by dropping first plates of slides no longer wanted (the oldest first), then the
 * least wanted. The plate on the wall is never dropped while it is shown.
 */
export class Plates {
  private held = new Map<string, Held>();
  private order: string[] = [];
  private worn: string | null = null;
  private used = 0;

  constructor(readonly budget = PLATE_BUDGET_BYTES) {}

  /** The slides wanted, by key, first most wanted. */
  want(keys: string[]): void {
    this.order = keys;
  }

  has(key: string): boolean {
    return this.held.has(key);
  }

  get bytes(): number {
    return this.used;
  }

  private rank(key: string): number {
    if (key === this.worn) return -1;
    const at = this.order.indexOf(key);
    return at < 0 ? Infinity : at;
  }

  // The plates to drop, in order, so that `bytes` more fit for a slide of `rank`; null when they cannot.
  private room(bytes: number, rank: number): string[] | null {
    if (this.used + bytes <= this.budget) return [];
    const lesser = [...this.held.keys()].filter((k) => this.rank(k) > rank || (this.rank(k) === Infinity && rank === Infinity));
    // Not wanted first (oldest first, as the map is ordered), then the least wanted.
    lesser.sort((a, b) => {
      const [ra, rb] = [this.rank(a), this.rank(b)];
      return ra === rb ? 0 : ra > rb ? -1 : 1;
    });
    const drop: string[] = [];
    let used = this.used;
    for (const k of lesser) {
      if (used + bytes <= this.budget) break;
      drop.push(k);
      used -= this.held.get(k)!.plate.bytes;
    }
    return used + bytes <= this.budget ? drop : null;
  }

  /** Whether a plate of `bytes` for `key` would be kept now. */
  fits(key: string, bytes: number): boolean {
    return this.room(bytes, this.rank(key)) !== null;
  }

  /** Keeps the plate if it fits, dropping less wanted ones; else releases it. */
  put(key: string, signature: string, plate: Plate): boolean {
    this.drop(key);
    const drop = this.room(plate.bytes, this.rank(key));
    if (!drop) {
      release(plate);
      return false;
    }
    for (const k of drop) this.drop(k);
    this.held.set(key, { signature, plate });
    this.used += plate.bytes;
    return true;
  }

  /** The plate of `key` if it was drawn over the same layout as `signature`. */
  find(key: string, signature: string): Plate | null {
    const held = this.held.get(key);
    return held && held.signature === signature ? held.plate : null;
  }

  /** The plate on the wall (null: none), kept while it is shown. */
  wear(key: string | null): void {
    this.worn = key;
  }

  clear(): void {
    for (const key of [...this.held.keys()]) this.drop(key);
  }

  private drop(key: string): void {
    const held = this.held.get(key);
    if (!held) return;
    this.held.delete(key);
    this.used -= held.plate.bytes;
    release(held.plate);
  }
}

function release(plate: Plate): void {
  for (const piece of plate.pieces) releasePiece(piece);
}

/**
 * The one rule of when a plate is shown: the plate of this slide, laid out under `root` on this screen with
 * these faces, or null (the slide is then drawn whole). A plate is only ever drawn for a slide that takes
 * one; on the wall the slide must not be cut nor wait for a face, and its layout must be the one the plate
 * was drawn over (same text, boxes, fonts, screen size and pixel ratio).
 */
export function plateFor(plates: Plates, payload: SlidePayload, faces: number, root: HTMLElement): { key: string; plate: Plate } | null {
  const key = plateKey(payload, faces);
  if (!key || !plates.has(key) || refusalOf(root)) return null;
  const plate = plates.find(key, layoutSignature(root));
  return plate ? { key, plate } : null;
}
