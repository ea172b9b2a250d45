// The console's display preferences: the stored keys, their defaults and how each stored
// text becomes a typed value. The native side keeps them as plain text pairs.

export const SONG_COLLECTIONS = ["Coletânea", "CIA", "Avulsos"] as const;
export const EDITABLE_COLLECTIONS = SONG_COLLECTIONS.filter((c) => c !== "Coletânea");

export interface AreaRect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export const DEFAULT_TITLE_AREA: AreaRect = { top: 0, left: 0, width: 100, height: 11 };
export const DEFAULT_CONTENT_AREA: AreaRect = { top: 11, left: 0, width: 100, height: 89 };
export const DEFAULT_LYRICS_AREA: AreaRect = { top: 0, left: 0, width: 100, height: 100 };
export const DEFAULT_BIBLE_TITLE_AREA: AreaRect = { top: 0, left: 0, width: 100, height: 11 };
export const DEFAULT_BIBLE_CONTENT_AREA: AreaRect = { top: 11, left: 0, width: 100, height: 89 };

export const AREA_NAMES = ["titleArea", "contentArea", "lyricsArea", "bibleTitleArea", "bibleContentArea"] as const;
export type AreaName = (typeof AREA_NAMES)[number];

function areaDefaults(name: AreaName, top: number, left: number, width: number, height: number): Record<string, string> {
  return {
    [`${name}Top`]: String(top),
    [`${name}Left`]: String(left),
    [`${name}Width`]: String(width),
    [`${name}Height`]: String(height),
  };
}

export const DEFAULT_SETTINGS: Readonly<Record<string, string>> = {
  songBackground: "/backgrounds/bg-song.png",
  songBodyBackground: "/backgrounds/bg-song-body.png",
  bibleBackground: "/backgrounds/bg-bible.png",
  projectionMode: "default",
  theme: "system",
  songTitleColor: "#ffffff",
  songLyricsColor: "#ffffff",
  bibleTitleColor: "#ffffff",
  bibleLyricsColor: "#ffffff",
  endProjectionOnAudioEnd: "true",
  auto_sync_enabled: "true",
  feedback_user_name: "",
  last_sync_at: "",
  songTitleFont: "Inter",
  songTitleSize: "32",
  songTitleWeight: "bold",
  songLyricsFont: "Inter",
  songLyricsSize: "72",
  songLyricsWeight: "bold",
  bibleTitleFont: "Inter",
  bibleTitleSize: "40",
  bibleTitleWeight: "bold",
  bibleLyricsFont: "Inter",
  bibleLyricsSize: "64",
  bibleLyricsWeight: "medium",
  clockFont: "Inter",
  clockSize: "120",
  clockColor: "#ffffff",
  clockBgColor: "#000000",
  clockBackground: "",
  clockPosition: "center",
  ...areaDefaults("titleArea", 0, 0, 100, 15),
  ...areaDefaults("contentArea", 15, 0, 100, 85),
  ...areaDefaults("lyricsArea", 0, 0, 100, 100),
  ...areaDefaults("bibleTitleArea", 0, 0, 100, 15),
  ...areaDefaults("bibleContentArea", 15, 0, 100, 85),
};

/** The settings map of `init_database`: every row of the settings table. */
export type SettingsMap = Record<string, string | null | undefined>;

/** A stored text wins even when empty; the default applies only to an absent key. */
export function lookupSetting(settings: SettingsMap, key: string): string {
  const stored = settings[key];
  return stored === undefined || stored === null ? (DEFAULT_SETTINGS[key] ?? "") : stored;
}

/** Beyond this no size or area of the page means anything, and the fitting of a slide would not end. */
export const MAX_NUMBER_SETTING = 1e6;

/**
 * A number key's stored text as a number: "" gives 0; a text that is no finite number, or one beyond
 * a million either way, gives the key's default, so no NaN (sent as null) or runaway size reaches a command.
 */
export function readNumberSetting(settings: SettingsMap, key: string): number {
  const text = lookupSetting(settings, key);
  const value = Number(text);
  if (Number.isFinite(value) && Math.abs(value) <= MAX_NUMBER_SETTING) return value;
  const fallback = Number(DEFAULT_SETTINGS[key] ?? 0);
  console.warn(`[db] Valor inválido para ${key}: "${text}"; usando o padrão ${fallback}`);
  return fallback;
}

export function parseBooleanSetting(text: string): boolean {
  return text !== "false";
}

export type Theme = "light" | "dark";

export function parseTheme(text: string): Theme {
  return text === "light" || text === "dark" ? text : "dark";
}

export function parseArea(settings: SettingsMap, name: AreaName): AreaRect {
  const num = (suffix: string) => readNumberSetting(settings, `${name}${suffix}`);
  return { top: num("Top"), left: num("Left"), width: num("Width"), height: num("Height") };
}

/** The four keys of an area, in the order they are written back. */
export function areaKeys(name: AreaName): [string, string, string, string] {
  return [`${name}Top`, `${name}Left`, `${name}Width`, `${name}Height`];
}
