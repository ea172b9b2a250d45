import { create } from "zustand";
import { errorText, invoke, logAction, reportError, trackEvent } from "../bridge";
import { moveEntry } from "./list";
import type { SearchPage, Song } from "./types";

export const SEARCH_PAGE_SIZE = 100;
/** The filters above a song search; "Todas" is every collection. */
export const SONG_CATEGORIES = ["Todas", "Coletânea", "Avulsos", "CIA"] as const;
/** A search goes out this long after the last key. */
export const SEARCH_DELAY_MS = 300;

export interface SearchOptions {
  track?: boolean;
}

export interface AddSongResult {
  duplicate: boolean;
  existingTitle?: string;
  success?: false;
  /** Why the library refused the song, other than as a duplicate. */
  error?: string;
}

export interface UpdateSongResult {
  success: boolean;
  duplicate?: true;
  error?: string;
}

export interface ImportSetlistResult {
  addedCount: number;
  notFoundTitles: string[];
}

export interface SongsState {
  searchResults: Song[];
  searchTotalCount: number;
  searchOffset: number;
  searchHasMore: boolean;
  isLoadingMore: boolean;
  searchQuery: string;
  appliedSearchQuery: string;
  appliedSearchCategory: string;
  selectedCategory: string;
  editorSearchResults: Song[];
  editorSearchTotalCount: number;
  editorSearchOffset: number;
  editorSearchHasMore: boolean;
  editorIsLoadingMore: boolean;
  editorAppliedQuery: string;
  editorAppliedCategory: string;
  selectedSong: Song | null;
  activeSlideIndex: number;
  playlist: Song[];
  searchSongs: (query: string, category: string, options?: SearchOptions) => Promise<void>;
  loadMoreSongs: () => Promise<void>;
  searchEditorSongs: (query: string, category: string) => Promise<void>;
  loadMoreEditorSongs: () => Promise<void>;
  setSearchQuery: (text: string) => void;
  setSelectedCategory: (category: string) => void;
  setSelectedSong: (song: Song | null) => void;
  setActiveSlideIndex: (index: number) => void;
  addToPlaylist: (song: Song) => void;
  removeFromPlaylist: (position: number) => void;
  moveSongInPlaylist: (from: number, to: number) => void;
  addSongToCollection: (title: string, content: string, collectionName: string, number?: number | null) => Promise<AddSongResult>;
  updateSong: (id: number, song: Pick<Song, "title" | "content" | "collection">, number?: number | null) => Promise<UpdateSongResult>;
  importSetlist: (setlistId: string) => Promise<ImportSetlistResult>;
}

function isDuplicateError(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  return text.includes("duplicate") || text.includes("já existe");
}

function fetchPage(query: string, category: string, offset: number): Promise<SearchPage> {
  return invoke<SearchPage>("search_songs", { query, category, limit: SEARCH_PAGE_SIZE, offset });
}

/**
 * Ordering of one list (library or editor). Searches and next pages overlap while they wait:
 * only the answer of the latest search replaces the list, and a next page is appended only to
 * the list it was asked for, never to one that a newer search has put in its place.
 */
interface ListGuard {
  lastSearch: number; // ticket of the latest search started
  version: number; // bumped each time a search replaces the list
}

export const useSongsStore = create<SongsState>()((set, get) => {
  const library: ListGuard = { lastSearch: 0, version: 0 };
  const editor: ListGuard = { lastSearch: 0, version: 0 };

  const refreshLibrary = () => get().searchSongs(get().searchQuery, get().selectedCategory, { track: false });

  return {
    searchResults: [],
    searchTotalCount: 0,
    searchOffset: 0,
    searchHasMore: false,
    isLoadingMore: false,
    searchQuery: "",
    appliedSearchQuery: "",
    appliedSearchCategory: "Todas",
    selectedCategory: "Todas",
    editorSearchResults: [],
    editorSearchTotalCount: 0,
    editorSearchOffset: 0,
    editorSearchHasMore: false,
    editorIsLoadingMore: false,
    editorAppliedQuery: "",
    editorAppliedCategory: "Todas",
    selectedSong: null,
    activeSlideIndex: -1,
    playlist: [],

    searchSongs: async (query, category, options) => {
      const ticket = ++library.lastSearch;
      try {
        const page = await fetchPage(query, category, 0);
        if (ticket !== library.lastSearch) return;
        library.version++;
        set({
          searchResults: page.songs,
          searchTotalCount: page.total_count,
          searchOffset: page.songs.length,
          searchHasMore: page.songs.length < page.total_count,
          isLoadingMore: false,
          appliedSearchQuery: query,
          appliedSearchCategory: category,
        });
        if (query.trim() !== "" && options?.track !== false) {
          trackEvent("search_performed", { query, category, results: page.total_count });
        }
      } catch (error) {
        console.error("Erro ao buscar louvores:", error);
        reportError("store.searchSongs", error);
      }
    },

    loadMoreSongs: async () => {
      const state = get();
      if (!state.searchHasMore || state.isLoadingMore) return;
      const version = library.version;
      set({ isLoadingMore: true });
      try {
        const page = await fetchPage(state.appliedSearchQuery, state.appliedSearchCategory, state.searchOffset);
        if (version !== library.version) return;
        const offset = get().searchOffset + page.songs.length;
        set({
          searchResults: [...get().searchResults, ...page.songs],
          searchTotalCount: page.total_count,
          searchOffset: offset,
          searchHasMore: offset < page.total_count,
          isLoadingMore: false,
        });
        logAction("songs_load_more");
      } catch (error) {
        console.error("Erro ao carregar mais louvores:", error);
        reportError("store.loadMoreSongs", error);
        if (version === library.version) set({ isLoadingMore: false });
      }
    },

    searchEditorSongs: async (query, category) => {
      const ticket = ++editor.lastSearch;
      try {
        const page = await fetchPage(query, category, 0);
        if (ticket !== editor.lastSearch) return;
        editor.version++;
        set({
          editorSearchResults: page.songs,
          editorSearchTotalCount: page.total_count,
          editorSearchOffset: page.songs.length,
          editorSearchHasMore: page.songs.length < page.total_count,
          editorIsLoadingMore: false,
          editorAppliedQuery: query,
          editorAppliedCategory: category,
        });
      } catch (error) {
        console.error("Erro ao buscar louvores (editor):", error);
        reportError("store.searchEditorSongs", error);
      }
    },

    loadMoreEditorSongs: async () => {
      const state = get();
      if (!state.editorSearchHasMore || state.editorIsLoadingMore) return;
      const version = editor.version;
      set({ editorIsLoadingMore: true });
      try {
        const page = await fetchPage(state.editorAppliedQuery, state.editorAppliedCategory, state.editorSearchOffset);
        if (version !== editor.version) return;
        const offset = get().editorSearchOffset + page.songs.length;
        set({
          editorSearchResults: [...get().editorSearchResults, ...page.songs],
          editorSearchTotalCount: page.total_count,
          editorSearchOffset: offset,
          editorSearchHasMore: offset < page.total_count,
          editorIsLoadingMore: false,
        });
      } catch (error) {
        console.error("Erro ao carregar mais louvores (editor):", error);
        reportError("store.loadMoreEditorSongs", error);
        if (version === editor.version) set({ editorIsLoadingMore: false });
      }
    },

    setSearchQuery: (searchQuery) => set({ searchQuery }),

    setSelectedCategory: (category) => {
      const song = get().selectedSong;
      const keep = category === "Todas" || (song !== null && song.collection === category);
      set(keep ? { selectedCategory: category } : { selectedCategory: category, selectedSong: null });
    },

    setSelectedSong: (song) => {
      if (song) logAction("select_song", { title: song.title, collection: song.collection });
      set({ selectedSong: song, activeSlideIndex: 0 });
    },

    setActiveSlideIndex: (activeSlideIndex) => set({ activeSlideIndex }),

    addToPlaylist: (song) => {
      const playlist = get().playlist;
      if (playlist.some((entry) => entry.id === song.id)) return;
      trackEvent("playlist_item_added", { title: song.title, collection: song.collection });
      logAction("add_to_playlist", { title: song.title, collection: song.collection });
      set({ playlist: [...playlist, song] });
    },

    removeFromPlaylist: (position) => {
      const playlist = get().playlist;
      if (position < 0 || position >= playlist.length) return;
      logAction("remove_from_playlist", { title: playlist[position].title });
      set({ playlist: playlist.filter((_, i) => i !== position) });
    },

    moveSongInPlaylist: (from, to) => {
      const moved = moveEntry(get().playlist, from, to);
      if (moved) set({ playlist: moved });
    },

    addSongToCollection: async (title, content, collectionName, number) => {
      const trimmed = title.trim();
      try {
        await invoke("add_song", { title: trimmed, content, collectionName, number: number ?? null });
      } catch (error) {
        if (isDuplicateError(error)) return { duplicate: true, existingTitle: trimmed };
        console.error("Erro ao adicionar louvor:", error);
        reportError("store.addSong", error);
        return { duplicate: false, success: false, error: errorText(error) };
      }
      await refreshLibrary();
      return { duplicate: false };
    },

    updateSong: async (id, song, number) => {
      const trimmed = song.title.trim();
      try {
        await invoke("update_song", {
          id,
          newTitle: trimmed,
          content: song.content,
          collectionName: song.collection,
          number: number ?? null,
        });
      } catch (error) {
        if (isDuplicateError(error)) return { success: false, duplicate: true };
        console.error("Erro ao atualizar louvor:", error);
        reportError("store.updateSong", error);
        return { success: false, error: errorText(error) };
      }
      await refreshLibrary();
      set({
        editorSearchResults: get().editorSearchResults.map((entry) =>
          entry.id === id
            ? { ...entry, title: trimmed, content: song.content, collection: song.collection, number: number === undefined ? entry.number : number }
            : entry,
        ),
      });
      return { success: true };
    },

    importSetlist: async (setlistId) => {
      logAction("import_setlist", { setlistId });
      try {
        const result = await invoke<{ songs: Song[]; notFoundTitles: string[] }>("import_setlist", { setlistId });
        const present = new Set(get().playlist.map((song) => song.id));
        const added = result.songs.filter((song) => !present.has(song.id));
        set({ playlist: [...get().playlist, ...added] });
        trackEvent("setlist_imported", {
          setlistId,
          total: result.songs.length,
          added: added.length,
          notFound: result.notFoundTitles.length,
        });
        return { addedCount: added.length, notFoundTitles: result.notFoundTitles };
      } catch (error) {
        console.error("Erro ao importar setlist:", error);
        reportError("store.importSetlist", error);
        throw error;
      }
    },
  };
});
