// The image library as the gallery shows it; every native answer is the whole sorted list.
import { create } from "zustand";
import { errorText, invoke, reportError } from "../bridge";
import type { FrozenContent, ImageInfo, ImportOutcome, ImportRefusal } from "./types";

export const IMAGE_DIALOG_OPTIONS = {
  multiple: true,
  filters: [{ name: "Imagens", extensions: ["jpg", "jpeg", "png", "webp"] }],
};

export interface GalleryState {
  galleryImages: ImageInfo[];
  selectedImage: ImageInfo | null;
  galleryLoading: boolean;
  /** Why the last listing failed (a folder refused, unreadable), shown in the list's place; null once one is read. */
  galleryError: string | null;
  importingImages: boolean;
  /** What the last import did not take, each with its reason; shown until the next import or dismissed. */
  importRefusals: ImportRefusal[];
  dismissImportRefusals: () => void;
  /** Pictures the projection refused since the list was loaded: file name -> why. */
  unreadableImages: Record<string, string>;
  loadGalleryImages: () => Promise<void>;
  importImages: () => Promise<void>;
  /** Resolves whether the picture was deleted. */
  deleteImage: (filename: string) => Promise<boolean>;
  setSelectedImage: (image: ImageInfo | null) => void;
}

/** What the live panel shows for a frozen picture. */
export function frozenImageContent(image: ImageInfo): FrozenContent {
  return {
    type: "image",
    content: "",
    title: image.filename,
    background: null,
    itemType: "image",
    titleColor: "",
    lyricsColor: "",
    projectionMode: "",
    imagePath: image.path,
  };
}

export const useGalleryStore = create<GalleryState>()((set, get) => ({
  galleryImages: [],
  selectedImage: null,
  galleryLoading: false,
  galleryError: null,
  importingImages: false,
  importRefusals: [],
  unreadableImages: {},

  loadGalleryImages: async () => {
    set({ galleryLoading: true });
    try {
      const images = await invoke<ImageInfo[]>("list_images");
      set({ galleryImages: images ?? [], galleryLoading: false, galleryError: null, unreadableImages: {} });
    } catch (error) {
      console.error("Erro ao carregar imagens:", error);
      reportError("store.loadGalleryImages", error);
      set({ galleryLoading: false, galleryError: errorText(error) });
    }
  },

  importImages: async () => {
    try {
      const chosen = await invoke<string | string[] | null>("plugin:dialog|open", { options: IMAGE_DIALOG_OPTIONS });
      if (chosen === null || chosen === undefined) return;
      const paths = Array.isArray(chosen) ? chosen : [chosen];
      if (paths.length === 0) return;
      set({ importingImages: true, importRefusals: [] });
      const outcome = await invoke<ImportOutcome>("import_images", { paths });
      set({ galleryImages: outcome?.images ?? [], importRefusals: outcome?.refused ?? [], importingImages: false });
      for (const refusal of outcome?.refused ?? []) console.error("Erro ao importar imagens:", refusal.reason);
    } catch (error) {
      console.error("Erro ao importar imagens:", error);
      reportError("store.importImages", error);
      set({ importingImages: false, importRefusals: [{ path: "", reason: `Erro ao importar imagens: ${errorText(error)}` }] });
    }
  },

  dismissImportRefusals: () => set({ importRefusals: [] }),

  deleteImage: async (filename) => {
    try {
      const images = await invoke<ImageInfo[]>("delete_image", { filename });
      const selected = get().selectedImage;
      set({ galleryImages: images ?? [], selectedImage: selected?.filename === filename ? null : selected });
      return true;
    } catch (error) {
      console.error("Erro ao excluir imagem:", error);
      reportError("store.deleteImage", error);
      return false;
    }
  },

  setSelectedImage: (selectedImage) => set({ selectedImage }),
}));
