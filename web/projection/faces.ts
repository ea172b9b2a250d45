// The font faces a slide's text is drawn with, as CSS font shorthands for `document.fonts`. The bundled
// faces load on first use: a slide drawn before its face has loaded shows in a fallback font first, fitted
// with the fallback's measures. The projection page loads them ahead and answers for a slide only once
// its faces are in.
import { fontFamilyCss, fontWeightCss } from "../slides";
import type { SlidePayload } from "./payload";

/** The page's own family (the style sheet's root font), for a slide that names none. */
export const PAGE_FAMILY = "Inter, sans-serif";

function face(family: string | null | undefined, weight: string | null | undefined, fallbackWeight: number, italic = false): string {
  return `${italic ? "italic " : ""}${fontWeightCss(weight) ?? fallbackWeight} 16px ${fontFamilyCss(family) ?? PAGE_FAMILY}`;
}

/**
 * The faces the payload's text is drawn with, as the projection view draws it. The empty slide draws
 * no text: its faces are those its fonts name (the prepared window's blank carries the song fonts of
 * the settings), so the window can load them before the first real slide.
 */
export function slideFaces(p: SlidePayload): string[] {
  const faces: string[] = [];
  const add = (f: string) => {
    if (!faces.includes(f)) faces.push(f);
  };
  if (p.item_type === "clock") {
    add(face(p.lyrics_font, p.lyrics_weight, 700));
    return faces;
  }
  if (p.is_image && p.image_path) return faces;
  if (p.item_type === "empty") {
    if (p.title_font || p.title_weight) add(face(p.title_font, p.title_weight, 700));
    if (p.lyrics_font || p.lyrics_weight) add(face(p.lyrics_font, p.lyrics_weight, 700));
    return faces;
  }
  const bible = p.item_type === "bible";
  const subtitle = p.projection_mode === "subtitle" && !bible;
  if (p.title && !subtitle) add(face(p.title_font, p.title_weight, 700));
  if (p.content) add(face(p.lyrics_font, p.lyrics_weight, bible ? 500 : 700, bible));
  return faces;
}

/** The faces not loaded yet; none where the page has no font loading (tests). */
export function facesToLoad(faces: string[]): string[] {
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  if (!fonts?.check) return [];
  return faces.filter((f) => {
    try {
      return !fonts.check(f);
    } catch {
      return false;
    }
  });
}

/** Loads the faces; settles once each has loaded or failed (a failed face is drawn in its fallback). */
export function loadFaces(faces: string[]): Promise<void> {
  const fonts = document.fonts;
  return Promise.all(faces.map((f) => fonts.load(f).catch(() => []))).then(() => undefined);
}
