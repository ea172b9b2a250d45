import { create } from "zustand";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "installing" | "opening" | "error";

export interface UpdateProgress {
  downloaded: number;
  total: number;
}

export interface UpdateState {
  updateStatus: UpdateStatus;
  updateVersion: string | null;
  updateProgress: UpdateProgress | null;
  updateError: string | null;
  setUpdateStatus: (value: UpdateStatus) => void;
  setUpdateVersion: (value: string | null) => void;
  setUpdateProgress: (value: UpdateProgress | null) => void;
  setUpdateError: (value: string | null) => void;
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  updateStatus: "idle",
  updateVersion: null,
  updateProgress: null,
  updateError: null,
  setUpdateStatus: (updateStatus) => set({ updateStatus }),
  setUpdateVersion: (updateVersion) => set({ updateVersion }),
  setUpdateProgress: (updateProgress) => set({ updateProgress }),
  setUpdateError: (updateError) => set({ updateError }),
}));
