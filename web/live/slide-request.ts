// What one slide of a song or passage looks like on the projection screen, and how it is sent.
import { getSlideBackground, getSlideTitle, isBibleItem, type SlideItem } from "../slides";
import type { ProjectSlideArgs } from "../projection/payload";
import type { AreaRect, FrozenContent, SettingsValues } from "../stores";

/** The settings a slide request reads. The list is the type: a setting left out of it is a type error where it is read. */
export const REQUEST_SETTING_KEYS = [
  "songBackground",
  "songBodyBackground",
  "bibleBackground",
  "songTitleColor",
  "songLyricsColor",
  "bibleTitleColor",
  "bibleLyricsColor",
  "songTitleFont",
  "songTitleSize",
  "songTitleWeight",
  "songLyricsFont",
  "songLyricsSize",
  "songLyricsWeight",
  "bibleTitleFont",
  "bibleTitleSize",
  "bibleTitleWeight",
  "bibleLyricsFont",
  "bibleLyricsSize",
  "bibleLyricsWeight",
  "projectionMode",
  "subtitleFontSize",
  "titleArea",
  "contentArea",
  "lyricsArea",
  "bibleTitleArea",
  "bibleContentArea",
] as const satisfies readonly (keyof SettingsValues)[];

export type RequestSettings = Pick<SettingsValues, (typeof REQUEST_SETTING_KEYS)[number]>;

/** The settings a slide request reads, out of the settings store's state. */
export function requestSettings(state: SettingsValues): RequestSettings {
  return Object.fromEntries(REQUEST_SETTING_KEYS.map((k) => [k, state[k]])) as RequestSettings;
}

// The clock's own fields aside, the console gives every field of a slide: none is left to the native default,
// and a field added to the slide's list is a type error here until the console fills it.
type ClockFields = "isFinished" | "clockBgColor" | "clockBackground" | "clockPosition";
export type ConsoleSlideArgs = Required<Omit<ProjectSlideArgs, ClockFields>>;

/** One slide as the console asks for it: its arguments without the monitor, each with a value. */
export type SlideRequest = { [K in Exclude<keyof ConsoleSlideArgs, "monitor" | "itemType">]: NonNullable<ConsoleSlideArgs[K]> } & {
  itemType: "song" | "bible";
};

/** The fields in this order make the slide's key (slideKey). */
export function buildSlideRequest(item: SlideItem | null, slides: readonly string[], index: number, s: RequestSettings): SlideRequest | null {
  if (!item || index < 0 || index >= slides.length) return null;
  const bible = isBibleItem(item);
  return {
    content: slides[index],
    background: getSlideBackground(item, index, s.songBackground, s.songBodyBackground, s.bibleBackground),
    itemType: bible ? "bible" : "song",
    title: getSlideTitle(item, index),
    titleColor: bible ? s.bibleTitleColor : s.songTitleColor,
    lyricsColor: bible ? s.bibleLyricsColor : s.songLyricsColor,
    titleFont: bible ? s.bibleTitleFont : s.songTitleFont,
    titleSize: bible ? s.bibleTitleSize : s.songTitleSize,
    titleWeight: bible ? s.bibleTitleWeight : s.songTitleWeight,
    lyricsFont: bible ? s.bibleLyricsFont : s.songLyricsFont,
    lyricsSize: bible ? s.bibleLyricsSize : s.projectionMode === "subtitle" ? s.subtitleFontSize : s.songLyricsSize,
    lyricsWeight: bible ? s.bibleLyricsWeight : s.songLyricsWeight,
    projectionMode: s.projectionMode,
    titleArea: s.titleArea,
    contentArea: s.contentArea,
    lyricsArea: s.lyricsArea,
    bibleTitleArea: s.bibleTitleArea,
    bibleContentArea: s.bibleContentArea,
  };
}

export function slideKey(monitor: string, request: SlideRequest): string {
  return `${monitor}:${JSON.stringify(request)}`;
}

const rect = ({ top, left, width, height }: AreaRect): AreaRect => ({ top, left, width, height });

export function projectSlideArgs(monitor: string, r: SlideRequest, projectionMode: string): ConsoleSlideArgs {
  return {
    monitor,
    title: r.title || "",
    content: r.content,
    background: r.background || null,
    itemType: r.itemType || "song",
    titleColor: r.titleColor,
    lyricsColor: r.lyricsColor,
    titleFont: r.titleFont,
    titleSize: r.titleSize,
    titleWeight: r.titleWeight,
    lyricsFont: r.lyricsFont,
    lyricsSize: r.lyricsSize,
    lyricsWeight: r.lyricsWeight,
    projectionMode: r.projectionMode || projectionMode,
    titleArea: rect(r.titleArea),
    contentArea: rect(r.contentArea),
    lyricsArea: rect(r.lyricsArea),
    bibleTitleArea: rect(r.bibleTitleArea),
    bibleContentArea: rect(r.bibleContentArea),
  };
}

/** What the live panel shows in place of the live slide while the screen is frozen. */
export function frozenSlideContent(item: SlideItem, slides: readonly string[], index: number, s: RequestSettings): FrozenContent {
  const bible = isBibleItem(item);
  return {
    type: "slide",
    content: slides[index] ?? "",
    title: getSlideTitle(item, index),
    background: getSlideBackground(item, index, s.songBackground, s.songBodyBackground, s.bibleBackground),
    itemType: bible ? "bible" : "song",
    titleColor: bible ? s.bibleTitleColor : s.songTitleColor,
    lyricsColor: bible ? s.bibleLyricsColor : s.songLyricsColor,
    projectionMode: s.projectionMode,
    subtitleFontSize: s.subtitleFontSize,
  };
}
