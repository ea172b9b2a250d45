// Marking the search text in the console's lists and slide previews.
import { escapeHtml, foldDiacritics } from "./text";
import { decodeHtmlText, splitHtml } from "./html-text";

const MARK_OPEN = '<mark class="search-highlight">';
const MARK_CLOSE = "</mark>";

const fold = (text: string) => foldDiacritics(text).toLowerCase();

/** The folded text, with the index in `text` of the character each folded unit came from. */
function foldWithSources(text: string): { folded: string; sources: number[] } {
  let folded = "";
  const sources: number[] = [];
  for (let i = 0; i < text.length; ) {
    const cp = text.codePointAt(i)!;
    const len = cp > 0xffff ? 2 : 1;
    const piece = fold(text.slice(i, i + len));
    folded += piece;
    for (let k = 0; k < piece.length; k++) sources.push(i);
    i += len;
  }
  return { folded, sources };
}

/** The end in `text` of the character at `index`, with the combining marks that follow it. */
function charEnd(text: string, index: number): number {
  let end = index + (text.codePointAt(index)! > 0xffff ? 2 : 1);
  while (end < text.length && fold(text[end]) === "") end++;
  return end;
}

/** Plain text in, escaped HTML out, with every match of the query in a search mark. */
export function highlightSearchMatches(text: string, query: string): string {
  const needle = fold(query.trim());
  if (!needle) return escapeHtml(text);
  const { folded, sources } = foldWithSources(text);
  let out = "";
  let shownUpTo = 0;
  let from = 0;
  for (;;) {
    const at = folded.indexOf(needle, from);
    if (at < 0) break;
    const start = sources[at];
    const end = charEnd(text, sources[at + needle.length - 1]);
    if (start >= shownUpTo) {
      out += escapeHtml(text.slice(shownUpTo, start)) + MARK_OPEN + escapeHtml(text.slice(start, end)) + MARK_CLOSE;
      shownUpTo = end;
    }
    from = at + needle.length;
  }
  return out + escapeHtml(text.slice(shownUpTo));
}

/** Slide HTML in and out: tags stay as they are, the text between them gets the marks. */
export function highlightSearchInHtml(html: string, query: string): string {
  if (!query.trim()) return html;
  return splitHtml(html)
    .map((part) => {
      if (part.isTag) return part.text;
      const marked = highlightSearchMatches(decodeHtmlText(part.text), query);
      return marked.includes(MARK_OPEN) ? marked : part.text;
    })
    .join("");
}
