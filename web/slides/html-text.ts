// Reading slide HTML as the characters it displays: tags apart, escapes decoded.

const NAMED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };
const ENTITY = /^&(#[0-9]+|#x[0-9a-f]+|[a-z]+);/i;
export const HTML_TAG = /<[^>]+>/g;

/** One displayed character and where its source stands in the HTML text run. */
export interface ShownChar {
  char: string;
  start: number;
  end: number;
}

function entityChar(body: string): string | undefined {
  if (body[0] === "#") {
    const code = body[1] === "x" || body[1] === "X" ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
    return Number.isFinite(code) && code >= 0 && code <= 0x10ffff ? String.fromCodePoint(code) : undefined;
  }
  return NAMED[body.toLowerCase()];
}

/** The displayed characters of a text run (no tags in it); unknown escapes show as written. */
export function shownChars(run: string, offset = 0): ShownChar[] {
  const out: ShownChar[] = [];
  let i = 0;
  while (i < run.length) {
    if (run[i] === "&") {
      const m = ENTITY.exec(run.slice(i, i + 12));
      const char = m ? entityChar(m[1]) : undefined;
      if (m && char !== undefined) {
        out.push({ char, start: offset + i, end: offset + i + m[0].length });
        i += m[0].length;
        continue;
      }
    }
    const cp = run.codePointAt(i)!;
    const len = cp > 0xffff ? 2 : 1;
    out.push({ char: run.slice(i, i + len), start: offset + i, end: offset + i + len });
    i += len;
  }
  return out;
}

export function decodeHtmlText(run: string): string {
  return shownChars(run)
    .map((c) => c.char)
    .join("");
}

/** Splits HTML into its tags and the text runs between them, in order. */
export function splitHtml(html: string): { text: string; isTag: boolean; start: number }[] {
  const parts: { text: string; isTag: boolean; start: number }[] = [];
  let last = 0;
  for (const m of html.matchAll(HTML_TAG)) {
    if (m.index > last) parts.push({ text: html.slice(last, m.index), isTag: false, start: last });
    parts.push({ text: m[0], isTag: true, start: m.index });
    last = m.index + m[0].length;
  }
  if (last < html.length) parts.push({ text: html.slice(last), isTag: false, start: last });
  return parts;
}

/** Every displayed character of the HTML, with its place in the whole HTML text. */
export function shownCharsOfHtml(html: string): ShownChar[] {
  return splitHtml(html).flatMap((part) => (part.isTag ? [] : shownChars(part.text, part.start)));
}
