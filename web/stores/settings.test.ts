import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import {
  DEFAULT_SETTINGS,
  useAppInitStore,
  useAudioStore,
  useSettingsStore,
  useSyncStore,
  useUiStore,
  type SettingsMap,
} from ".";

let native: FakeNative;

beforeEach(() => {
  resetStores();
  native = installFakeNative();
  native.on("search_songs", () => ({ songs: [], total_count: 0 }));
});
afterEach(() => {
  delete window.__TESSIVO__;
});

async function initWith(settings: SettingsMap) {
  native.on("init_database", () => ({ collections: [], settings, lastSyncAt: null, autoSyncEnabled: true }));
  await useAppInitStore.getState().initializeStore();
}

describe("initializeStore", () => {
  it("an empty settings table gives every default, with the stored area defaults (15/85)", async () => {
    await initWith({});
    const s = useSettingsStore.getState();
    expect(s).toMatchObject({
      songBackground: "/backgrounds/bg-song.png",
      songBodyBackground: "/backgrounds/bg-song-body.png",
      bibleBackground: "/backgrounds/bg-bible.png",
      projectionMode: "default",
      theme: "dark",
      songTitleSize: 32,
      songLyricsSize: 72,
      bibleTitleSize: 40,
      bibleLyricsSize: 64,
      bibleLyricsWeight: "medium",
      clockSize: 120,
      clockBackground: "",
      clockPosition: "center",
      feedbackUserName: "",
      subtitleFontSize: 66,
      titleArea: { top: 0, left: 0, width: 100, height: 15 },
      contentArea: { top: 15, left: 0, width: 100, height: 85 },
      lyricsArea: { top: 0, left: 0, width: 100, height: 100 },
      bibleTitleArea: { top: 0, left: 0, width: 100, height: 15 },
      bibleContentArea: { top: 15, left: 0, width: 100, height: 85 },
    });
    expect(useAudioStore.getState().endProjectionOnAudioEnd).toBe(true);
    expect(useSyncStore.getState()).toMatchObject({ autoSyncEnabled: true, lastSyncAt: null });
    expect(useUiStore.getState().lastProjectedMonitor).toBeNull();
    expect(useAppInitStore.getState()).toMatchObject({ isInitialized: true, isLoading: false });
    expect(native.callsOf("search_songs")).toEqual([{ query: "", category: "Todas", limit: 100, offset: 0 }]);
    expect(native.callsOf("track_event")).toEqual([]);
    expect(native.callsOf("save_setting")).toEqual([]);
  });

  it("a failed load keeps the built-in 11/89 areas and the dark theme, reports store.init", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    native.on("init_database", () => {
      throw "Erro ao acessar banco: poisoned";
    });
    await expect(useAppInitStore.getState().initializeStore()).resolves.toBeUndefined();
    const s = useSettingsStore.getState();
    expect(s.titleArea).toEqual({ top: 0, left: 0, width: 100, height: 11 });
    expect(s.contentArea).toEqual({ top: 11, left: 0, width: 100, height: 89 });
    expect(s.bibleContentArea).toEqual({ top: 11, left: 0, width: 100, height: 89 });
    expect(s.theme).toBe("dark");
    expect(useAppInitStore.getState()).toMatchObject({ isInitialized: true, isLoading: false });
    expect(consoleError).toHaveBeenCalledWith("Erro ao inicializar store:", "Erro ao acessar banco: poisoned");
    expect(native.callsOf("track_event")).toEqual([
      { eventType: "error", payload: '{"source":"store.init","message":"Erro ao acessar banco: poisoned"}' },
    ]);
    expect(native.callsOf("search_songs")).toEqual([]);
  });

  it("a failed first search is the search's own failure, not the load's", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    native.on("search_songs", () => {
      throw "Erro ao executar listagem: x";
    });
    await initWith({ theme: "light" });
    expect(useSettingsStore.getState().theme).toBe("light");
    expect(useAppInitStore.getState().isInitialized).toBe(true);
    const sources = native.callsOf("track_event").map((c) => JSON.parse(c.payload as string).source);
    expect(sources).toEqual(["store.searchSongs"]);
  });
});

describe("parsing stored texts", () => {
  it.each<[string, SettingsMap, () => unknown, unknown]>([
    ["empty songTitleSize gives 0", { songTitleSize: "" }, () => useSettingsStore.getState().songTitleSize, 0],
    ["missing songTitleSize gives 32", {}, () => useSettingsStore.getState().songTitleSize, 32],
    ["null value counts as absent", { songTitleSize: null }, () => useSettingsStore.getState().songTitleSize, 32],
    ["fractions are kept", { songLyricsSize: "60.5" }, () => useSettingsStore.getState().songLyricsSize, 60.5],
    ["no number gives the default", { clockSize: "big" }, () => useSettingsStore.getState().clockSize, 120],
    ["auto sync \"False\" stays on", { auto_sync_enabled: "False" }, () => useSyncStore.getState().autoSyncEnabled, true],
    ["auto sync \"0\" stays on", { auto_sync_enabled: "0" }, () => useSyncStore.getState().autoSyncEnabled, true],
    ["auto sync \"false\" is off", { auto_sync_enabled: "false" }, () => useSyncStore.getState().autoSyncEnabled, false],
    ["end on audio end \"false\" is off", { endProjectionOnAudioEnd: "false" }, () => useAudioStore.getState().endProjectionOnAudioEnd, false],
    ["theme \"light \" gives dark", { theme: "light " }, () => useSettingsStore.getState().theme, "dark"],
    ["theme \"system\" gives dark", { theme: "system" }, () => useSettingsStore.getState().theme, "dark"],
    ["theme \"light\" is kept", { theme: "light" }, () => useSettingsStore.getState().theme, "light"],
    ["theme \"Dark\" gives dark", { theme: "Dark" }, () => useSettingsStore.getState().theme, "dark"],
    ["empty last_sync_at gives null", { last_sync_at: "" }, () => useSyncStore.getState().lastSyncAt, null],
    ["last_sync_at is kept", { last_sync_at: "2026-01-02T03:04:05.000Z" }, () => useSyncStore.getState().lastSyncAt, "2026-01-02T03:04:05.000Z"],
    ["empty last monitor gives null", { last_projected_monitor: "" }, () => useUiStore.getState().lastProjectedMonitor, null],
    ["last monitor is kept", { last_projected_monitor: "HDMI-1" }, () => useUiStore.getState().lastProjectedMonitor, "HDMI-1"],
    ["an empty background stays empty", { songBackground: "" }, () => useSettingsStore.getState().songBackground, ""],
    ["the feedback name has its own key", { feedback_user_name: "Ana" }, () => useSettingsStore.getState().feedbackUserName, "Ana"],
    [
      "a lone titleAreaTop mixes with the defaults",
      { titleAreaTop: "5" },
      () => useSettingsStore.getState().titleArea,
      { top: 5, left: 0, width: 100, height: 15 },
    ],
    [
      "every key of an area is read",
      { lyricsAreaTop: "10", lyricsAreaLeft: "5", lyricsAreaWidth: "90", lyricsAreaHeight: "80.5" },
      () => useSettingsStore.getState().lyricsArea,
      { top: 10, left: 5, width: 90, height: 80.5 },
    ],
  ])("%s", async (_name, settings, read, expected) => {
    await initWith(settings);
    expect(read()).toEqual(expected);
  });

  // A number the table holds as text may be anything a hand or a broken write left there; each of these
  // must come back as the key's default and be logged, never as NaN, Infinity or a size no layout ends at.
  it.each<[string, string]>([
    ["NaN", "NaN"],
    ["Infinity", "Infinity"],
    ["-Infinity", "-Infinity"],
    ["1e400 (beyond a double)", "1e400"],
    ["1e100", "1e100"],
    ["-1e100", "-1e100"],
    ["just beyond a million", "1000001"],
    ["no number", "grande"],
    ["a number with a unit", "72px"],
  ])("a stored %s falls back to each number key's default", async (_name, text) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const sizes = ["songTitleSize", "songLyricsSize", "bibleTitleSize", "bibleLyricsSize", "clockSize"] as const;
    const areaKeys = ["Top", "Left", "Width", "Height"].map((k) => `contentArea${k}`);
    await initWith(Object.fromEntries([...sizes, ...areaKeys].map((key) => [key, text])));
    const s = useSettingsStore.getState();
    expect(Object.fromEntries(sizes.map((k) => [k, s[k]]))).toEqual({
      songTitleSize: 32,
      songLyricsSize: 72,
      bibleTitleSize: 40,
      bibleLyricsSize: 64,
      clockSize: 120,
    });
    expect(s.contentArea).toEqual({ top: 15, left: 0, width: 100, height: 85 });
    expect(warn).toHaveBeenCalledWith(`[db] Valor inválido para songLyricsSize: "${text}"; usando o padrão 72`);
    expect(warn).toHaveBeenCalledTimes(sizes.length + areaKeys.length);
  });

  it("a number up to a million, negative or not, is kept as stored", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await initWith({ songLyricsSize: "1000000", titleAreaTop: "-5", clockSize: " 90 " });
    const s = useSettingsStore.getState();
    expect([s.songLyricsSize, s.titleArea.top, s.clockSize]).toEqual([1000000, -5, 90]);
    expect(warn).not.toHaveBeenCalled();
  });

  it("the page's defaults table has one text per key", () => {
    for (const value of Object.values(DEFAULT_SETTINGS)) expect(typeof value).toBe("string");
    expect(DEFAULT_SETTINGS.last_projected_monitor).toBeUndefined();
  });
});

describe("settings setters write their keys as text", () => {
  it.each<[string, () => void, [string, string][]]>([
    ["a text", () => useSettingsStore.getState().setSongBackground("/tmp/a.png"), [["songBackground", "/tmp/a.png"]]],
    ["a number", () => useSettingsStore.getState().setSongTitleSize(40.5), [["songTitleSize", "40.5"]]],
    ["the theme as given", () => useSettingsStore.getState().setTheme("system"), [["theme", "system"]]],
    ["the projection mode", () => useSettingsStore.getState().setProjectionMode("subtitle"), [["projectionMode", "subtitle"]]],
    [
      "an area as four keys in order",
      () => useSettingsStore.getState().setContentArea({ top: 20, left: 1, width: 98, height: 79 }),
      [
        ["contentAreaTop", "20"],
        ["contentAreaLeft", "1"],
        ["contentAreaWidth", "98"],
        ["contentAreaHeight", "79"],
      ],
    ],
    ["audio flag", () => useAudioStore.getState().setEndProjectionOnAudioEnd(false), [["endProjectionOnAudioEnd", "false"]]],
    ["auto sync flag", () => useSyncStore.getState().setAutoSyncEnabled(true), [["auto_sync_enabled", "true"]]],
    ["subtitle size is not stored", () => useSettingsStore.getState().setSubtitleFontSize(50), []],
  ])("%s", (_name, act, writes) => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    act();
    expect(native.callsOf("save_setting").map((c) => [c.key, c.value])).toEqual(writes);
  });

  it("a failed write keeps the new value in memory", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    native.on("save_setting", () => {
      throw "Erro ao salvar setting: x";
    });
    useSettingsStore.getState().setClockColor("#ff0000");
    await Promise.resolve();
    expect(useSettingsStore.getState().clockColor).toBe("#ff0000");
  });
});
