import type { Song } from "../stores";

export function song(id: number, extra: Partial<Song> = {}): Song {
  return {
    id,
    title: `Louvor ${id}`,
    content: "Linha",
    collection: "CIA",
    apiId: null,
    number: id,
    themeName: null,
    isOverride: false,
    addedAt: null,
    audioUrl: null,
    subtitle: null,
    ...extra,
  };
}

export const songs = (from: number, count: number) => Array.from({ length: count }, (_, i) => song(from + i));
