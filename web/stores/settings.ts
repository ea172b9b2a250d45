import { create } from "zustand";
import { saveSetting } from "../bridge";
import {
  AREA_NAMES,
  DEFAULT_BIBLE_CONTENT_AREA,
  DEFAULT_BIBLE_TITLE_AREA,
  DEFAULT_CONTENT_AREA,
  DEFAULT_LYRICS_AREA,
  DEFAULT_SETTINGS,
  DEFAULT_TITLE_AREA,
  areaKeys,
  lookupSetting,
  parseArea,
  readNumberSetting,
  parseTheme,
  type AreaName,
  type AreaRect,
  type SettingsMap,
} from "./settings-model";

// Members whose stored key is the member's own name, except where noted.
const TEXT_MEMBERS = {
  songBackground: "songBackground",
  songBodyBackground: "songBodyBackground",
  bibleBackground: "bibleBackground",
  projectionMode: "projectionMode",
  songTitleColor: "songTitleColor",
  songLyricsColor: "songLyricsColor",
  bibleTitleColor: "bibleTitleColor",
  bibleLyricsColor: "bibleLyricsColor",
  feedbackUserName: "feedback_user_name",
  songTitleFont: "songTitleFont",
  songTitleWeight: "songTitleWeight",
  songLyricsFont: "songLyricsFont",
  songLyricsWeight: "songLyricsWeight",
  bibleTitleFont: "bibleTitleFont",
  bibleTitleWeight: "bibleTitleWeight",
  bibleLyricsFont: "bibleLyricsFont",
  bibleLyricsWeight: "bibleLyricsWeight",
  clockFont: "clockFont",
  clockColor: "clockColor",
  clockBgColor: "clockBgColor",
  clockBackground: "clockBackground",
  clockPosition: "clockPosition",
} as const;

const NUMBER_MEMBERS = {
  songTitleSize: "songTitleSize",
  songLyricsSize: "songLyricsSize",
  bibleTitleSize: "bibleTitleSize",
  bibleLyricsSize: "bibleLyricsSize",
  clockSize: "clockSize",
} as const;

type TextMember = keyof typeof TEXT_MEMBERS;
type NumberMember = keyof typeof NUMBER_MEMBERS;
// The feedback dialog writes its own key; the store offers no setter for it.
type TextSetterMember = Exclude<TextMember, "feedbackUserName">;

export type SettingsValues = { [K in TextMember]: string } & { [K in NumberMember]: number } & {
  [K in AreaName]: AreaRect;
} & { theme: string; subtitleFontSize: number };

type SettingsActions = { [K in TextSetterMember as `set${Capitalize<K>}`]: (value: string) => void } & {
  [K in NumberMember as `set${Capitalize<K>}`]: (value: number) => void;
} & { [K in AreaName as `set${Capitalize<K>}`]: (area: AreaRect) => void } & {
  setTheme: (theme: string) => void;
  setSubtitleFontSize: (size: number) => void;
  loadFromSettings: (settings: SettingsMap) => void;
};

export type SettingsState = SettingsValues & SettingsActions;

const AREA_LOG: Record<AreaName, string> = {
  titleArea: "Title area updated:",
  contentArea: "Content area updated:",
  lyricsArea: "Lyrics area updated:",
  bibleTitleArea: "Bible title area updated:",
  bibleContentArea: "Bible content area updated:",
};

const capitalize = (name: string) => name[0].toUpperCase() + name.slice(1);

export function parseSettingsValues(settings: SettingsMap): Omit<SettingsValues, "subtitleFontSize"> {
  const values: Record<string, unknown> = {};
  for (const [member, key] of Object.entries(TEXT_MEMBERS)) values[member] = lookupSetting(settings, key);
  for (const [member, key] of Object.entries(NUMBER_MEMBERS)) values[member] = readNumberSetting(settings, key);
  for (const area of AREA_NAMES) values[area] = parseArea(settings, area);
  values.theme = parseTheme(lookupSetting(settings, "theme"));
  return values as Omit<SettingsValues, "subtitleFontSize">;
}

/** Page-load values: the parsed defaults, but the built-in areas and the dark theme. */
export function initialSettingsValues(): SettingsValues {
  return {
    ...parseSettingsValues(DEFAULT_SETTINGS),
    theme: "dark",
    titleArea: { ...DEFAULT_TITLE_AREA },
    contentArea: { ...DEFAULT_CONTENT_AREA },
    lyricsArea: { ...DEFAULT_LYRICS_AREA },
    bibleTitleArea: { ...DEFAULT_BIBLE_TITLE_AREA },
    bibleContentArea: { ...DEFAULT_BIBLE_CONTENT_AREA },
    subtitleFontSize: 66,
  };
}

export const useSettingsStore = create<SettingsState>()((set) => {
  const actions: Record<string, unknown> = {};
  for (const [member, key] of Object.entries(TEXT_MEMBERS)) {
    if (member === "feedbackUserName") continue;
    actions[`set${capitalize(member)}`] = (value: string) => {
      set({ [member]: value } as Partial<SettingsState>);
      saveSetting(key, value);
    };
  }
  for (const [member, key] of Object.entries(NUMBER_MEMBERS)) {
    actions[`set${capitalize(member)}`] = (value: number) => {
      set({ [member]: value } as Partial<SettingsState>);
      saveSetting(key, String(value));
    };
  }
  for (const area of AREA_NAMES) {
    actions[`set${capitalize(area)}`] = (rect: AreaRect) => {
      set({ [area]: rect } as Partial<SettingsState>);
      const [top, left, width, height] = areaKeys(area);
      saveSetting(top, String(rect.top));
      saveSetting(left, String(rect.left));
      saveSetting(width, String(rect.width));
      saveSetting(height, String(rect.height));
      console.log(AREA_LOG[area], rect);
    };
  }
  return {
    ...initialSettingsValues(),
    ...(actions as SettingsActions),
    setTheme: (theme: string) => {
      set({ theme });
      saveSetting("theme", theme);
    },
    setSubtitleFontSize: (subtitleFontSize: number) => set({ subtitleFontSize }),
    loadFromSettings: (settings: SettingsMap) => set(parseSettingsValues(settings)),
  };
});
