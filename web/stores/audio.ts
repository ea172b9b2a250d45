import { create } from "zustand";
import { saveSetting } from "../bridge";
import { lookupSetting, parseBooleanSetting, type SettingsMap } from "./settings-model";
import type { Song } from "./types";

export interface NowPlaying {
  song: Song;
  audioUrl: string;
}

export interface AudioState {
  endProjectionOnAudioEnd: boolean;
  nowPlaying: NowPlaying | null;
  setEndProjectionOnAudioEnd: (flag: boolean) => void;
  setNowPlaying: (song: Song, audioUrl: string) => void;
  clearNowPlaying: () => void;
  loadFromSettings: (settings: SettingsMap) => void;
}

export const useAudioStore = create<AudioState>()((set) => ({
  endProjectionOnAudioEnd: true,
  nowPlaying: null,
  setEndProjectionOnAudioEnd: (flag) => {
    set({ endProjectionOnAudioEnd: flag });
    saveSetting("endProjectionOnAudioEnd", flag ? "true" : "false");
  },
  setNowPlaying: (song, audioUrl) => set({ nowPlaying: { song, audioUrl } }),
  clearNowPlaying: () => set({ nowPlaying: null }),
  loadFromSettings: (settings) =>
    set({ endProjectionOnAudioEnd: parseBooleanSetting(lookupSetting(settings, "endProjectionOnAudioEnd")) }),
}));
