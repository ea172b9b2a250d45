import { create } from "zustand";
import type { BibleItem } from "./types";
import { moveEntry } from "./list";

export interface BibleSelectionState {
  selectedBibleSong: BibleItem | null;
  activeBibleSlideIndex: number;
  biblePlaylist: BibleItem[];
  /** The passage and its live verse in one change (the first verse unless told). */
  setSelectedBibleSong: (item: BibleItem | null, index?: number) => void;
  setActiveBibleSlideIndex: (index: number) => void;
  addToBiblePlaylist: (item: BibleItem) => void;
  removeFromBiblePlaylist: (position: number) => void;
  moveSongInBiblePlaylist: (from: number, to: number) => void;
}

export const useBibleSelectionStore = create<BibleSelectionState>()((set, get) => ({
  selectedBibleSong: null,
  activeBibleSlideIndex: -1,
  biblePlaylist: [],
  setSelectedBibleSong: (item, index = 0) => set({ selectedBibleSong: item, activeBibleSlideIndex: index }),
  setActiveBibleSlideIndex: (index) => set({ activeBibleSlideIndex: index }),
  // The same passage may be queued more than once.
  addToBiblePlaylist: (item) => set({ biblePlaylist: [...get().biblePlaylist, item] }),
  removeFromBiblePlaylist: (position) => {
    const list = get().biblePlaylist;
    if (position < 0 || position >= list.length) return;
    set({ biblePlaylist: list.filter((_, i) => i !== position) });
  },
  moveSongInBiblePlaylist: (from, to) => {
    const moved = moveEntry(get().biblePlaylist, from, to);
    if (moved) set({ biblePlaylist: moved });
  },
}));
