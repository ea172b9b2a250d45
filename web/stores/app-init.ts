import { create } from "zustand";
import { invoke, reportError } from "../bridge";
import type { SettingsMap } from "./settings-model";
import { useSettingsStore } from "./settings";
import { useUiStore } from "./ui";
import { useAudioStore } from "./audio";
import { useSyncStore } from "./sync";
import { useSongsStore } from "./songs";

export interface InitDatabaseResult {
  collections: { name: string; song_count: number }[];
  settings: SettingsMap;
  lastSyncAt: string | null;
  autoSyncEnabled: boolean;
}

export interface AppInitState {
  isInitialized: boolean;
  isLoading: boolean;
  initializeStore: () => Promise<void>;
}

export const useAppInitStore = create<AppInitState>()((set) => ({
  isInitialized: false,
  isLoading: false,
  // Fills the settings-owning stores and the first library page. Never rejects: on a failure
  // the stores not yet loaded keep their built-in values and the console goes on with them.
  initializeStore: async () => {
    set({ isLoading: true });
    try {
      const { settings } = await invoke<InitDatabaseResult>("init_database");
      useSettingsStore.getState().loadFromSettings(settings);
      useUiStore.getState().loadFromSettings(settings);
      useAudioStore.getState().loadFromSettings(settings);
      useSyncStore.getState().loadFromSettings(settings);
      await useSongsStore.getState().searchSongs("", "Todas");
      set({ isLoading: false, isInitialized: true });
    } catch (error) {
      console.error("Erro ao inicializar store:", error);
      reportError("store.init", error);
      set({ isLoading: false, isInitialized: true });
    }
  },
}));
