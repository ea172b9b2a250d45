// Turns song lyrics and Bible passages into slides: escaped HTML with "<br />" line breaks
// and marker spans. Pure string work; the slides of an item are kept for the next time it is drawn.
import { finishSteps, runInSlices, type Steps } from "./steps";

export const BIBLE_COLLECTION = "Bíblia";

export const SECTION_MARKERS = ["CORO", "REFRÃO", "BIS", "INSTRUMENTAL", "INSTRUMENTOS", "INTRO", "PONTE"] as const;
export const VOICE_MARKERS = ["VARÕES", "SERVAS"] as const;
const REPEAT_PATTERN = new RegExp(`^(?:${[...SECTION_MARKERS, "CANTAR"].join("|")})\\s+\\d+X$`);
export const MARKER_PATTERNS: readonly RegExp[] = [REPEAT_PATTERN, /^FINAL$/];
export const PARENTHESIS_GROUP_PATTERN = /\([^()\r\n]+\)/g;

export const LINE_BREAK = "<br />";
// The style sheet defines these three classes; previews and the projection view draw with it.
export const MARKER_CLASS = "text-yellow-400 font-bold italic";

const markerSpan = (html: string) => `<span class="${MARKER_CLASS}">${html}</span>`;

// A markup tag starts with a letter, "/" or "!" right after "<"; "a < b > c" is text.
const MARKUP_TAG = /<[/!]?[A-Za-z][^>]*>/g;

export function foldDiacritics(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
}

const HTML_SPECIAL = /[&<>"']/;

export function escapeHtml(text: string): string {
  // Most lines have nothing to escape; a song may have thousands of them.
  if (!HTML_SPECIAL.test(text)) return text;
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#039;");
}

const NAMED_ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };
const ENTITY = /&(#\d+|#x[0-9a-f]+|[a-z]+);/gi;

/** The characters an HTML text run displays (escapes of either letter case decoded). */
export function decodeHtmlText(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(ENTITY, (whole, name: string) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return Number.isFinite(code) && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return NAMED_ENTITIES[name.toLowerCase()] ?? whole;
  });
}

// Lyrics typed or pasted on Windows arrive with CR LF; the stanza rule is about line feeds.
const normaliseNewlines = (text: string) => text.replace(/\r\n?/g, "\n");

export function highlightMarkers(line: string): string {
  const test = line.trim().toUpperCase().replace(/(?:\s*:)+$/, "");
  const isMarker =
    (SECTION_MARKERS as readonly string[]).includes(test) ||
    (VOICE_MARKERS as readonly string[]).includes(test) ||
    MARKER_PATTERNS.some((pattern) => pattern.test(test));
  if (isMarker) return markerSpan(line);
  return line.includes("(") ? line.replace(PARENTHESIS_GROUP_PATTERN, (group) => markerSpan(group)) : line;
}

export function formatSlideLine(line: string, isBible: boolean): string {
  let text = line.trim();
  if (text === "") return "";
  let forcedBreak = false;
  if (text.startsWith("\\")) {
    text = text.slice(1).replace(/^\s+/, "");
    forcedBreak = true;
    if (text === "") return "";
  }
  text = escapeHtml(text.includes("<") ? text.replace(MARKUP_TAG, "") : text);
  if (isBible) {
    if (text.startsWith("[") && text.endsWith("]")) return "";
    text = text.replace(/^\d+\.\s/, "");
  } else {
    text = highlightMarkers(text.toUpperCase());
  }
  return forcedBreak ? LINE_BREAK + text : text;
}

const isBibleCollection = (collection: string) => collection === BIBLE_COLLECTION;

/** Lines formatted between two yields of a build in pieces. */
const LINES_AT_ONCE = 256;

export function buildSlides(content: string, collection: string): string[] {
  return finishSteps(slidesSteps(content, collection));
}

function* slidesSteps(content: string, collection: string): Steps<string[]> {
  const isBible = isBibleCollection(collection);
  const slides: string[] = [];
  let formatted = 0;
  for (const piece of normaliseNewlines(content).split("\n\n")) {
    const lines = piece.split("\n");
    for (let i = 0; i < lines.length; i++) {
      lines[i] = formatSlideLine(lines[i], isBible);
      if (++formatted % LINES_AT_ONCE === 0) yield;
    }
    slides.push(lines.join(LINE_BREAK));
  }
  return slides;
}

const HTML_PIECE = /(<[^>]+>)/;
const PLAIN_END = /[^\s,.;>]$/;
const TEXT_UNIT = /&(?:#\d+|#x[0-9a-f]+|[a-z]+);|[\s\S]/gi;

/**
 * Removes a final comma, full stop or semicolon of the text the line displays. The test is on
 * the displayed text, so the ";" that ends an escape ("&AMP;" for "&") is never taken.
 */
export function dropFinalPunctuation(html: string): string {
  // A line ending in a character shown as itself (no tag, escape, space or punctuation) keeps it: most
  // lines, and the walk below costs a song of thousands of lines tens of ms.
  if (PLAIN_END.test(html)) return html;
  const pieces = html.split(HTML_PIECE);
  for (let p = pieces.length - 1; p >= 0; p--) {
    if (p % 2 === 1) continue; // a tag: what follows it stays
    const units = pieces[p].match(TEXT_UNIT) ?? [];
    let u = units.length - 1;
    while (u >= 0 && /^\s$/.test(decodeHtmlText(units[u]))) u--;
    if (u < 0) continue; // nothing displayed in this run; look further left
    if (units[u] === "," || units[u] === "." || units[u] === ";") {
      units.splice(u, 1);
      pieces[p] = units.join("");
    }
    break;
  }
  return pieces.join("");
}

export function buildSubtitleSlides(content: string, collection: string): string[] {
  return finishSteps(subtitleSlidesSteps(content, collection));
}

function* subtitleSlidesSteps(content: string, collection: string): Steps<string[]> {
  const isBible = isBibleCollection(collection);
  const lines: string[] = [];
  let formatted = 0;
  for (const raw of normaliseNewlines(content).split("\n")) {
    const line = raw.trim();
    if (line === "") continue;
    const html = formatSlideLine(line, isBible);
    if (html !== "") lines.push(html);
    if (++formatted % LINES_AT_ONCE === 0) yield;
  }
  const slides: string[] = [];
  for (let i = 0; i < lines.length; i += 2) {
    const group = lines.slice(i, i + 2);
    group[group.length - 1] = dropFinalPunctuation(group[group.length - 1]);
    slides.push(group.join(LINE_BREAK));
  }
  return slides;
}

export function buildSubtitleSlidesFromApi(blocks: readonly string[], collection: string): string[] {
  return finishSteps(apiSubtitleSlidesSteps(blocks, collection));
}

function* apiSubtitleSlidesSteps(blocks: readonly string[], collection: string): Steps<string[]> {
  const isBible = isBibleCollection(collection);
  const slides: string[] = [];
  let formatted = 0;
  for (const block of blocks) {
    const lines: string[] = [];
    for (const line of normaliseNewlines(block).split("\n")) {
      const html = formatSlideLine(line, isBible);
      if (html !== "") lines.push(html);
      if (++formatted % LINES_AT_ONCE === 0) yield;
    }
    const slide = lines.join(LINE_BREAK);
    if (slide !== "") slides.push(slide);
  }
  return slides;
}

/** Song-shaped records: songs and Bible items. */
export interface SlideItem {
  title: string;
  content: string;
  collection: string;
  number?: number | null;
  apiId?: string | null;
  isOverride?: boolean;
  subtitle?: string[] | null;
}

export function isBibleItem(item: SlideItem | null | undefined): boolean {
  return !!item && item.collection === BIBLE_COLLECTION;
}

// The slides of the last few items, by everything that shapes them: a long song is split once, however often
// the console draws it or fetches the same record again.
const SLIDE_CACHE_ITEMS = 8;
const slideCache = new Map<string, string[]>();

function remember(key: string, slides: string[]): string[] {
  slideCache.delete(key); // most recent last
  slideCache.set(key, slides);
  if (slideCache.size > SLIDE_CACHE_ITEMS) slideCache.delete(slideCache.keys().next().value as string);
  return slides;
}

/** What shapes an item's slides in a mode, as the cache's key, and their build. */
function slideBuild(item: SlideItem, projectionMode: string): { key: string; steps: () => Steps<string[]> } {
  const { collection } = item;
  if (projectionMode === "subtitle") {
    if (item.subtitle && item.subtitle.length > 0 && !item.isOverride && item.apiId) {
      const blocks = item.subtitle;
      return { key: `api\u0000${collection}\u0000${JSON.stringify(blocks)}`, steps: () => apiSubtitleSlidesSteps(blocks, collection) };
    }
    return { key: `subtitle\u0000${collection}\u0000${item.content}`, steps: () => subtitleSlidesSteps(item.content, collection) };
  }
  return { key: `default\u0000${collection}\u0000${item.content}`, steps: () => slidesSteps(item.content, collection) };
}

/** The build `prepareItemSlides` has going, if any. */
let ahead: { key: string; steps: Steps<string[]>; stop: () => void } | null = null;

/** The slides of an item in the given projection mode; the same list (the same array) for the same text. */
export function getItemSlides(item: SlideItem | null | undefined, projectionMode: string): string[] {
  if (!item) return [];
  const { key, steps } = slideBuild(item, projectionMode);
  const hit = slideCache.get(key);
  if (hit) return remember(key, hit);
  // Being built in pieces: the rest of that build now.
  if (ahead?.key === key) {
    const going = ahead;
    ahead = null;
    going.stop();
    return remember(key, finishSteps(going.steps));
  }
  return remember(key, finishSteps(steps()));
}

/**
 * An item's slides built whole, the cache neither read nor changed: for items the console only looks ahead
 * at (a row in view), which must not push the live item's slides out of it.
 */
export function buildItemSlides(item: SlideItem, projectionMode: string): string[] {
  const { key, steps } = slideBuild(item, projectionMode);
  return slideCache.get(key) ?? finishSteps(steps());
}

/**
 * Builds an item's slides in pieces between the keys, for `getItemSlides` to find: a click on a song is
 * acted on only once the double click's window is over, and a song of thousands of lines took 20–50 ms
 * to build in one piece. One build at a time; a new one stops the last.
 */
export function prepareItemSlides(item: SlideItem, projectionMode: string): void {
  const { key, steps } = slideBuild(item, projectionMode);
  if (slideCache.has(key) || ahead?.key === key) return;
  ahead?.stop();
  const going = steps();
  // The runner gets a wrapper, so that stopping the runner leaves the build whole for `getItemSlides`.
  const wrapper = (function* (): Steps<string[]> {
    for (;;) {
      const next = going.next();
      if (next.done) return next.value;
      yield;
    }
  })();
  const stop = runInSlices(wrapper, (slides) => {
    if (ahead?.key !== key) return;
    ahead = null;
    if (slides) remember(key, slides);
  });
  ahead = { key, steps: going, stop };
}

export function getSlideTitle(item: SlideItem | null | undefined, index: number): string {
  if (!item) return "";
  if (isBibleItem(item)) {
    const block = normaliseNewlines(item.content).split("\n\n")[index] ?? "";
    const firstLine = block.split("\n")[0];
    const close = firstLine.indexOf("]");
    if (block.startsWith("[") && close > 0) return firstLine.slice(1, close);
    return item.title;
  }
  if (index !== 0) return "";
  const parts = [item.number, item.title].filter((part) => part !== undefined && part !== null && part !== "" && part !== 0);
  return parts.join(" - ");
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

const SEARCH_MARK_OPEN = '<mark class="search-highlight">';
const SEARCH_MARK_CLOSE = "</mark>";

export function highlightSearchMatches(text: string, query: string): string {
  const trimmed = query.trim();
  const needle = foldDiacritics(trimmed).toLowerCase();
  if (trimmed === "" || needle === "") return escapeHtml(text);

  // Fold the text one character at a time, remembering which character each folded one came from.
  const chars = Array.from(text);
  let haystack = "";
  const owner: number[] = [];
  chars.forEach((ch, i) => {
    const folded = foldDiacritics(ch).toLowerCase();
    haystack += folded;
    for (let k = 0; k < folded.length; k++) owner.push(i);
  });

  let out = "";
  let nextChar = 0;
  let from = 0;
  for (;;) {
    const at = haystack.indexOf(needle, from);
    if (at < 0) break;
    const start = owner[at];
    if (start < nextChar) {
      from = at + 1;
      continue;
    }
    let end = owner[at + needle.length - 1] + 1;
    // Combining marks fold to nothing; they belong to the letter before them.
    while (end < chars.length && foldDiacritics(chars[end]) === "") end++;
    out += escapeHtml(chars.slice(nextChar, start).join(""));
    out += SEARCH_MARK_OPEN + escapeHtml(chars.slice(start, end).join("")) + SEARCH_MARK_CLOSE;
    nextChar = end;
    from = at + needle.length;
    while (from < owner.length && owner[from] < end) from++;
  }
  return out + escapeHtml(chars.slice(nextChar).join(""));
}

export function highlightSearchInHtml(html: string, query: string): string {
  if (query.trim() === "") return html;
  return html
    .split(HTML_PIECE)
    .map((piece, i) => (i % 2 === 1 ? piece : piece === "" ? "" : highlightSearchMatches(decodeHtmlText(piece), query)))
    .join("");
}
