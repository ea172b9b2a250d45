// Left column of the songs tab: search box, category chips, counter and the paged song list.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Search, Sparkles, X } from "lucide-react";
import { SEARCH_DELAY_MS, SONG_CATEGORIES, useSongsStore, type Song } from "../../stores";
import { SongListItem } from "./SongListItem";
import { setRowsInView } from "../../live/prepare";
import { usePageLoader } from "../../components/usePageLoader";
import {
  FEATURE_FLAGS,
  OVERSCAN_ROWS,
  counterText,
  entryEstimate,
  entryKey,
  listEntries,
  showsNewGroup,
  splitNewSongs,
} from "./song-list";

export function SongSearchPanel() {
  const searchQuery = useSongsStore((s) => s.searchQuery);
  const appliedSearchQuery = useSongsStore((s) => s.appliedSearchQuery);
  const selectedCategory = useSongsStore((s) => s.selectedCategory);
  const searchResults = useSongsStore((s) => s.searchResults);
  const searchTotalCount = useSongsStore((s) => s.searchTotalCount);
  const searchHasMore = useSongsStore((s) => s.searchHasMore);
  const isLoadingMore = useSongsStore((s) => s.isLoadingMore);
  const selectedId = useSongsStore((s) => s.selectedSong?.id ?? null);
  const inputRef = useRef<HTMLInputElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  // Debounced search of the box text and chip.
  useEffect(() => {
    const timer = setTimeout(() => void useSongsStore.getState().searchSongs(searchQuery, selectedCategory), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [searchQuery, selectedCategory]);

  const withGroup = showsNewGroup(searchQuery, selectedCategory);
  const { fresh, regular } = useMemo(() => splitNewSongs(searchResults, withGroup, Date.now()), [searchResults, withGroup]);
  // The group's header, its rows and divider are entries of the one virtual list, so a library
  // where every song is new draws only what is on screen.
  const entries = useMemo(() => listEntries(fresh, regular, searchHasMore), [fresh, regular, searchHasMore]);
  const songEntries = entries.length - (searchHasMore ? 1 : 0);

  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (index) => entryEstimate(entries[index]),
    overscan: OVERSCAN_ROWS,
  });
  const items = virtualizer.getVirtualItems();
  const lastRendered = items.length > 0 ? items[items.length - 1].index : -1;

  // The rows on screen (not the overscan): a pick of one while live finds its first slide drawn ahead.
  const range = virtualizer.range;
  useEffect(() => {
    const rows: Song[] = [];
    if (range) for (let i = range.startIndex; i <= range.endIndex; i++) {
      const entry = entries[i];
      if (entry?.kind === "song") rows.push(entry.song);
    }
    setRowsInView(rows);
  }, [entries, range?.startIndex, range?.endIndex]); // eslint-disable-line react-hooks/exhaustive-deps -- the range's ends stand for it
  useEffect(() => () => setRowsInView([]), []);

  useEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [appliedSearchQuery, selectedCategory]);

  usePageLoader({
    enabled: FEATURE_FLAGS["songs-infinite-scroll"],
    hasMore: searchHasMore,
    isLoadingMore,
    lastRendered,
    count: songEntries,
    offset: () => useSongsStore.getState().searchOffset,
    loadMore: () => useSongsStore.getState().loadMoreSongs(),
  });

  const onSelect = useCallback((song: Song) => {
    const store = useSongsStore.getState();
    store.setSelectedSong(song);
    store.setActiveSlideIndex(0);
  }, []);
  const onAdd = useCallback((song: Song) => useSongsStore.getState().addToPlaylist(song), []);

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="space-y-2 px-3 pt-3">
        <div className="relative">
          <Search className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 opacity-40" aria-hidden />
          <input
            ref={inputRef}
            type="text"
            value={searchQuery}
            placeholder="Buscar louvor..."
            aria-label="Buscar louvor"
            onChange={(event) => useSongsStore.getState().setSearchQuery(event.target.value)}
            className="w-full rounded-lg border border-sidebar-accent bg-sidebar-accent/60 py-2 pl-9 pr-9 text-sm text-sidebar-foreground placeholder:text-sidebar-foreground/40 outline-none focus:border-sidebar-primary/60"
          />
          {searchQuery !== "" && (
            <button
              type="button"
              aria-label="Limpar busca"
              onClick={() => {
                useSongsStore.getState().setSearchQuery("");
                inputRef.current?.focus();
              }}
              className="absolute right-2 top-1/2 -translate-y-1/2 rounded p-1 opacity-60 hover:opacity-100"
            >
              <X className="h-4 w-4" aria-hidden />
            </button>
          )}
        </div>
        <div className="flex gap-1.5 overflow-x-auto pb-1">
          {SONG_CATEGORIES.map((category) => {
            const active = category === selectedCategory;
            return (
              <button
                key={category}
                type="button"
                aria-pressed={active}
                onClick={() => useSongsStore.getState().setSelectedCategory(category)}
                className={`shrink-0 rounded-full px-3 py-1 text-xs font-semibold ${
                  active ? "bg-primary text-primary-foreground" : "bg-sidebar-accent text-sidebar-foreground/60 hover:text-sidebar-foreground"
                }`}
              >
                {category}
              </button>
            );
          })}
        </div>
        <p data-testid="song-counter" className="text-[11px] text-sidebar-foreground/50">
          {counterText(searchResults.length, searchTotalCount)}
        </p>
      </div>

      <div ref={scrollRef} data-testid="song-list" className="min-h-0 flex-1 overflow-y-auto pb-2">
        {searchResults.length === 0 ? (
          <p className="px-4 py-6 text-center text-sm text-sidebar-foreground/50">Nenhum louvor encontrado.</p>
        ) : (
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {items.map((item) => {
              const entry = entries[item.index];
              return (
                <div
                  key={entryKey(entry)}
                  data-index={item.index}
                  ref={virtualizer.measureElement}
                  className="absolute left-0 top-0 w-full"
                  style={{ transform: `translateY(${item.start}px)` }}
                >
                  {entry.kind === "song" ? (
                    <SongListItem
                      song={entry.song}
                      idx={entry.idx}
                      isNew={entry.isNew}
                      isSelected={entry.song.id === selectedId}
                      searchQuery={appliedSearchQuery}
                      onSelect={onSelect}
                      onAddToPlaylist={onAdd}
                    />
                  ) : entry.kind === "header" ? (
                    <div data-testid="new-songs" className="flex items-center gap-2 px-4 pb-1 pt-2 text-xs font-bold text-accent">
                      <Sparkles className="h-3.5 w-3.5" aria-hidden />
                      <span>Novo</span>
                      <span className="rounded-full bg-accent/20 px-1.5 text-[10px]">{entry.count}</span>
                    </div>
                  ) : entry.kind === "divider" ? (
                    <div className="py-1">
                      <div className="mx-3 h-px bg-sidebar-accent" />
                    </div>
                  ) : (
                    <p className="py-3 text-center text-xs text-sidebar-foreground/50">Carregando…</p>
                  )}
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
