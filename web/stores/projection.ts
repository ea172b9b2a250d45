import { create } from "zustand";
import { logAction } from "../bridge";
import { useUiStore } from "./ui";
import type { FrozenContent, TabId } from "./types";

export interface ProjectionState {
  isProjecting: boolean;
  isFrozen: boolean;
  frozenContent: FrozenContent | null;
  projectingTab: TabId | null;
  setIsProjecting: (flag: boolean) => void;
  setIsFrozen: (flag: boolean) => void;
  setFrozenContent: (content: FrozenContent | null) => void;
  setProjectingTab: (tab: TabId | null) => void;
}

export const useProjectionStore = create<ProjectionState>()((set) => ({
  isProjecting: false,
  isFrozen: false,
  frozenContent: null,
  projectingTab: null,
  setIsProjecting: (flag) => {
    logAction("set_projecting", { projecting: flag });
    set({ isProjecting: flag, projectingTab: flag ? useUiStore.getState().activeTab : null });
  },
  setIsFrozen: (flag) => set(flag ? { isFrozen: true } : { isFrozen: false, frozenContent: null }),
  setFrozenContent: (frozenContent) => set({ frozenContent }),
  setProjectingTab: (projectingTab) => set({ projectingTab }),
}));
