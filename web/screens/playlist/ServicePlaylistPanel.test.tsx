import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { deferred, installFakeNative, type FakeNative } from "../../test/fake-native";
import { resetStores } from "../../test/reset-stores";
import { song } from "../../test/songs";
import { useBibleSelectionStore, useSongsStore, type Song } from "../../stores";
import { ServicePlaylistPanel, type ServicePlaylistPanelProps } from "./ServicePlaylistPanel";
import { entryTitle, parseVerseReference } from "./playlist-rules";

// Rendering suites: on a loaded machine the first render alone can pass the default 5 s.
vi.setConfig({ testTimeout: 20_000 });

let native: FakeNative;
beforeEach(() => {
  resetStores();
  native = installFakeNative();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__TESSIVO__;
});

function renderPanel(props: Partial<ServicePlaylistPanelProps> = {}) {
  const all: ServicePlaylistPanelProps = {
    activeTab: "songs",
    isCollapsed: false,
    onToggleCollapse: vi.fn(),
    onSelectBibleVerse: vi.fn(),
    ...props,
  };
  const view = render(<ServicePlaylistPanel {...all} />);
  return { ...all, rerender: (next: Partial<ServicePlaylistPanelProps>) => view.rerender(<ServicePlaylistPanel {...all} {...next} />) };
}

const verse = (title: string) => ({ title, content: `[${title}]\n1. Texto`, collection: "Bíblia" });
const titles = () => useSongsStore.getState().playlist.map((s) => s.title);
const flush = () => act(async () => {});
const idField = () => screen.getByPlaceholderText("ID da lista") as HTMLInputElement;
const importButton = () => screen.getByRole("button", { name: /^Import/ }) as HTMLButtonElement;
const events = (type: string) => native.callsOf("track_event").filter((c) => c.eventType === type).map((c) => JSON.parse(c.payload as string));
const actions = (name: string) => native.callsOf("log_action").filter((c) => c.action === name);

async function importId(id: string) {
  fireEvent.change(idField(), { target: { value: id } });
  fireEvent.click(importButton());
  await flush();
}

describe("rules", () => {
  it.each([
    ["1 João 4:8", { bookName: "1 João", chapter: 4, verse: 8 }],
    ["Lamentações de Jeremias 3:22", { bookName: "Lamentações de Jeremias", chapter: 3, verse: 22 }],
    ["João 3", null],
    ["João 3:16a", null],
  ])("parseVerseReference(%j)", (title, reference) => {
    expect(parseVerseReference(title)).toEqual(reference);
  });

  it("shows the number only when it is not zero", () => {
    expect(entryTitle(song(1, { number: 0, title: "A" }))).toBe("A");
    expect(entryTitle(song(1, { number: 12, title: "A" }))).toBe("12 - A");
    expect(entryTitle(song(1, { number: null, title: "A" }))).toBe("A");
    expect(entryTitle(verse("João 3:16"))).toBe("João 3:16");
  });
});

describe("setlist import", () => {
  it("appends the matches, lists the titles not found and empties the field", async () => {
    native.on("import_setlist", () => ({ songs: [song(1), song(2), song(3)], notFoundTitles: ["Faltou Um", "Faltou Dois"] }));
    renderPanel();
    await importId("  abc-123 ");
    expect(native.callsOf("import_setlist")).toEqual([{ setlistId: "abc-123" }]);
    expect(titles()).toEqual(["Louvor 1", "Louvor 2", "Louvor 3"]);
    expect(screen.getByText("Louvores não encontrados:")).toBeTruthy();
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Faltou Um", "Faltou Dois", expect.any(String), expect.any(String), expect.any(String)]);
    expect(events("setlist_imported")).toEqual([{ setlistId: "abc-123", total: 3, added: 3, notFound: 2 }]);
    fireEvent.click(screen.getByRole("button", { name: "Fechar aviso" }));
    expect(screen.queryByText("Louvores não encontrados:")).toBeNull();
  });

  it("a song that comes twice is appended twice", async () => {
    native.on("import_setlist", () => ({ songs: [song(5), song(5)], notFoundTitles: [] }));
    renderPanel();
    await importId("x");
    expect(titles()).toEqual(["Louvor 5", "Louvor 5"]);
    expect(screen.getAllByRole("listitem")).toHaveLength(2);
  });

  it("when nothing matched the playlist stays empty, the notice lists all and the import is offered again", async () => {
    native.on("import_setlist", () => ({ songs: [], notFoundTitles: ["A", "B"] }));
    renderPanel();
    await importId("x");
    expect(titles()).toEqual([]);
    expect(screen.getByText("A")).toBeTruthy();
    expect(idField().value).toBe("");
  });

  it.each(["Setlist não encontrado", "Erro ao conectar com API: connection refused", "API retornou status 500"])(
    "a failure (%j) shows only the house message and keeps the id",
    async (text) => {
      native.on("import_setlist", () => {
        throw text;
      });
      renderPanel();
      await importId("abc");
      expect(screen.getByRole("alert").textContent).toBe("Erro ao importar lista. Verifique o ID.");
      expect(document.body.textContent).not.toContain(text);
      expect(idField().value).toBe("abc");
      expect(importButton().disabled).toBe(false);
      fireEvent.change(idField(), { target: { value: "abcd" } });
      expect(screen.queryByRole("alert")).toBeNull();
    },
  );

  it("is busy and disabled while it runs; a new import clears the old notice", async () => {
    const first = deferred<unknown>();
    native.on("import_setlist", () => first.promise);
    renderPanel();
    expect(importButton().disabled).toBe(true);
    fireEvent.change(idField(), { target: { value: "   " } });
    expect(importButton().disabled).toBe(true);
    fireEvent.change(idField(), { target: { value: "a" } });
    fireEvent.click(importButton());
    expect(importButton().textContent).toBe("Importando...");
    expect(importButton().getAttribute("aria-busy")).toBe("true");
    expect(importButton().disabled).toBe(true);
    first.resolve({ songs: [], notFoundTitles: ["Velho"] });
    await flush();
    expect(screen.getByText("Velho")).toBeTruthy();
    native.on("import_setlist", () => ({ songs: [], notFoundTitles: [] }));
    await importId("b");
    expect(screen.queryByText("Velho")).toBeNull();
  });

  it("the notice stays across the Bible tab and back", async () => {
    native.on("import_setlist", () => ({ songs: [song(1)], notFoundTitles: ["Sumido"] }));
    const panel = renderPanel();
    await importId("x");
    panel.rerender({ activeTab: "bible" });
    expect(screen.getByText("Sumido")).toBeTruthy();
    panel.rerender({ activeTab: "songs" });
    expect(screen.getByText("Sumido")).toBeTruthy();
  });
});

describe("rows", () => {
  function withSongs(list: Song[]) {
    useSongsStore.setState({ playlist: list });
  }

  it("choosing a song row selects it with the first slide; buttons do not choose", async () => {
    withSongs([song(1), song(2, { number: 0, title: "Zero" })]);
    renderPanel();
    expect(screen.getByTestId("playlist-row-1").textContent).toContain("2.Zero");
    fireEvent.click(screen.getByRole("button", { name: "Mover Zero para cima" }));
    expect(useSongsStore.getState().selectedSong).toBeNull();
    expect(titles()).toEqual(["Zero", "Louvor 1"]);
    fireEvent.keyDown(screen.getByTestId("playlist-row-1"), { key: "Enter" });
    expect(useSongsStore.getState().selectedSong?.id).toBe(1);
    expect(useSongsStore.getState().activeSlideIndex).toBe(0);
    expect(screen.getByTestId("playlist-row-1").getAttribute("aria-current")).toBe("true");
    expect(screen.getByTestId("playlist-row-0").getAttribute("aria-current")).toBeNull();
  });

  it("first and last rows have no way further out; removing a song is logged", () => {
    withSongs([song(1), song(2), song(3)]);
    renderPanel();
    expect((screen.getByRole("button", { name: "Mover 1 - Louvor 1 para cima" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Mover 3 - Louvor 3 para baixo" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Mover 1 - Louvor 1 para baixo" }));
    expect(titles()).toEqual(["Louvor 2", "Louvor 1", "Louvor 3"]);
    fireEvent.click(screen.getByRole("button", { name: "Remover 1 - Louvor 1 do culto" }));
    expect(titles()).toEqual(["Louvor 2", "Louvor 3"]);
    expect(actions("remove_from_playlist")).toEqual([{ action: "remove_from_playlist", details: JSON.stringify({ title: "Louvor 1" }) }]);
  });

  it.each([
    ["the first of four onto the third", 0, [1, 2], ["Louvor 2", "Louvor 3", "Louvor 1", "Louvor 4"]],
    ["released outside after passing over the second", 0, [2, 1], ["Louvor 2", "Louvor 1", "Louvor 3", "Louvor 4"]],
    ["the last onto the first", 3, [2, 1, 0], ["Louvor 4", "Louvor 1", "Louvor 2", "Louvor 3"]],
    ["a row onto itself", 1, [1], ["Louvor 1", "Louvor 2", "Louvor 3", "Louvor 4"]],
    ["a drag that passes over nothing", 1, [], ["Louvor 1", "Louvor 2", "Louvor 3", "Louvor 4"]],
  ])("dragging %s", (_, from, over, result) => {
    withSongs([song(1), song(2), song(3), song(4)]);
    renderPanel();
    const row = (i: number) => screen.getByTestId(`playlist-row-${i}`);
    fireEvent.dragStart(row(from));
    for (const i of over) fireEvent.dragOver(row(i));
    fireEvent.dragEnd(row(from));
    expect(titles()).toEqual(result);
  });

  it("a Bible entry shows its chapter through the console; removing it logs nothing", () => {
    useBibleSelectionStore.setState({ biblePlaylist: [verse("1 João 4:8"), verse("Passagem livre")] });
    const panel = renderPanel({ activeTab: "bible" });
    expect(screen.getByText("Textos Bíblicos")).toBeTruthy();
    fireEvent.click(screen.getByTestId("playlist-row-0"));
    expect(panel.onSelectBibleVerse).toHaveBeenCalledWith("1 João", 4, 8);

    fireEvent.keyDown(screen.getByTestId("playlist-row-1"), { key: " " });
    expect(useBibleSelectionStore.getState().selectedBibleSong).toEqual(verse("Passagem livre"));
    expect(useBibleSelectionStore.getState().activeBibleSlideIndex).toBe(0);

    fireEvent.click(screen.getByRole("button", { name: "Remover 1 João 4:8 do culto" }));
    expect(useBibleSelectionStore.getState().biblePlaylist).toEqual([verse("Passagem livre")]);
    expect(actions("remove_from_playlist")).toEqual([]);
  });

  it("marks the Bible entry whose verse is live", () => {
    useBibleSelectionStore.setState({
      biblePlaylist: [verse("João 3:16"), verse("João 3:17")],
      selectedBibleSong: { title: "João 3", content: "", collection: "Bíblia" },
      activeBibleSlideIndex: 16,
    });
    renderPanel({ activeTab: "bible" });
    expect(screen.getByTestId("playlist-row-1").getAttribute("aria-current")).toBe("true");
    expect(screen.getByTestId("playlist-row-0").getAttribute("aria-current")).toBeNull();
  });
});

describe("header", () => {
  it("toggles by click, Enter and Space, and shows the body only when expanded", () => {
    const panel = renderPanel({ isCollapsed: true });
    const header = screen.getByRole("button", { name: /Louvores do Culto/ });
    expect(header.getAttribute("title")).toBe("Expandir");
    expect(header.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByPlaceholderText("ID da lista")).toBeNull();
    fireEvent.click(header);
    fireEvent.keyDown(header, { key: "Enter" });
    fireEvent.keyDown(header, { key: " " });
    fireEvent.keyDown(header, { key: "a" });
    expect(panel.onToggleCollapse).toHaveBeenCalledTimes(3);
    panel.rerender({ isCollapsed: false });
    expect(header.getAttribute("title")).toBe("Recolher");
    expect(idField()).toBeTruthy();
  });

  it("counts the active list and offers the verse hint on an empty Bible list", () => {
    useSongsStore.setState({ playlist: [song(1), song(2)] });
    const panel = renderPanel();
    expect(screen.getByTestId("playlist-count").textContent).toBe("2");
    panel.rerender({ activeTab: "bible" });
    expect(screen.getByTestId("playlist-count").textContent).toBe("0");
    expect(document.body.textContent).toMatch(/Duplo-clique ou clique no\s+para adicionar versículos\./);
  });
});
