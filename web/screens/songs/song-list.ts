// The rules of the song list that do not depend on drawing.
import type { Song } from "../../stores";

export const NEW_SONG_WINDOW_MS = 172_800_000;
export const ROW_ESTIMATE_PX = 52;
export const OVERSCAN_ROWS = 5;
export const FEATURE_FLAGS: Readonly<Record<string, boolean>> = { "songs-infinite-scroll": true };

/** The new-songs group shows only for an empty box (a blank already hides it) on "Todas". */
export function showsNewGroup(searchQuery: string, category: string): boolean {
  return searchQuery === "" && category === "Todas";
}

export function isNewSong(song: Pick<Song, "addedAt">, now: number): boolean {
  if (!song.addedAt) return false;
  const added = Date.parse(song.addedAt);
  return !Number.isNaN(added) && now - added < NEW_SONG_WINDOW_MS;
}

export function splitNewSongs(results: readonly Song[], withGroup: boolean, now: number): { fresh: Song[]; regular: Song[] } {
  if (!withGroup) return { fresh: [], regular: [...results] };
  const fresh: Song[] = [];
  const regular: Song[] = [];
  for (const song of results) (isNewSong(song, now) ? fresh : regular).push(song);
  return { fresh, regular };
}

export function counterText(loaded: number, total: number): string {
  if (total > loaded) return `Exibindo ${loaded} de ${total} louvores`;
  return `${total} ${total === 1 ? "louvor" : "louvores"}`;
}

export function displayTitle(song: Pick<Song, "number" | "title">): string {
  return song.number !== null && song.number !== undefined ? `${song.number} - ${song.title}` : song.title;
}

/** One entry of the virtual list: the new-songs group's header and divider are entries like the rows. */
export type ListEntry =
  | { kind: "header"; count: number }
  | { kind: "song"; song: Song; idx: number; isNew: boolean }
  | { kind: "divider" }
  | { kind: "loader" };

/** The group (header, new rows, divider) when any song is new, then the regular rows numbered on, then the loader. */
export function listEntries(fresh: readonly Song[], regular: readonly Song[], hasMore: boolean): ListEntry[] {
  const entries: ListEntry[] = [];
  if (fresh.length > 0) {
    entries.push({ kind: "header", count: fresh.length });
    fresh.forEach((song, idx) => entries.push({ kind: "song", song, idx, isNew: true }));
    entries.push({ kind: "divider" });
  }
  regular.forEach((song, i) => entries.push({ kind: "song", song, idx: fresh.length + i, isNew: false }));
  if (hasMore) entries.push({ kind: "loader" });
  return entries;
}

export function entryKey(entry: ListEntry): string | number {
  return entry.kind === "song" ? entry.song.id : entry.kind;
}

const ENTRY_ESTIMATE_PX = { header: 28, divider: 9, loader: 40 } as const;

export function entryEstimate(entry: ListEntry | undefined): number {
  return !entry || entry.kind === "song" ? ROW_ESTIMATE_PX : ENTRY_ESTIMATE_PX[entry.kind];
}
