// Cutting an item's text into slides, and each slide's title and background.
import type { BibleItem, Song } from "../stores/types";
import { BIBLE_COLLECTION, LINE_BREAK, formatSlideLine, normalizeLineEnds } from "./text";
import { shownCharsOfHtml } from "./html-text";

export type SlideItem = Song | BibleItem;

const STANZA_BREAK = "\n\n";

export function isBibleItem(item: SlideItem | null | undefined): boolean {
  return !!item && item.collection === BIBLE_COLLECTION;
}

export function buildSlides(content: string, collection: string): string[] {
  const isBible = collection === BIBLE_COLLECTION;
  return normalizeLineEnds(content)
    .split(STANZA_BREAK)
    .map((stanza) =>
      stanza
        .split("\n")
        .map((line) => formatSlideLine(line, isBible))
        .join(LINE_BREAK),
    );
}

// The last line of a subtitle slide loses a closing comma, full stop or semicolon. The test is
// on the displayed text, so the ";" of an escape such as "&AMP;" is never taken for one.
function dropClosingPunctuation(html: string): string {
  const shown = shownCharsOfHtml(html);
  let i = shown.length - 1;
  while (i >= 0 && /\s/.test(shown[i].char)) i--;
  if (i < 0 || !",.;".includes(shown[i].char)) return html;
  return html.slice(0, shown[i].start) + html.slice(shown[i].end);
}

export function buildSubtitleSlides(content: string, collection: string): string[] {
  const isBible = collection === BIBLE_COLLECTION;
  const lines = normalizeLineEnds(content)
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => formatSlideLine(line, isBible))
    .filter((line) => line !== "");
  const slides: string[] = [];
  for (let i = 0; i < lines.length; i += 2) {
    const group = lines.slice(i, i + 2);
    group[group.length - 1] = dropClosingPunctuation(group[group.length - 1]);
    slides.push(group.join(LINE_BREAK));
  }
  return slides;
}

export function buildSubtitleSlidesFromApi(blocks: readonly string[], collection: string): string[] {
  const isBible = collection === BIBLE_COLLECTION;
  return blocks
    .map((block) =>
      normalizeLineEnds(block)
        .split("\n")
        .map((line) => formatSlideLine(line, isBible))
        .filter((line) => line !== "")
        .join(LINE_BREAK),
    )
    .filter((slide) => slide !== "");
}

/** The slides of an item under the projection mode setting. */
export function slidesForItem(item: SlideItem | null | undefined, projectionMode: string): string[] {
  if (!item) return [];
  if (projectionMode === "subtitle") {
    const song = item as Partial<Song>;
    if (song.subtitle && song.subtitle.length > 0 && !song.isOverride && song.apiId)
      return buildSubtitleSlidesFromApi(song.subtitle, item.collection);
    return buildSubtitleSlides(item.content, item.collection);
  }
  return buildSlides(item.content, item.collection);
}

export function getSlideTitle(item: SlideItem | null | undefined, index: number): string {
  if (!item) return "";
  if (isBibleItem(item)) {
    const block = normalizeLineEnds(item.content).split(STANZA_BREAK)[index] ?? "";
    const firstLine = block.split("\n")[0];
    const close = firstLine.indexOf("]");
    if (firstLine.startsWith("[") && close > 0) return firstLine.slice(1, close);
    return item.title;
  }
  if (index !== 0) return "";
  const song = item as Partial<Song>;
  return [song.number, item.title].filter((part) => part !== undefined && part !== null && part !== "" && part !== 0).join(" - ");
}

export function getSlideBackground(
  item: SlideItem | null | undefined,
  index: number,
  songBackground: string,
  songBodyBackground: string,
  bibleBackground: string,
): string {
  if (isBibleItem(item)) return bibleBackground;
  return index === 0 ? songBackground : songBodyBackground;
}
