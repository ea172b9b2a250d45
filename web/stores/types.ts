import type { AreaRect } from "./settings-model";

/** A song as the native commands answer it. */
export interface Song {
  id: number;
  title: string;
  content: string;
  collection: string;
  apiId: string | null;
  number: number | null;
  themeName: string | null;
  isOverride: boolean;
  addedAt: string | null;
  audioUrl: string | null;
  subtitle: string[] | null;
}

/** A Bible passage shaped like a song; `collection` "Bíblia" marks it as Scripture. */
export interface BibleItem {
  title: string;
  content: string;
  collection: string;
}

export interface ImageInfo {
  filename: string;
  path: string;
  size: number;
}

/** A chosen file that was not imported, and why (the text names the file). */
export interface ImportRefusal {
  path: string;
  reason: string;
}

/** What `import_images` answers: the whole gallery after the import, and what of it was refused. */
export interface ImportOutcome {
  images: ImageInfo[];
  refused: ImportRefusal[];
}

/** What the live panel shows while the projection screen is frozen. */
export type FrozenContent = Record<string, unknown>;

export type TabId = "songs" | "bible" | "gallery" | "clock" | "editor" | "settings";

export interface SearchPage {
  songs: Song[];
  total_count: number;
}

export type { AreaRect };
