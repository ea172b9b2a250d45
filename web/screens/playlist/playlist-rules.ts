// Rules of the service playlist that do not depend on drawing.
import type { BibleItem, Song } from "../../stores";

export const IMPORT_ERROR = "Erro ao importar lista. Verifique o ID.";

export type PlaylistEntry = Song | BibleItem;

/** "{number} - {title}" for a non-zero number, else the bare title (unlike the search list). */
export function entryTitle(entry: PlaylistEntry): string {
  const number = "number" in entry ? entry.number : null;
  return number ? `${number} - ${entry.title}` : entry.title;
}

export interface VerseReference {
  bookName: string;
  chapter: number;
  verse: number;
}

// Any text, blanks, digits, a colon, digits, end: "1 João 4:8".
const VERSE_REFERENCE = /^(.*)\s+(\d+):(\d+)$/;

export function parseVerseReference(title: string): VerseReference | null {
  const match = VERSE_REFERENCE.exec(title);
  if (!match) return null;
  return { bookName: match[1], chapter: Number.parseInt(match[2], 10), verse: Number.parseInt(match[3], 10) };
}
