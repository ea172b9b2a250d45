import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installFakeNative, type FakeNative } from "../../test/fake-native";
import { resetStores } from "../../test/reset-stores";
import { song, songs } from "../../test/songs";
import { useSongsStore, type Song } from "../../stores";
import { SongSearchPanel } from "./SongSearchPanel";
import { counterText, isNewSong, splitNewSongs } from "./song-list";
import { pageRetryDelay } from "../../components/usePageLoader";

// Rendering the list in jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

let native: FakeNative;
const HOUR = 3_600_000;

// jsdom lays nothing out: give the list an 800 px viewport and every measured row 52 px.
const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset.index !== undefined ? 52 : 0;
    },
  });
  vi.useFakeTimers();
  resetStores();
  native = installFakeNative();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  Object.defineProperty(Element.prototype, "clientHeight", height);
  delete window.__TESSIVO__;
});

/** A library of `total` songs answered page by page, optionally failing some offsets. */
function library(all: Song[], failAt: Set<number> = new Set()) {
  native.on("search_songs", (args) => {
    const offset = args.offset as number;
    if (failAt.has(offset)) throw "Erro ao executar listagem: disk I/O error";
    return { songs: all.slice(offset, offset + (args.limit as number)), total_count: all.length };
  });
}

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

/** Scrolls the list, as the operator's wheel would; by default past its end. */
async function scrollToEnd(top = 52 * 1000) {
  const list = screen.getByTestId("song-list");
  Object.defineProperty(list, "scrollTop", { configurable: true, writable: true, value: top });
  fireEvent.scroll(list);
  await tick(0);
}
const counter = () => screen.getByTestId("song-counter").textContent;
const offsets = () => native.callsOf("search_songs").map((c) => c.offset);

describe("counter line", () => {
  it.each([
    [100, 250, "Exibindo 100 de 250 louvores"],
    [200, 250, "Exibindo 200 de 250 louvores"],
    [250, 250, "250 louvores"],
    [1, 1, "1 louvor"],
    [0, 0, "0 louvores"],
  ])("%i of %i", (loaded, total, text) => {
    expect(counterText(loaded, total)).toBe(text);
  });

  it("pages through 250 songs as the end of the list is rendered, then drops the loader", async () => {
    library(songs(1, 250));
    render(<SongSearchPanel />);
    const seen: (string | null)[] = [];
    new MutationObserver(() => seen.push(counter())).observe(screen.getByTestId("song-counter"), { childList: true, characterData: true, subtree: true });
    // The first page comes from the debounced search; every page after it from the loader entry.
    await tick(300);
    expect(offsets()).toEqual([0]); // the end of the list is not on screen yet
    expect(document.querySelectorAll("[data-index]").length).toBeLessThan(30); // virtualised
    await scrollToEnd();
    await scrollToEnd();
    expect(seen).toEqual(["Exibindo 100 de 250 louvores", "Exibindo 200 de 250 louvores", "250 louvores"]);
    expect(offsets()).toEqual([0, 100, 200]);
    expect(screen.queryByText("Carregando…")).toBeNull();
  });
});

describe("paging failures", () => {
  it("a failed page is asked again only after a pause that grows", async () => {
    const fail = new Set([100]);
    library(songs(1, 250), fail);
    render(<SongSearchPanel />);
    await tick(300);
    await scrollToEnd();
    expect(offsets()).toEqual([0, 100]);
    await tick(900);
    expect(offsets()).toEqual([0, 100]);
    await tick(100); // 1 s after the failure
    expect(offsets()).toEqual([0, 100, 100]);
    await tick(1900);
    expect(offsets()).toEqual([0, 100, 100]);
    fail.clear();
    await tick(100); // 2 s after the second failure
    await scrollToEnd();
    expect(counter()).toBe("250 louvores");
    expect(native.callsOf("track_event").filter((c) => c.eventType === "error")).toHaveLength(2);
  });

  it.each([
    [1, 1000],
    [2, 2000],
    [5, 16000],
    [9, 30000],
  ])("pause after %i failures: %i ms", (failures, ms) => {
    expect(pageRetryDelay(failures)).toBe(ms);
  });
});

describe("new songs group", () => {
  const now = Date.parse("2026-12-16T12:00:00.000Z");
  const at = (hoursAgo: number) => new Date(now - hoursAgo * HOUR).toISOString();

  it.each([
    ["added 47 h ago", at(47), true],
    ["added exactly 48 h ago", at(48), false],
    ["added in the future (clock skew)", at(-1), true],
    ["without a date", null, false],
    ["with a date that does not parse", "ontem", false],
  ])("%s", (_name, addedAt, fresh) => {
    expect(isNewSong({ addedAt }, now)).toBe(fresh);
  });

  it("splits keeping order only in the group's mode", () => {
    const list = [song(1, { addedAt: at(1) }), song(2), song(3, { addedAt: at(47) })];
    expect(splitNewSongs(list, true, now)).toEqual({ fresh: [list[0], list[2]], regular: [list[1]] });
    expect(splitNewSongs(list, false, now)).toEqual({ fresh: [], regular: list });
  });

  it("a freshly synced library (every song new) pages like the rest and draws only the rows on screen", async () => {
    vi.setSystemTime(now);
    library(songs(1, 250).map((s) => ({ ...s, addedAt: at(1) })));
    render(<SongSearchPanel />);
    await tick(300);
    await tick(0);
    expect(offsets()).toEqual([0]); // the end of the first page is not on screen
    const rows = () => document.querySelectorAll('[data-testid^="song-"][role="button"]');
    expect(rows().length).toBeLessThan(30);
    expect(screen.getByTestId("new-songs").textContent).toMatch(/^Novo100/);
    expect(screen.getByTestId("song-1").textContent).toBe("1.1 - Louvor 1");
    expect(screen.getByTestId("song-1").querySelector(".bg-accent")).not.toBeNull(); // the new song's mark
    await scrollToEnd(52 * 90); // the first page's last rows
    expect(offsets()).toEqual([0, 100]);
    expect(counter()).toBe("Exibindo 200 de 250 louvores");
    expect(rows().length).toBeLessThan(30);
    await scrollToEnd(0);
    expect(screen.getByTestId("new-songs").textContent).toMatch(/^Novo200/);
    await scrollToEnd(52 * 190);
    expect(screen.getByTestId("song-200").textContent).toBe("200.200 - Louvor 200");
    expect(offsets()).toEqual([0, 100, 200]);
  });

  it("lists the new songs first under their header, then the divider, then the others numbered on", async () => {
    vi.setSystemTime(now);
    library([song(2), song(5, { addedAt: at(1) }), song(3), song(4, { addedAt: at(2) })]);
    render(<SongSearchPanel />);
    await tick(300);
    const entries = document.querySelectorAll('[data-testid="new-songs"], [data-testid^="song-"][role="button"], .h-px');
    const order = [...entries].map((e) => e.getAttribute("data-testid") ?? "divider");
    expect(order).toEqual(["new-songs", "song-5", "song-4", "divider", "song-2", "song-3"]);
    expect(["song-5", "song-4", "song-2", "song-3"].map((id) => screen.getByTestId(id).textContent)).toEqual([
      "1.5 - Louvor 5",
      "2.4 - Louvor 4",
      "3.2 - Louvor 2",
      "4.3 - Louvor 3",
    ]);
  });

  it("shows with an empty box on Todas, numbers on after it, and hides for a blank or another chip", async () => {
    vi.setSystemTime(now);
    const list = [song(1, { addedAt: at(47), collection: "CIA" }), song(2, { addedAt: at(48) }), song(3)];
    library(list);
    render(<SongSearchPanel />);
    await tick(300);
    const group = screen.getByTestId("new-songs");
    expect(group.textContent).toContain("Novo");
    expect(group.textContent).toMatch(/^Novo1/); // the badge counts one new song
    expect(screen.getByTestId("song-1").textContent).toBe("1.1 - Louvor 1");
    expect(screen.getByTestId("song-2").textContent).toBe("2.2 - Louvor 2");
    expect(screen.getByTestId("song-3").textContent).toBe("3.3 - Louvor 3");
    fireEvent.change(screen.getByLabelText("Buscar louvor"), { target: { value: " " } });
    expect(screen.queryByTestId("new-songs")).toBeNull();
    fireEvent.change(screen.getByLabelText("Buscar louvor"), { target: { value: "" } });
    fireEvent.click(screen.getByText("CIA"));
    expect(screen.queryByTestId("new-songs")).toBeNull();
  });
});

describe("searching and choosing", () => {
  it("typing within 300 ms runs one search for the last text; a double click adds without selecting", async () => {
    library([song(7, { title: "Paz", collection: "CIA" })]);
    render(<SongSearchPanel />);
    await tick(300);
    const box = screen.getByLabelText("Buscar louvor");
    fireEvent.change(box, { target: { value: "amor" } });
    await tick(200);
    fireEvent.change(box, { target: { value: "" } });
    fireEvent.change(box, { target: { value: "paz" } });
    await tick(300);
    expect(native.callsOf("search_songs").map((c) => c.query)).toEqual(["", "paz"]);
    expect(screen.getByTestId("song-7").innerHTML).toContain('<mark class="search-highlight">Paz</mark>');

    const row = screen.getByTestId("song-7");
    fireEvent.click(row);
    fireEvent.click(row);
    await tick(300);
    expect(useSongsStore.getState().playlist.map((s) => s.id)).toEqual([7]);
    expect(useSongsStore.getState().selectedSong).toBeNull();

    fireEvent.click(row);
    await tick(249);
    expect(useSongsStore.getState().selectedSong).toBeNull();
    await tick(1);
    expect(useSongsStore.getState()).toMatchObject({ selectedSong: { id: 7 }, activeSlideIndex: 0 });
  });

  it("Enter selects at once; an empty library says so", async () => {
    library([song(3)]);
    render(<SongSearchPanel />);
    await tick(300);
    fireEvent.keyDown(screen.getByTestId("song-3"), { key: "Enter" });
    expect(useSongsStore.getState().selectedSong?.id).toBe(3);
    cleanup();
    library([]);
    render(<SongSearchPanel />);
    await tick(300);
    expect(screen.getByText("Nenhum louvor encontrado.")).toBeTruthy();
    expect(counter()).toBe("0 louvores");
  });
});
