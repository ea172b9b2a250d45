// The song search's text folding, for filters the page runs itself: lower case (full Unicode
// mapping), blanks trimmed and collapsed, the Portuguese accents and cedilla dropped, and the
// punctuation that titles carry removed. Keep it in step with pt_normalize_text in
// src/db/search_text.cpp, so a query finds on the page what it finds in the library.
const FOLD: Record<string, string> = {
  à: "a", á: "a", â: "a", ã: "a", ä: "a",
  ç: "c",
  è: "e", é: "e", ê: "e", ë: "e",
  ì: "i", í: "i", î: "i", ï: "i",
  ñ: "n",
  ò: "o", ó: "o", ô: "o", õ: "o", ö: "o",
  ù: "u", ú: "u", û: "u", ü: "u",
};
const REMOVED = new Set([..."!\"'(),-.:;?"]);
const BLANK = /^\p{White_Space}$/u;

export function foldSearchText(text: string): string {
  let out = "";
  let pendingBlank = false;
  // for..of walks code points; a lone surrogate stands for the ill-formed text the library replaces.
  for (const ch of text.toLowerCase()) {
    if (BLANK.test(ch)) {
      pendingBlank = out !== "";
      continue;
    }
    if (REMOVED.has(ch)) continue;
    if (pendingBlank) out += " ";
    pendingBlank = false;
    const code = ch.codePointAt(0)!;
    out += code >= 0xd800 && code <= 0xdfff ? "\uFFFD" : (FOLD[ch] ?? ch);
  }
  return out;
}
