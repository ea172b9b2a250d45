import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeNative, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import { song, songs } from "../test/songs";
import { useSongsStore, useSyncStore, type SearchPage } from ".";

let native: FakeNative;
const store = () => useSongsStore.getState();

beforeEach(() => {
  resetStores();
  native = installFakeNative();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  delete window.__TESSIVO__;
});

/** Answers search_songs from a catalogue of `total` songs, paged by limit and offset. */
function catalogue(total: number) {
  native.on("search_songs", (args) => {
    const offset = args.offset as number;
    const count = Math.max(0, Math.min(args.limit as number, total - offset));
    return { songs: songs(offset + 1, count), total_count: total };
  });
}

/** Each search_songs call waits until the test answers it. */
function manualSearches() {
  const pending: { args: Record<string, unknown>; answer: ReturnType<typeof deferred<SearchPage>> }[] = [];
  native.on("search_songs", (args) => {
    const answer = deferred<SearchPage>();
    pending.push({ args, answer });
    return answer.promise;
  });
  return pending;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("search paging", () => {
  it.each([
    [0, 0, false],
    [99, 99, false],
    [100, 100, false],
    [101, 100, true],
  ])("a total of %i shows %i songs, more: %s", async (total, shown, more) => {
    catalogue(total);
    await store().searchSongs("", "Todas");
    expect(store()).toMatchObject({ searchTotalCount: total, searchOffset: shown, searchHasMore: more });
    expect(store().searchResults).toHaveLength(shown);
  });

  it("101 songs: one further page of one song ends the list at 101", async () => {
    catalogue(101);
    await store().searchSongs("graça", "CIA");
    await store().loadMoreSongs();
    expect(store()).toMatchObject({ searchOffset: 101, searchHasMore: false, isLoadingMore: false });
    expect(store().searchResults.map((s) => s.id)).toEqual(songs(1, 101).map((s) => s.id));
    expect(native.callsOf("search_songs")[1]).toEqual({ query: "graça", category: "CIA", limit: 100, offset: 100 });
    expect(native.callsOf("log_action")).toEqual([{ action: "songs_load_more", details: null }]);
  });

  it("load-more while a page is loading, or with nothing more, invokes nothing", async () => {
    catalogue(100);
    await store().searchSongs("", "Todas");
    await store().loadMoreSongs();
    expect(native.callsOf("search_songs")).toHaveLength(1);

    const pending = manualSearches();
    useSongsStore.setState({ searchHasMore: true });
    const first = store().loadMoreSongs();
    const second = store().loadMoreSongs();
    expect(pending).toHaveLength(1);
    expect(store().isLoadingMore).toBe(true);
    pending[0].answer.resolve({ songs: [song(500)], total_count: 101 });
    await Promise.all([first, second]);
    expect(store().isLoadingMore).toBe(false);
  });

  it("the next page continues the list shown, not the box text that changed since", async () => {
    catalogue(250);
    await store().searchSongs("amor", "CIA");
    store().setSearchQuery("paz");
    store().setSelectedCategory("Avulsos");
    await store().loadMoreSongs();
    expect(native.callsOf("search_songs")[1]).toMatchObject({ query: "amor", category: "CIA", offset: 100 });
  });

  it("a failed next page clears the loading flag and reports store.loadMoreSongs", async () => {
    catalogue(150);
    await store().searchSongs("", "Todas");
    native.on("search_songs", () => {
      throw "Erro ao executar busca: x";
    });
    await store().loadMoreSongs();
    expect(store()).toMatchObject({ isLoadingMore: false, searchOffset: 100 });
    expect(JSON.parse(native.callsOf("track_event")[0].payload as string).source).toBe("store.loadMoreSongs");
  });

  it("a page that arrives after a newer search replaced the list is dropped", async () => {
    const pending = manualSearches();
    const first = store().searchSongs("amor", "Todas");
    pending[0].answer.resolve({ songs: songs(1, 100), total_count: 300 });
    await first;
    const more = store().loadMoreSongs();
    const replacing = store().searchSongs("paz", "Todas");
    pending[2].answer.resolve({ songs: [song(900), song(901)], total_count: 2 });
    await replacing;
    pending[1].answer.resolve({ songs: songs(101, 100), total_count: 300 });
    await more;
    expect(store().searchResults.map((s) => s.id)).toEqual([900, 901]);
    expect(store()).toMatchObject({ searchOffset: 2, searchTotalCount: 2, searchHasMore: false, isLoadingMore: false });
    expect(native.callsOf("log_action")).toEqual([]);
  });

  it("the new list can page while a dropped page is still in flight", async () => {
    const pending = manualSearches();
    const first = store().searchSongs("a", "Todas");
    pending[0].answer.resolve({ songs: songs(1, 100), total_count: 300 });
    await first;
    const stale = store().loadMoreSongs();
    const replacing = store().searchSongs("b", "Todas");
    pending[2].answer.resolve({ songs: songs(1000, 100), total_count: 150 });
    await replacing;
    const fresh = store().loadMoreSongs();
    expect(pending).toHaveLength(4);
    pending[1].answer.resolve({ songs: songs(101, 100), total_count: 300 });
    await stale;
    expect(store().isLoadingMore).toBe(true);
    pending[3].answer.resolve({ songs: songs(1100, 50), total_count: 150 });
    await fresh;
    expect(store().searchResults).toHaveLength(150);
    expect(store().searchResults[100].id).toBe(1100);
  });

  it("an earlier search answering last does not replace the newer one's list", async () => {
    const pending = manualSearches();
    const older = store().searchSongs("am", "Todas");
    const newer = store().searchSongs("amor", "Todas");
    pending[1].answer.resolve({ songs: [song(2)], total_count: 1 });
    await newer;
    pending[0].answer.resolve({ songs: [song(1), song(3)], total_count: 2 });
    await older;
    expect(store()).toMatchObject({ appliedSearchQuery: "amor", searchTotalCount: 1 });
    expect(store().searchResults.map((s) => s.id)).toEqual([2]);
  });

  it.each([
    ["a query", "graça", undefined, 1],
    ["blanks only", "   ", undefined, 0],
    ["track false", "graça", { track: false }, 0],
  ])("search telemetry with %s", async (_name, query, options, tracked) => {
    catalogue(3);
    await store().searchSongs(query, "Todas", options);
    const events = native.callsOf("track_event");
    expect(events).toHaveLength(tracked);
    if (tracked) expect(events[0]).toEqual({ eventType: "search_performed", payload: JSON.stringify({ query, category: "Todas", results: 3 }) });
  });

  it("a failed search leaves the list and reports store.searchSongs", async () => {
    catalogue(5);
    await store().searchSongs("", "Todas");
    native.on("search_songs", () => {
      throw "Erro ao preparar busca: x";
    });
    await expect(store().searchSongs("x", "Todas")).resolves.toBeUndefined();
    expect(store().searchResults).toHaveLength(5);
    expect(native.callsOf("track_event")[0].payload).toBe('{"source":"store.searchSongs","message":"Erro ao preparar busca: x"}');
  });

  it("the editor list pages on its own, with its own query and no telemetry", async () => {
    catalogue(101);
    await store().searchEditorSongs("fé", "Avulsos");
    await store().loadMoreEditorSongs();
    expect(store()).toMatchObject({ editorSearchOffset: 101, editorSearchHasMore: false, editorAppliedQuery: "fé", searchOffset: 0 });
    expect(native.callsOf("search_songs")[1]).toEqual({ query: "fé", category: "Avulsos", limit: 100, offset: 100 });
    expect(native.callsOf("track_event")).toEqual([]);
    expect(native.callsOf("log_action")).toEqual([]);
  });
});

describe("selection and playlist", () => {
  it.each([
    ["Todas keeps the song", "Todas", true],
    ["the song's collection keeps it", "CIA", true],
    ["another collection clears it", "Avulsos", false],
  ])("%s", (_name, category, kept) => {
    store().setSelectedSong(song(1));
    store().setSelectedCategory(category);
    expect(store().selectedSong !== null).toBe(kept);
  });

  it("adding a song already in the playlist neither tracks, logs nor appends", () => {
    store().addToPlaylist(song(1));
    store().addToPlaylist(song(1, { title: "Outro título" }));
    expect(store().playlist).toHaveLength(1);
    expect(native.callsOf("track_event")).toHaveLength(1);
    expect(native.callsOf("log_action")).toEqual([{ action: "add_to_playlist", details: '{"title":"Louvor 1","collection":"CIA"}' }]);
  });

  it.each([
    ["to the list's length changes nothing", 0, 3, [1, 2, 3]],
    ["below zero changes nothing", 1, -1, [1, 2, 3]],
    ["the last entry to 0 puts it first", 2, 0, [3, 1, 2]],
    ["the first entry to the end", 0, 2, [2, 3, 1]],
    ["from a position outside the list changes nothing", 5, 0, [1, 2, 3]],
  ])("moving %s", (_name, from, to, ids) => {
    useSongsStore.setState({ playlist: [song(1), song(2), song(3)] });
    store().moveSongInPlaylist(from, to);
    expect(store().playlist.map((s) => s.id)).toEqual(ids);
  });

  it("removing logs the title; a position outside the list removes nothing", () => {
    useSongsStore.setState({ playlist: [song(1), song(2)] });
    store().removeFromPlaylist(5);
    store().removeFromPlaylist(0);
    expect(store().playlist.map((s) => s.id)).toEqual([2]);
    expect(native.callsOf("log_action")).toEqual([{ action: "remove_from_playlist", details: '{"title":"Louvor 1"}' }]);
  });
});

describe("add, update and import", () => {
  it.each([
    ["the native duplicate text", "Já existe um louvor com o título 'Luz' nesta coleção", { duplicate: true, existingTitle: "Luz" }, 0],
    ["another failure", "Erro ao inserir louvor: disk", { duplicate: false, success: false, error: "Erro ao inserir louvor: disk" }, 1],
  ])("an add refused with %s", async (_name, text, result, reports) => {
    native.on("add_song", () => {
      throw text;
    });
    await expect(store().addSongToCollection("  Luz ", "a", "CIA")).resolves.toEqual(result);
    expect(native.callsOf("add_song")).toEqual([{ title: "Luz", content: "a", collectionName: "CIA", number: null }]);
    expect(native.callsOf("track_event")).toHaveLength(reports);
  });

  it("a successful add refreshes the library with the box query, untracked", async () => {
    catalogue(1);
    useSongsStore.setState({ searchQuery: "luz", selectedCategory: "CIA" });
    await expect(store().addSongToCollection("Luz", "a", "CIA", 7)).resolves.toEqual({ duplicate: false });
    expect(native.callsOf("search_songs")).toEqual([{ query: "luz", category: "CIA", limit: 100, offset: 0 }]);
    expect(native.callsOf("track_event")).toEqual([]);
  });

  it.each([
    ["the native duplicate text", "Já existe um louvor com o título 'X' nesta coleção", { success: false, duplicate: true }, []],
    ["an empty title", "Título não pode ser vazio", { success: false, error: "Título não pode ser vazio" }, ["store.updateSong"]],
  ])("an update refused with %s", async (_name, text, result, sources) => {
    native.on("update_song", () => {
      throw text;
    });
    await expect(store().updateSong(1, { title: " ", content: "", collection: "CIA" })).resolves.toEqual(result);
    expect(native.callsOf("track_event").map((c) => JSON.parse(c.payload as string).source)).toEqual(sources);
  });

  it("a successful update patches the editor entry", async () => {
    catalogue(0);
    useSongsStore.setState({ editorSearchResults: [song(1), song(2)] });
    await expect(store().updateSong(2, { title: " Novo ", content: "x", collection: "Avulsos" })).resolves.toEqual({ success: true });
    expect(store().editorSearchResults[1]).toMatchObject({ id: 2, title: "Novo", content: "x", collection: "Avulsos", number: 2 });
    expect(native.callsOf("update_song")).toEqual([{ id: 2, newTitle: "Novo", content: "x", collectionName: "Avulsos", number: null }]);
  });

  it("a setlist whose songs are all queued appends nothing and still tracks added 0", async () => {
    useSongsStore.setState({ playlist: [song(1), song(2)] });
    native.on("import_setlist", () => ({ songs: [song(2), song(1)], notFoundTitles: ["Sumiu"] }));
    await expect(store().importSetlist("abc")).resolves.toEqual({ addedCount: 0, notFoundTitles: ["Sumiu"] });
    expect(store().playlist).toHaveLength(2);
    expect(native.callsOf("track_event")).toEqual([
      { eventType: "setlist_imported", payload: '{"setlistId":"abc","total":2,"added":0,"notFound":1}' },
    ]);
  });

  it("a failed import passes the error text on", async () => {
    native.on("import_setlist", () => {
      throw "Setlist não encontrado";
    });
    await expect(store().importSetlist("zz")).rejects.toBe("Setlist não encontrado");
    expect(native.callsOf("log_action")[0]).toEqual({ action: "import_setlist", details: '{"setlistId":"zz"}' });
  });
});

describe("triggerSync", () => {
  it("a successful sync stores the time, refreshes the library and answers the counts", async () => {
    catalogue(2);
    native.on("sync_songs_cmd", () => ({ updated: 1, added: 2, removed: 0 }));
    const result = await useSyncStore.getState().triggerSync();
    expect(result).toEqual({ success: true, updated: 1, added: 2, removed: 0 });
    const { lastSyncAt, isSyncing } = useSyncStore.getState();
    expect(isSyncing).toBe(false);
    expect(lastSyncAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(native.callsOf("save_setting")).toEqual([{ key: "last_sync_at", value: lastSyncAt }]);
    expect(native.callsOf("search_songs")).toHaveLength(1);
  });

  it("a failed sync is a failure with its text, never zero changes", async () => {
    native.on("sync_songs_cmd", () => {
      throw "Erro ao conectar com API: timeout";
    });
    const result = await useSyncStore.getState().triggerSync();
    expect(result).toEqual({ success: false, error: "Erro ao conectar com API: timeout" });
    expect(result).not.toHaveProperty("updated");
    expect(useSyncStore.getState()).toMatchObject({ isSyncing: false, lastSyncAt: null });
    expect(native.callsOf("save_setting")).toEqual([]);
    expect(native.callsOf("track_event")[0].payload).toBe('{"source":"store.syncSongs","message":"Erro ao conectar com API: timeout"}');
    expect(native.callsOf("log_action")).toEqual([{ action: "sync_songs", details: null }]);
  });

  it("sets isSyncing while the command runs", async () => {
    const answer = deferred<unknown>();
    native.on("sync_songs_cmd", () => answer.promise);
    catalogue(0);
    const running = useSyncStore.getState().triggerSync();
    expect(useSyncStore.getState().isSyncing).toBe(true);
    answer.resolve({ updated: 0, added: 0, removed: 0 });
    await running;
    await tick();
    expect(useSyncStore.getState().isSyncing).toBe(false);
  });
});
