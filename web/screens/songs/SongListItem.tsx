import { memo, useMemo, type KeyboardEvent } from "react";
import { Plus } from "lucide-react";
import { highlightSearchMatches, prepareItemSlides } from "../../slides";
import { useSettingsStore, type Song } from "../../stores";
import { useClickOrDoubleClick, useScrollIntoViewWhenActive } from "../../components/click";
import { prepareSlide } from "../../live/prepare";
import { displayTitle } from "./song-list";

export interface SongListItemProps {
  song: Song;
  idx: number;
  isSelected: boolean;
  searchQuery: string;
  onSelect: (song: Song) => void;
  onAddToPlaylist: (song: Song) => void;
  isNew?: boolean;
}

export const SongListItem = memo(function SongListItem({ song, idx, isSelected, searchQuery, onSelect, onAddToPlaylist, isNew }: SongListItemProps) {
  const title = displayTitle(song);
  const marked = useMemo(() => (searchQuery ? highlightSearchMatches(title, searchQuery) : null), [title, searchQuery]);
  const clickOrDouble = useClickOrDoubleClick(
    () => onSelect(song),
    () => onAddToPlaylist(song),
  );
  // The pick waits out the double click's window: its slides are built meanwhile.
  const onClick = () => {
    prepareItemSlides(song, useSettingsStore.getState().projectionMode);
    clickOrDouble();
    if (!isSelected) prepareSlide(song);
  };
  const ref = useScrollIntoViewWhenActive<HTMLDivElement>(isSelected);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onSelect(song);
    }
  };
  const theme = song.themeName && song.themeName !== "-" ? song.themeName : null;

  return (
    <div
      ref={ref}
      role="button"
      tabIndex={0}
      aria-pressed={isSelected}
      data-testid={`song-${song.id}`}
      onClick={onClick}
      onKeyDown={onKeyDown}
      className={`group relative mx-2 my-0.5 flex items-center gap-2 rounded-lg px-3 py-2 text-sm outline-none ${
        isSelected ? "bg-sidebar-primary/25 text-sidebar-foreground" : "text-sidebar-foreground/80 hover:bg-sidebar-accent focus-visible:bg-sidebar-accent"
      }`}
    >
      {isNew && <span className="absolute inset-y-1 left-0 w-1 rounded-full bg-accent" aria-hidden />}
      <span className="w-8 shrink-0 text-right font-mono text-[11px] opacity-40">{idx + 1}.</span>
      <div className="min-w-0 flex-1">
        {marked !== null ? (
          <div className="truncate font-medium" dangerouslySetInnerHTML={{ __html: marked }} />
        ) : (
          <div className="truncate font-medium">{title}</div>
        )}
        {theme && <div className="truncate text-[11px] opacity-50">{theme}</div>}
      </div>
      <button
        type="button"
        title="Adicionar ao Culto"
        aria-label="Adicionar ao Culto"
        onClick={(event) => {
          event.stopPropagation();
          onAddToPlaylist(song);
        }}
        className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md bg-sidebar-primary/20 opacity-0 group-hover:opacity-100 group-focus-within:opacity-100 focus:opacity-100"
      >
        <Plus className="h-4 w-4" aria-hidden />
      </button>
    </div>
  );
});
