// The console's Bible: the version on screen, its books, the browsing position and the three
// search filters; plus the pseudo-song records through which a passage reaches the live panel.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { BIBLE_COLLECTION } from "../../slides";
import { useBibleSelectionStore, type BibleItem } from "../../stores";
import { foldSearchText } from "./fold";
import { loadBibleModule, type BibleBook } from "./modules";

export const BIBLE_VERSIONS = ["ARC", "ACF", "ARA"] as const;

export interface BibleVerse {
  number: number;
  text: string;
}

export function chapterTitle(bookName: string, chapter: number): string {
  return `${bookName} ${chapter}`;
}

function verseBlock(bookName: string, chapter: number, verse: number, text: string): string {
  return `[${bookName} ${chapter}:${verse}]\n${verse}. ${text}`;
}

/** The whole chapter, one block per verse; empty content when the book or chapter is missing. */
export function buildChapterItem(bookName: string, chapter: number, verses: readonly string[] | undefined): BibleItem {
  return {
    title: chapterTitle(bookName, chapter),
    content: (verses ?? []).map((text, i) => verseBlock(bookName, chapter, i + 1, text)).join("\n\n"),
    collection: BIBLE_COLLECTION,
  };
}

export function buildVerseItem(bookName: string, chapter: number, verse: number, text: string): BibleItem {
  return {
    title: `${bookName} ${chapter}:${verse}`,
    content: verseBlock(bookName, chapter, verse, text),
    collection: BIBLE_COLLECTION,
  };
}

/**
 * Puts a chapter of `books` live with one verse active, as the console does for an entry of the
 * Bible playlist; false (and nothing changed) when the book or the chapter is not there.
 */
export function selectBibleVerse(books: readonly BibleBook[], bookName: string, chapter: number, verse: number): boolean {
  const verses = books.find((b) => b.name === bookName)?.chapters[chapter - 1];
  if (!verses) return false;
  const selection = useBibleSelectionStore.getState();
  selection.setSelectedBibleSong(buildChapterItem(bookName, chapter, verses), verse - 1);
  return true;
}

/** Name or abbreviation contains the query, both folded as the song search folds them. */
export function filterBooks(books: readonly BibleBook[], query: string): BibleBook[] {
  const q = foldSearchText(query);
  if (q === "") return [...books];
  return books.filter((b) => foldSearchText(b.name).includes(q) || foldSearchText(b.abbrev).includes(q));
}

function numberFilter(query: string): (n: number) => boolean {
  const q = query.trim();
  return q === "" ? () => true : (n) => String(n).includes(q);
}

export function filterChapters(chapterCount: number, query: string): number[] {
  const keep = numberFilter(query);
  return Array.from({ length: chapterCount }, (_, i) => i + 1).filter(keep);
}

export function filterVerses(book: BibleBook | null, chapter: number | null, query: string): BibleVerse[] {
  if (!book || chapter === null) return [];
  const keep = numberFilter(query);
  return (book.chapters[chapter - 1] ?? []).map((text, i) => ({ number: i + 1, text })).filter((v) => keep(v.number));
}

export interface BibleData {
  bibleVersion: string;
  setBibleVersion: (version: string) => void;
  bibleData: BibleBook[];
  isLoadingBible: boolean;
  selectedBook: BibleBook | null;
  setSelectedBook: (book: BibleBook | null) => void;
  selectedChapter: number | null;
  setSelectedChapter: (chapter: number | null) => void;
  searchBibleQuery: string;
  setSearchBibleQuery: (text: string) => void;
  searchChapterQuery: string;
  setSearchChapterQuery: (text: string) => void;
  searchVerseQuery: string;
  setSearchVerseQuery: (text: string) => void;
  bibleBooks: BibleBook[];
  bibleVerses: BibleVerse[];
  /**
   * The books of the current version, loading them first if needed. Nothing is loaded before
   * this is called (each module is megabytes of text): the Bible tab and Bible items call it.
   */
  requireBible: () => Promise<BibleBook[]>;
}

/**
 * The book of another version: the versions share names and order, while ARC spells its
 * abbreviations differently from the other two.
 */
export function sameBook(books: readonly BibleBook[], book: BibleBook): BibleBook | undefined {
  return books.find((b) => b.name === book.name);
}

/**
 * The live chapter item, rebuilt from a newly loaded version that kept the same book and
 * chapter, so the live panel never shows one version's text under another version's chip.
 */
function refreshLiveChapter(book: BibleBook, chapter: number) {
  const selection = useBibleSelectionStore.getState();
  const live = selection.selectedBibleSong;
  if (!live || live.collection !== BIBLE_COLLECTION || live.title !== chapterTitle(book.name, chapter)) return;
  const verses = book.chapters[chapter - 1];
  if (!verses) return;
  const active = Math.min(selection.activeBibleSlideIndex, verses.length - 1);
  useBibleSelectionStore.setState({ selectedBibleSong: buildChapterItem(book.name, chapter, verses), activeBibleSlideIndex: active });
}

export function useBibleData(): BibleData {
  const [bibleVersion, setBibleVersion] = useState<string>("ARC");
  const [bibleData, setBibleData] = useState<BibleBook[]>([]);
  const [isLoadingBible, setIsLoadingBible] = useState(true);
  const [selectedBook, setSelectedBook] = useState<BibleBook | null>(null);
  const [selectedChapter, setSelectedChapter] = useState<number | null>(null);
  const [searchBibleQuery, setSearchBibleQuery] = useState("");
  const [searchChapterQuery, setSearchChapterQuery] = useState("");
  const [searchVerseQuery, setSearchVerseQuery] = useState("");
  const [isBibleWanted, setIsBibleWanted] = useState(false);
  const version = useRef(bibleVersion);
  version.current = bibleVersion;
  // The load of the version on screen, shared by the effect below and by requireBible.
  const loading = useRef<{ version: string; books: Promise<BibleBook[]> } | null>(null);
  const loadVersion = useCallback((wanted: string) => {
    if (loading.current?.version === wanted) return loading.current.books;
    const books = loadBibleModule(wanted);
    const entry = { version: wanted, books };
    loading.current = entry;
    // A failed load is tried again the next time the books are asked for.
    books.catch(() => {
      if (loading.current === entry) loading.current = null;
    });
    return books;
  }, []);

  // The load reads the position at the moment its data arrives.
  const position = useRef({ selectedBook, selectedChapter });
  position.current = { selectedBook, selectedChapter };

  useEffect(() => {
    if (!isBibleWanted) return;
    // Loads are not ordered; only the version chosen last may apply its data.
    let current = true;
    setIsLoadingBible(true);
    loadVersion(bibleVersion)
      .then(
        (books) => {
          if (!current) return;
          const { selectedBook: book, selectedChapter: chapter } = position.current;
          const same = book ? sameBook(books, book) : undefined;
          setBibleData(books);
          if (same) {
            setSelectedBook(same);
            if (chapter !== null && !same.chapters[chapter - 1]) setSelectedChapter(null);
            else if (chapter !== null) refreshLiveChapter(same, chapter);
          } else {
            setSelectedBook(null);
            setSelectedChapter(null);
          }
        },
        (error: unknown) => {
          if (!current) return;
          console.error(`Erro ao carregar Bíblia (${bibleVersion}):`, error);
          setBibleData([]);
          setSelectedBook(null);
          setSelectedChapter(null);
        },
      )
      .finally(() => {
        if (current) setIsLoadingBible(false);
      });
    return () => {
      current = false;
    };
  }, [bibleVersion, isBibleWanted, loadVersion]);

  const requireBible = useCallback(() => {
    setIsBibleWanted(true);
    return loadVersion(version.current);
  }, [loadVersion]);

  const bibleBooks = useMemo(() => filterBooks(bibleData, searchBibleQuery), [bibleData, searchBibleQuery]);
  const bibleVerses = useMemo(() => filterVerses(selectedBook, selectedChapter, searchVerseQuery), [selectedBook, selectedChapter, searchVerseQuery]);

  return {
    bibleVersion,
    setBibleVersion,
    bibleData,
    isLoadingBible,
    selectedBook,
    setSelectedBook,
    selectedChapter,
    setSelectedChapter,
    searchBibleQuery,
    setSearchBibleQuery,
    searchChapterQuery,
    setSearchChapterQuery,
    searchVerseQuery,
    setSearchVerseQuery,
    bibleBooks,
    bibleVerses,
    requireBible,
  };
}
