// The Bible tab: book list, then chapter grid, then verse grid, with the version chips on top.
import { useEffect, useState } from "react";
import { ArrowLeft, LoaderCircle } from "lucide-react";
import { SearchBox } from "../../components/SearchBox";
import { useBibleSelectionStore } from "../../stores";
import { BIBLE_VERSIONS, buildChapterItem, buildVerseItem, chapterTitle, type BibleData, type BibleVerse } from "./bible-data";
import { BibleBookButton, BibleChapterGrid, BibleVerseButton } from "./BibleParts";
import { prepareSlide } from "../../live/prepare";

export interface BibleBrowserProps {
  bible: BibleData;
}

export function BibleBrowser({ bible }: BibleBrowserProps) {
  const {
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
  } = bible;
  // The module is loaded when the tab first opens, never at the console's start.
  useEffect(() => {
    requireBible().catch(() => {});
  }, [requireBible]);
  const selectedBibleSong = useBibleSelectionStore((s) => s.selectedBibleSong);
  const activeBibleSlideIndex = useBibleSelectionStore((s) => s.activeBibleSlideIndex);
  const { setSelectedBibleSong, setActiveBibleSlideIndex, addToBiblePlaylist } = useBibleSelectionStore.getState();
  // The book last chosen here, marked when the list shows again (in any version: by its name);
  // forgotten when the tab is left.
  const [markedBook, setMarkedBook] = useState<string | null>(null);

  const location = selectedBook
    ? selectedChapter !== null
      ? chapterTitle(selectedBook.name, selectedChapter)
      : selectedBook.name
    : "Selecione o Livro";
  const browsedTitle = selectedBook && selectedChapter !== null ? chapterTitle(selectedBook.name, selectedChapter) : null;
  const showsBrowsedChapter = browsedTitle !== null && selectedBibleSong?.title === browsedTitle;

  const goBack = () => {
    setSelectedBook(null);
    setSelectedChapter(null);
    setSearchChapterQuery("");
    setSearchVerseQuery("");
  };

  const browsedChapterItem = () => {
    if (!selectedBook || selectedChapter === null) return null;
    const book = bibleData.find((b) => b.abbrev === selectedBook.abbrev);
    return buildChapterItem(selectedBook.name, selectedChapter, book?.chapters[selectedChapter - 1]);
  };

  const selectVerse = (verse: BibleVerse) => {
    if (!selectedBook || selectedChapter === null) return;
    setSearchVerseQuery("");
    // One change of the selection: while live, the verse goes to the wall as it is set.
    if (showsBrowsedChapter) setActiveBibleSlideIndex(verse.number - 1);
    else setSelectedBibleSong(browsedChapterItem(), verse.number - 1);
  };

  // While live, the verse a click may put on the wall is drawn ahead as its window runs.
  const pressVerse = (verse: BibleVerse) => {
    if (showsBrowsedChapter && activeBibleSlideIndex === verse.number - 1) return;
    const item = showsBrowsedChapter ? selectedBibleSong : browsedChapterItem();
    if (item) prepareSlide(item, verse.number - 1);
  };

  const addVerse = (verse: BibleVerse) => {
    if (!selectedBook || selectedChapter === null) return;
    addToBiblePlaylist(buildVerseItem(selectedBook.name, selectedChapter, verse.number, verse.text));
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-between gap-2 border-b border-sidebar-accent px-3 py-2">
        <div className="flex min-w-0 items-center gap-2">
          {selectedBook && (
            <button type="button" aria-label="Voltar para livros" onClick={goBack} className="rounded-md p-1.5 hover:bg-sidebar-accent">
              <ArrowLeft className="h-4 w-4" aria-hidden />
            </button>
          )}
          <span data-testid="bible-location" className="truncate text-sm font-semibold">
            {location}
          </span>
        </div>
        <div className="flex shrink-0 gap-1">
          {BIBLE_VERSIONS.map((version) => {
            const active = version === bibleVersion;
            return (
              <button
                key={version}
                type="button"
                aria-pressed={active}
                onClick={() => setBibleVersion(version)}
                className={`rounded-full px-2.5 py-1 text-[11px] font-bold ${active ? "bg-primary text-primary-foreground" : "bg-sidebar-accent text-sidebar-foreground/50 hover:text-sidebar-foreground"}`}
              >
                {version}
              </button>
            );
          })}
        </div>
      </div>

      {isLoadingBible ? (
        <div role="status" className="flex flex-1 flex-col items-center justify-center gap-2 text-sm text-sidebar-foreground/50">
          <LoaderCircle className="h-6 w-6 animate-spin" aria-hidden />
          <span>Carregando Bíblia ({bibleVersion})...</span>
        </div>
      ) : !selectedBook ? (
        <div className="flex min-h-0 flex-1 flex-col gap-2 p-3">
          <SearchBox value={searchBibleQuery} onChange={setSearchBibleQuery} placeholder="Buscar livro..." label="Buscar livro" />
          <div data-testid="bible-books" className="min-h-0 flex-1 space-y-0.5 overflow-y-auto">
            {bibleBooks.length === 0 ? (
              <p className="py-6 text-center text-sm text-sidebar-foreground/50">Nenhum livro encontrado.</p>
            ) : (
              bibleBooks.map((book) => (
                <BibleBookButton
                  key={book.abbrev}
                  book={book}
                  isActive={book.name === markedBook}
                  onSelect={() => {
                    setSelectedBook(book);
                    setSearchBibleQuery("");
                    setMarkedBook(book.name);
                  }}
                />
              ))
            )}
          </div>
        </div>
      ) : selectedChapter === null ? (
        <BibleChapterGrid
          selectedBook={selectedBook}
          selectedChapter={selectedChapter}
          searchChapterQuery={searchChapterQuery}
          setSearchChapterQuery={setSearchChapterQuery}
          setSelectedChapter={setSelectedChapter}
          setSearchVerseQuery={setSearchVerseQuery}
          setSelectedSong={setSelectedBibleSong}
          setActiveSlideIndex={setActiveBibleSlideIndex}
        />
      ) : (
        <div className="flex min-h-0 flex-1 flex-col gap-2 p-3">
          <SearchBox value={searchVerseQuery} onChange={setSearchVerseQuery} placeholder="Buscar versículo..." label="Buscar versículo" />
          {bibleVerses.length === 0 ? (
            <p className="py-6 text-center text-sm text-sidebar-foreground/50">Nenhum versículo encontrado.</p>
          ) : (
            // The padding holds each verse's add button, which stands out of its corner.
            <div data-testid="bible-verses" className="grid min-h-0 grid-cols-5 content-start gap-1.5 overflow-y-auto p-1">
              {bibleVerses.map((verse) => (
                <BibleVerseButton
                  key={verse.number}
                  verse={verse}
                  isActive={showsBrowsedChapter && activeBibleSlideIndex === verse.number - 1}
                  onSelect={() => selectVerse(verse)}
                  onAddToPlaylist={() => addVerse(verse)}
                  onPress={() => pressVerse(verse)}
                />
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
