import { create } from "zustand";
import { logAction, trackEvent } from "../bridge";
import type { SettingsMap } from "./settings-model";
import type { TabId } from "./types";

export interface UiState {
  activeTab: TabId;
  selectedMonitor: string | null;
  lastProjectedMonitor: string | null;
  hasManuallyChangedMonitor: boolean;
  setActiveTab: (tab: TabId) => void;
  setSelectedMonitor: (monitor: string | null) => void;
  setHasManuallyChangedMonitor: (flag: boolean) => void;
  loadFromSettings: (settings: SettingsMap) => void;
}

export const useUiStore = create<UiState>()((set) => ({
  activeTab: "songs",
  selectedMonitor: null,
  lastProjectedMonitor: null,
  hasManuallyChangedMonitor: false,
  setActiveTab: (tab) => {
    trackEvent("tab_changed", { tab });
    logAction("navigate_tab", { tab });
    set({ activeTab: tab });
  },
  setSelectedMonitor: (selectedMonitor) => set({ selectedMonitor }),
  setHasManuallyChangedMonitor: (hasManuallyChangedMonitor) => set({ hasManuallyChangedMonitor }),
  // Only the native side writes this key; no default.
  loadFromSettings: (settings) => set({ lastProjectedMonitor: settings.last_projected_monitor || null }),
}));
