// Per-line rules of slide text: escaping, forced breaks, upper case for songs, markers.

export const SECTION_MARKERS = ["CORO", "REFRÃO", "BIS", "INSTRUMENTAL", "INSTRUMENTOS", "INTRO", "PONTE"] as const;
export const VOICE_MARKERS = ["VARÕES", "SERVAS"] as const;
// "BIS 2X", "CORO 3X", "CANTAR 2X"; and the closing "FINAL".
export const MARKER_PATTERNS: readonly RegExp[] = [
  new RegExp(`^(?:${[...SECTION_MARKERS, "CANTAR"].join("|")})\\s+\\d+X$`),
  /^FINAL$/,
];
export const PARENTHESIS_GROUP_PATTERN = /\([^()\r\n]+\)/g;

export const MARKER_CLASS = "text-yellow-400 font-bold italic";
export const LINE_BREAK = "<br />";
export const BIBLE_COLLECTION = "Bíblia";

const WHOLE_LINE_MARKERS: ReadonlySet<string> = new Set([...SECTION_MARKERS, ...VOICE_MARKERS]);
const TAG = /<[^>]+>/g;

export function foldDiacritics(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
}

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#039;");
}

export function markerSpan(html: string): string {
  return `<span class="${MARKER_CLASS}">${html}</span>`;
}

function isMarkerLine(line: string): boolean {
  const test = line
    .trim()
    .toUpperCase()
    .replace(/(?:\s*:)+$/, "");
  return WHOLE_LINE_MARKERS.has(test) || MARKER_PATTERNS.some((pattern) => pattern.test(test));
}

export function highlightMarkers(line: string): string {
  if (isMarkerLine(line)) return markerSpan(line);
  return line.replace(PARENTHESIS_GROUP_PATTERN, (group) => markerSpan(group));
}

export function formatSlideLine(line: string, isBible: boolean): string {
  let text = line.trim();
  if (!text) return "";
  let forcedBreak = false;
  if (text.startsWith("\\")) {
    forcedBreak = true;
    text = text.slice(1).trimStart();
    if (!text) return "";
  }
  text = escapeHtml(text.replace(TAG, ""));
  if (isBible) {
    if (text.startsWith("[") && text.endsWith("]")) return "";
    text = text.replace(/^\d+\.\s/, "");
  } else {
    text = highlightMarkers(text.toUpperCase());
  }
  return forcedBreak ? LINE_BREAK + text : text;
}

// Lyrics pasted on Windows or kept by the catalogue may carry CR LF (or a lone CR): read
// them as line feeds, or a whole song would become one slide.
export function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}
