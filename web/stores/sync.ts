import { create } from "zustand";
import { errorText, invoke, logAction, reportError, saveSetting } from "../bridge";
import { lookupSetting, parseBooleanSetting, type SettingsMap } from "./settings-model";
import { useSongsStore } from "./songs";

export interface SyncCounts {
  updated: number;
  added: number;
  removed: number;
  /** catalogue songs above the song size limit, never stored */
  skipped?: number;
}

/** A failed sync carries its error text, so no caller mistakes it for "nothing changed". */
export type SyncResult = ({ success: true } & SyncCounts) | { success: false; error: string };

export interface SyncState {
  isSyncing: boolean;
  lastSyncAt: string | null;
  autoSyncEnabled: boolean;
  isOnline: boolean;
  triggerSync: () => Promise<SyncResult>;
  setAutoSyncEnabled: (flag: boolean) => void;
  setIsOnline: (flag: boolean) => void;
  loadFromSettings: (settings: SettingsMap) => void;
}

const initiallyOnline = typeof navigator !== "undefined" && typeof navigator.onLine === "boolean" ? navigator.onLine : true;

export const useSyncStore = create<SyncState>()((set) => ({
  isSyncing: false,
  lastSyncAt: null,
  autoSyncEnabled: true,
  isOnline: initiallyOnline,

  triggerSync: async () => {
    logAction("sync_songs");
    set({ isSyncing: true });
    let counts: SyncCounts;
    try {
      counts = await invoke<SyncCounts>("sync_songs_cmd");
    } catch (error) {
      console.error("Erro ao sincronizar louvores:", error);
      reportError("store.syncSongs", error);
      set({ isSyncing: false });
      return { success: false, error: errorText(error) };
    }
    const now = new Date().toISOString();
    set({ lastSyncAt: now, isSyncing: false });
    saveSetting("last_sync_at", now);
    const songs = useSongsStore.getState();
    await songs.searchSongs(songs.searchQuery, songs.selectedCategory, { track: false });
    return { success: true, updated: counts.updated, added: counts.added, removed: counts.removed, skipped: counts.skipped };
  },

  setAutoSyncEnabled: (flag) => {
    set({ autoSyncEnabled: flag });
    saveSetting("auto_sync_enabled", flag ? "true" : "false");
  },

  setIsOnline: (isOnline) => set({ isOnline }),

  loadFromSettings: (settings) =>
    set({
      lastSyncAt: lookupSetting(settings, "last_sync_at") || null,
      autoSyncEnabled: parseBooleanSetting(lookupSetting(settings, "auto_sync_enabled")),
    }),
}));
