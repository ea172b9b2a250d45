// The three kinds of buttons of the Bible browser.
import { Plus } from "lucide-react";
import { SearchBox } from "../../components/SearchBox";
import type { BibleItem } from "../../stores";
import { useClickOrDoubleClick, useScrollIntoViewWhenActive } from "../../components/click";
import { buildChapterItem, filterChapters, type BibleVerse } from "./bible-data";
import type { BibleBook } from "./modules";

export interface BibleBookButtonProps {
  book: BibleBook;
  isActive: boolean;
  onSelect: () => void;
}

export function BibleBookButton({ book, isActive, onSelect }: BibleBookButtonProps) {
  const ref = useScrollIntoViewWhenActive<HTMLButtonElement>(isActive);
  return (
    <button
      ref={ref}
      type="button"
      aria-current={isActive ? "true" : undefined}
      onClick={onSelect}
      className={`flex w-full items-center justify-between rounded-lg px-3 py-2 text-left text-sm ${isActive ? "bg-primary/15 font-semibold" : "hover:bg-sidebar-accent"}`}
    >
      <span className="truncate">{book.name}</span>
      <span className="shrink-0 rounded-full bg-sidebar-accent px-2 text-[10px] text-sidebar-foreground/50">{book.chapters.length} cap.</span>
    </button>
  );
}

export interface BibleChapterGridProps {
  selectedBook: BibleBook;
  selectedChapter: number | null;
  searchChapterQuery: string;
  setSearchChapterQuery: (text: string) => void;
  setSelectedChapter: (chapter: number) => void;
  setSearchVerseQuery: (text: string) => void;
  setSelectedSong: (item: BibleItem) => void;
  setActiveSlideIndex: (index: number) => void;
}

export function BibleChapterGrid(props: BibleChapterGridProps) {
  const { selectedBook, selectedChapter, searchChapterQuery, setSearchChapterQuery } = props;
  const chapters = filterChapters(selectedBook.chapters.length, searchChapterQuery);
  const choose = (chapter: number) => {
    props.setSelectedChapter(chapter);
    setSearchChapterQuery("");
    props.setSearchVerseQuery("");
    props.setSelectedSong(buildChapterItem(selectedBook.name, chapter, selectedBook.chapters[chapter - 1]));
    props.setActiveSlideIndex(0);
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 p-3">
      <SearchBox
        value={searchChapterQuery}
        onChange={setSearchChapterQuery}
        placeholder={`Buscar no livro de ${selectedBook.name}...`}
        label={`Buscar capítulo em ${selectedBook.name}`}
      />
      {chapters.length === 0 ? (
        <p className="py-6 text-center text-sm text-sidebar-foreground/50">Nenhum capítulo encontrado.</p>
      ) : (
        <div data-testid="bible-chapters" className="grid min-h-0 grid-cols-5 content-start gap-1.5 overflow-y-auto">
          {chapters.map((chapter) => (
            <button
              key={chapter}
              type="button"
              aria-pressed={chapter === selectedChapter}
              onClick={() => choose(chapter)}
              className="min-h-11 rounded-lg bg-sidebar-accent text-sm font-semibold hover:bg-primary/20"
            >
              {chapter}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export interface BibleVerseButtonProps {
  verse: BibleVerse;
  isActive: boolean;
  onSelect: () => void;
  onAddToPlaylist: () => void;
  /** At each click, before its window decides between a pick and an add. */
  onPress?: () => void;
}

export function BibleVerseButton({ verse, isActive, onSelect, onAddToPlaylist, onPress }: BibleVerseButtonProps) {
  const clickOrDouble = useClickOrDoubleClick(onSelect, onAddToPlaylist);
  const onClick = () => {
    clickOrDouble();
    onPress?.();
  };
  const ref = useScrollIntoViewWhenActive<HTMLButtonElement>(isActive);
  return (
    <div className="group relative">
      <button
        ref={ref}
        type="button"
        aria-label={`Versículo ${verse.number}`}
        aria-pressed={isActive}
        title={verse.text}
        onClick={onClick}
        className={`min-h-11 w-full min-w-11 rounded-lg text-sm font-semibold ${isActive ? "bg-primary text-primary-foreground" : "bg-sidebar-accent hover:bg-primary/20"}`}
      >
        {verse.number}
      </button>
      <button
        type="button"
        title="Adicionar ao Culto"
        aria-label={`Adicionar versículo ${verse.number} ao culto`}
        onClick={onAddToPlaylist}
        className="absolute -right-1 -top-1 flex h-5 w-5 items-center justify-center rounded-full bg-accent text-accent-foreground opacity-0 shadow group-hover:opacity-100 focus:opacity-100"
      >
        <Plus className="h-3 w-3" aria-hidden />
      </button>
    </div>
  );
}
