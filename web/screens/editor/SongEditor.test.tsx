import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { deferred, installFakeNative, type FakeNative } from "../../test/fake-native";
import { resetStores } from "../../test/reset-stores";
import { song, songs } from "../../test/songs";
import type { Song } from "../../stores";
import { DuplicateSongDialog } from "./DuplicateSongDialog";
import { SongEditorPanel } from "./SongEditorPanel";
import { MAX_SONG_TEXT_BYTES } from "../../stores/song-limit";
import { formatNumberedTitle, isColetaneaCollection, normalizeLyrics, parseNumberedTitle } from "./song-text";
import { useSongEditor } from "./useSongEditor";

// Rendering suites: on a loaded machine the first render alone can pass the default 5 s.
vi.setConfig({ testTimeout: 20_000 });

let native: FakeNative;
const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
const DUPLICATE = (title: string) => `Já existe um louvor com o título '${title}' nesta coleção`;
const NOT_SAVED = (error: string) => `Louvor não salvo: ${error}. O texto continua no formulário.`;

beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });
  vi.useFakeTimers();
  resetStores();
  native = installFakeNative();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  Object.defineProperty(Element.prototype, "clientHeight", height);
  delete window.__TESSIVO__;
});

function Harness() {
  const editor = useSongEditor();
  return (
    <>
      <SongEditorPanel editor={editor} />
      <DuplicateSongDialog isOpen={editor.showDuplicateModal} title={editor.duplicateTitle} onClose={() => editor.setShowDuplicateModal(false)} />
      <output data-testid="toast">{editor.showSuccessToast ? editor.successMessage : ""}</output>
    </>
  );
}

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const titleField = () => screen.getByPlaceholderText("Ex: 123 - O Sangue de Jesus Tem Poder") as HTMLInputElement;
const lyricsField = () => screen.getByPlaceholderText(/^Cole a letra aqui/) as HTMLTextAreaElement;
const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });
const toast = () => screen.getByTestId("toast").textContent;
const events = (type: string) => native.callsOf("track_event").filter((c) => c.eventType === type).map((c) => JSON.parse(c.payload as string));
const collectionButton = (name: string) => within(screen.getByRole("group", { name: "Coleção" })).getByRole("button", { name });
const pressed = (name: string) => collectionButton(name).getAttribute("aria-pressed");

function library(all: Song[]) {
  native.on("search_songs", (args) => ({ songs: all.slice(args.offset as number, (args.offset as number) + 100), total_count: all.length }));
}

async function fillAndSave(title: string, lyrics: string, button = "Adicionar Louvor") {
  type(titleField(), title);
  type(lyricsField(), lyrics);
  fireEvent.click(screen.getByRole("button", { name: button }));
  await tick();
}

async function editSong(target: Song) {
  fireEvent.click(screen.getByTestId(`editor-song-${target.id}`));
  await tick();
}

describe("title and lyrics rules", () => {
  it.each([
    ["123 - O Sangue de Jesus", 123, "O Sangue de Jesus"],
    ["123-O Sangue", null, "123-O Sangue"],
    ["007 - Luz", 7, "Luz"],
    ["  12 - Luz", null, "12 - Luz"],
    ["12 -   ", null, "12 -"],
    ["12  -  Castelo Forte  ", 12, "Castelo Forte"],
    ["Sem Número", null, "Sem Número"],
  ])("parseNumberedTitle(%j)", (text, number, title) => {
    expect(parseNumberedTitle(text)).toEqual({ number, title });
  });

  it("formats a number, 0 included, before the title", () => {
    expect(formatNumberedTitle(0, "A")).toBe("0 - A");
    expect(formatNumberedTitle(null, "A")).toBe("A");
  });

  it.each([
    ["indented lines are trimmed", "  a\n    b  ", "a\nb"],
    ["CR LF ends go", "a\r\nb\r\n\r\nc", "a\nb\n\nc"],
    ["a line of blanks separates stanzas", "a\n   \nb", "a\n\nb"],
    ["three empty lines stay three", "a\n\n\n\nb", "a\n\n\n\nb"],
    ["the whole is trimmed", "\n\n  a  \n\n", "a"],
  ])("normalizeLyrics: %s", (_, text, result) => {
    expect(normalizeLyrics(text)).toBe(result);
  });

  it.each([
    ["Coletânea", true],
    ["Coletanea Antiga", true],
    ["MINHA COLETÂNEA", true],
    ["CIA", false],
    ["Avulsos", false],
  ])("isColetaneaCollection(%j)", (name, result) => {
    expect(isColetaneaCollection(name)).toBe(result);
  });
});

describe("adding a song", () => {
  it("saves number, capitals and trimmed lines, empties the form but keeps the collection", async () => {
    library([]);
    render(<Harness />);
    fireEvent.click(collectionButton("Avulsos"));
    await fillAndSave("123 - O Sangue de Jesus", "  ó sangue \r\n   precioso\n   \ncoração");
    expect(native.callsOf("add_song")).toEqual([
      { title: "O SANGUE DE JESUS", content: "Ó SANGUE\nPRECIOSO\n\nCORAÇÃO", collectionName: "Avulsos", number: 123 },
    ]);
    expect(toast()).toBe('"O SANGUE DE JESUS" adicionado com sucesso!');
    expect(events("song_created")).toEqual([{ title: "O SANGUE DE JESUS", collection: "Avulsos" }]);
    expect(titleField().value).toBe("");
    expect(lyricsField().value).toBe("");
    expect(pressed("Avulsos")).toBe("true");
  });

  it("never sends a blank title or blank lyrics", async () => {
    library([]);
    render(<Harness />);
    const save = () => screen.getByRole("button", { name: "Adicionar Louvor" }) as HTMLButtonElement;
    type(titleField(), "   ");
    type(lyricsField(), "letra");
    expect(save().disabled).toBe(true);
    type(titleField(), "Título");
    type(lyricsField(), " \n ");
    expect(save().disabled).toBe(true);
    fireEvent.click(save());
    await tick();
    expect(native.callsOf("add_song")).toEqual([]);
  });

  it("refuses a song above the size limit with its reason, as saved (capitals, trimmed lines) and in UTF-8 bytes", async () => {
    library([]);
    native.on("add_song", () => null);
    render(<Harness />);
    const save = () => screen.getByRole("button", { name: "Adicionar Louvor" }) as HTMLButtonElement;
    const alert = () => screen.queryByRole("alert")?.textContent ?? null;
    // "LUZ" (3 bytes) and lyrics of 3-byte characters and blanks around them: at the limit once trimmed.
    const lyrics = "€".repeat((MAX_SONG_TEXT_BYTES - 3 - 1) / 3) + "a";
    type(titleField(), "12 - Luz");
    type(lyricsField(), "  " + lyrics + "  ");
    expect(alert()).toBeNull();
    expect(save().disabled).toBe(false);
    type(lyricsField(), lyrics + "b");
    expect(alert()).toBe("Louvor grande demais: 257 KB de título e letra; o máximo é 256 KB. Divida o louvor em partes menores.");
    expect(save().disabled).toBe(true);
    fireEvent.click(save());
    await tick();
    expect(native.callsOf("add_song")).toEqual([]);
    // ŉ (2 bytes) is saved as ʼN (3 bytes): the count is of what the library would receive.
    type(lyricsField(), "ŉ".repeat(100_000));
    expect(alert()).toMatch(/^Louvor grande demais: 293 KB/);
    type(lyricsField(), "letra curta");
    expect(alert()).toBeNull();
    fireEvent.click(save());
    await tick();
    expect(native.callsOf("add_song")).toHaveLength(1);
  });

  it("a duplicate opens the dialog naming the upper-cased title and keeps the form", async () => {
    library([]);
    native.on("add_song", (args) => {
      throw DUPLICATE(args.title as string);
    });
    render(<Harness />);
    await fillAndSave("Castelo Forte", "letra");
    const dialog = screen.getByRole("dialog", { name: "Louvor Duplicado" });
    expect(dialog.textContent).toContain('O louvor "CASTELO FORTE" já está cadastrado na biblioteca.');
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Entendi" }));
    expect(titleField().value).toBe("Castelo Forte");
    expect(events("song_created")).toEqual([]);
    expect(events("error")).toEqual([]);
    expect(toast()).toBe("");
    fireEvent.click(dialog);
    expect(screen.getByRole("dialog")).toBe(dialog);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Adicionar Louvor" }));
    await tick();
    fireEvent.click(screen.getByRole("dialog").parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a second press while the first save is answered stores the song once", async () => {
    library([]);
    let answer!: () => void;
    native.on("add_song", () => new Promise<void>((resolve) => (answer = resolve)));
    render(<Harness />);
    type(titleField(), "A");
    type(lyricsField(), "b");
    fireEvent.click(screen.getByRole("button", { name: "Adicionar Louvor" }));
    fireEvent.click(screen.getByRole("button", { name: "Adicionar Louvor" }));
    await tick();
    answer();
    await tick();
    expect(native.callsOf("add_song")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("a save refused other than as a duplicate says so and keeps the form", () => {
  it.each([
    ["add_song", "Título não pode ser vazio", "store.addSong"],
    ["add_song", "Louvor grande demais: 257 KB de título e letra; o máximo é 256 KB", "store.addSong"],
    ["add_song", "Erro ao buscar/criar coleção: database is locked", "store.addSong"],
    ["add_song", "Erro ao inserir louvor: disk I/O error", "store.addSong"],
    ["add_song", "Erro ao acessar banco: poisoned", "store.addSong"],
    ["update_song", "Louvor com id 7 não encontrado", "store.updateSong"],
    ["update_song", "Erro ao verificar duplicata: no such table", "store.updateSong"],
    ["update_song", "Erro ao atualizar louvor: disk I/O error", "store.updateSong"],
  ])("%s answering %j", async (cmd, text, source) => {
    library([song(7, { title: "ANTIGO", number: 45 })]);
    native.on(cmd, () => {
      throw text;
    });
    render(<Harness />);
    await tick(300);
    if (cmd === "update_song") await editSong(song(7));
    const button = cmd === "update_song" ? "Salvar Alterações" : "Adicionar Louvor";
    await fillAndSave("Novo Nome", "letra nova", button);
    expect(native.callsOf(cmd)).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(toast()).toBe("");
    expect(screen.getByRole("alert").textContent).toBe(NOT_SAVED(text));
    expect(titleField().value).toBe("Novo Nome");
    expect(lyricsField().value).toBe("letra nova");
    expect(events("error")).toEqual([{ source, message: text }]);
    if (cmd === "update_song") expect(screen.getByText("Editando: ANTIGO")).toBeTruthy();
  });
});

describe("closing the editor while a save is answered", () => {
  // The close waits for the answer: a saved song closes, a refused one stays in the form.
  it.each([
    ["Fechar editor", "accepted"],
    ["Cancelar", "accepted"],
    ["Fechar editor", "refused"],
    ["Cancelar", "refused"],
  ])("%s right after Salvar, the save %s", async (close, outcome) => {
    const accepted = outcome === "accepted";
    library([song(7, { title: "ANTIGO", number: 45 })]);
    const answer = deferred<null>();
    native.on("update_song", () => answer.promise);
    render(<Harness />);
    await tick(300);
    await editSong(song(7));
    await fillAndSave("Novo Nome", "letra nova", "Salvar Alterações");
    fireEvent.click(screen.getByRole("button", { name: close }));
    await tick();
    if (accepted) answer.resolve(null);
    else answer.reject("Erro ao atualizar louvor: disk I/O error");
    await tick();
    expect(native.callsOf("update_song")).toEqual([{ id: 7, newTitle: "NOVO NOME", content: "LETRA NOVA", collectionName: "CIA", number: 45 }]);
    if (accepted) {
      expect(toast()).toBe('"NOVO NOME" atualizado com sucesso!');
      expect(screen.getByRole("heading", { name: "Adicionar Louvor" })).toBeTruthy();
      expect([titleField().value, lyricsField().value]).toEqual(["", ""]);
    } else {
      expect(screen.getByRole("alert").textContent).toBe(NOT_SAVED("Erro ao atualizar louvor: disk I/O error"));
      expect(screen.getByText("Editando: ANTIGO")).toBeTruthy();
      expect([titleField().value, lyricsField().value]).toEqual(["Novo Nome", "letra nova"]);
    }
  });
});

describe("another song chosen while a save is answered", () => {
  const castelo = song(7, { title: "CASTELO FORTE", number: 45, content: "CASTELO FORTE É NOSSO DEUS", collection: "CIA" });
  const antigo = song(8, { title: "ANTIGO", number: 12, content: "LETRA ANTIGA", collection: "CIA" });

  // The answer lands on the song it was for; the form and its heading show the song chosen after it.
  it.each([
    ["Adicionar Louvor", "add_song", '"NOVO HINO" adicionado com sucesso!'],
    ["Salvar Alterações", "update_song", '"NOVO HINO" atualizado com sucesso!'],
  ])("%s, then a click on another song before the answer", async (button, cmd, message) => {
    library([castelo, antigo]);
    const answer = deferred<null>();
    native.on(cmd, () => answer.promise);
    render(<Harness />);
    await tick(300);
    if (cmd === "update_song") await editSong(antigo);
    await fillAndSave("Novo Hino", "letra nova", button);
    await editSong(castelo);
    answer.resolve(null);
    await tick();
    expect(native.callsOf(cmd)).toEqual([
      cmd === "add_song"
        ? { title: "NOVO HINO", content: "LETRA NOVA", collectionName: "CIA", number: null }
        : { id: 8, newTitle: "NOVO HINO", content: "LETRA NOVA", collectionName: "CIA", number: 12 },
    ]);
    expect(toast()).toBe(message);
    expect(screen.getByText("Editando: CASTELO FORTE")).toBeTruthy();
    expect([titleField().value, lyricsField().value]).toEqual(["45 - CASTELO FORTE", "CASTELO FORTE É NOSSO DEUS"]);
    expect(screen.getByTestId("editor-song-7").getAttribute("aria-current")).toBe("true");
    // What is typed next goes to the song chosen.
    await fillAndSave("45 - Castelo Forte", "letra corrigida", "Salvar Alterações");
    expect(native.callsOf("update_song").at(-1)).toMatchObject({ id: 7, newTitle: "CASTELO FORTE", content: "LETRA CORRIGIDA" });
  });

  it("a refused save keeps its text and says why; the song chosen meanwhile waits for another click", async () => {
    library([castelo]);
    const answer = deferred<null>();
    native.on("add_song", () => answer.promise);
    render(<Harness />);
    await tick(300);
    await fillAndSave("Novo Hino", "letra nova");
    await editSong(castelo);
    answer.reject("Erro ao inserir louvor: disk I/O error");
    await tick();
    expect(screen.getByRole("alert").textContent).toBe(NOT_SAVED("Erro ao inserir louvor: disk I/O error"));
    expect(screen.getByRole("heading", { name: "Adicionar Louvor" })).toBeTruthy();
    expect([titleField().value, lyricsField().value]).toEqual(["Novo Hino", "letra nova"]);
  });

  // Typed after Salvar and before the answer: neither the answer nor the song chosen meanwhile replaces it.
  it.each([
    ["the lyrics", null, "letra nova\n\nsegunda estrofe", ["", "letra nova\n\nsegunda estrofe"]],
    ["the title", "Outro Hino", null, ["Outro Hino", ""]],
    ["both", "Outro Hino", "segunda estrofe", ["Outro Hino", "segunda estrofe"]],
  ])("%s typed while the save is answered stays in the form", async (_what, title, lyrics, expected) => {
    library([castelo]);
    const answer = deferred<null>();
    native.on("add_song", () => answer.promise);
    render(<Harness />);
    await tick(300);
    await fillAndSave("Novo Hino", "letra nova");
    await editSong(castelo);
    if (title !== null) type(titleField(), title);
    if (lyrics !== null) type(lyricsField(), lyrics);
    answer.resolve(null);
    await tick();
    expect(toast()).toBe('"NOVO HINO" adicionado com sucesso!');
    expect(screen.getByRole("heading", { name: "Adicionar Louvor" })).toBeTruthy();
    expect([titleField().value, lyricsField().value]).toEqual(expected);
  });
});

describe("editing a song", () => {
  const hymn = song(7, { title: "CASTELO FORTE", number: 45, content: "LETRA", collection: "CIA", themeName: "Louvor" });

  it("loads the song, keeps its number when the title carries none, and stays on it after saving", async () => {
    library([hymn]);
    render(<Harness />);
    await tick(300);
    await editSong(hymn);
    expect(titleField().value).toBe("45 - CASTELO FORTE");
    expect(screen.getByText("Editando: CASTELO FORTE")).toBeTruthy();
    expect(screen.getByText("Louvor")).toBeTruthy();
    expect(screen.getByTestId("editor-song-7").getAttribute("aria-current")).toBe("true");

    await fillAndSave("Castelo Mais Forte", "letra", "Salvar Alterações");
    expect(native.callsOf("update_song")).toEqual([
      { id: 7, newTitle: "CASTELO MAIS FORTE", content: "LETRA", collectionName: "CIA", number: 45 },
    ]);
    expect(screen.getByText("Editando: CASTELO MAIS FORTE")).toBeTruthy();
    expect(toast()).toBe('"CASTELO MAIS FORTE" atualizado com sucesso!');
    expect(events("song_edited")).toEqual([{ title: "CASTELO MAIS FORTE", collection: "CIA" }]);
    expect(screen.getByTestId("editor-song-7").textContent).toContain("45 - CASTELO MAIS FORTE");

    await fillAndSave("46 - Castelo", "letra", "Salvar Alterações");
    expect(native.callsOf("update_song")[1]).toMatchObject({ newTitle: "CASTELO", number: 46 });
  });

  it("a rename onto another song's title opens the dialog and keeps the old heading", async () => {
    library([hymn]);
    native.on("update_song", (args) => {
      throw DUPLICATE(args.newTitle as string);
    });
    render(<Harness />);
    await tick(300);
    await editSong(hymn);
    await fillAndSave("Grande É o Senhor", "letra", "Salvar Alterações");
    expect(screen.getByRole("dialog").textContent).toContain('"GRANDE É O SENHOR"');
    expect(screen.getByText("Editando: CASTELO FORTE")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Entendi" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a Coletânea song keeps its collection: no buttons until Novo Louvor, which chooses CIA", async () => {
    const old = song(8, { title: "HINO", collection: "Coletânea Antiga" });
    library([old]);
    render(<Harness />);
    await tick(300);
    await editSong(old);
    expect(screen.queryByRole("group", { name: "Coleção" })).toBeNull();
    await fillAndSave("Hino", "x", "Salvar Alterações");
    expect(native.callsOf("update_song")[0].collectionName).toBe("Coletânea Antiga");
    fireEvent.click(screen.getByRole("button", { name: /Novo Louvor/ }));
    expect(screen.getByRole("group", { name: "Coleção" })).toBeTruthy();
    expect(pressed("CIA")).toBe("true");
    expect(titleField().value).toBe("");
    expect(screen.getByRole("heading", { name: "Adicionar Louvor" })).toBeTruthy();
  });

  it("a song of another collection shows both buttons unpressed and keeps its collection", async () => {
    const other = song(9, { title: "X", collection: "Hinário" });
    library([other]);
    render(<Harness />);
    await tick(300);
    await editSong(other);
    expect([pressed("CIA"), pressed("Avulsos")]).toEqual(["false", "false"]);
    await fillAndSave("X", "y", "Salvar Alterações");
    expect(native.callsOf("update_song")[0].collectionName).toBe("Hinário");
  });
});

describe("success message", () => {
  it("a second success within 3 s shows for a full 3 s from its own start", async () => {
    library([]);
    render(<Harness />);
    await fillAndSave("A", "a");
    await tick(2000);
    await fillAndSave("B", "b");
    expect(toast()).toBe('"B" adicionado com sucesso!');
    await tick(2500);
    expect(toast()).toBe('"B" adicionado com sucesso!');
    await tick(500);
    expect(toast()).toBe("");
  });
});

describe("editor list", () => {
  it("searches 300 ms after the last change, with the count and the empty text", async () => {
    library([]);
    render(<Harness />);
    await tick(300);
    expect(screen.getByText("Nenhum louvor encontrado")).toBeTruthy();
    const box = screen.getByRole("textbox", { name: "Buscar louvor para editar" });
    library(songs(1, 3));
    type(box, "a");
    await tick(200);
    type(box, "am");
    await tick(200);
    fireEvent.click(within(screen.getByRole("group", { name: "Categorias" })).getByRole("button", { name: "CIA" }));
    await tick(300);
    expect(native.callsOf("search_songs").slice(1)).toEqual([{ query: "am", category: "CIA", limit: 100, offset: 0 }]);
    expect(screen.getByTestId("editor-count").textContent).toBe("3 resultado(s)");
    expect(screen.getByTestId("editor-song-2").textContent).toBe("2 - Louvor 2CIA");
    expect(native.callsOf("track_event")).toEqual([]);
  });

  it("pages on at the end of the list, and asks again for a failed page only after a pause", async () => {
    const all = songs(1, 150);
    let failing = true;
    native.on("search_songs", (args) => {
      if (args.offset === 100 && failing) throw "Erro ao executar listagem: busy";
      return { songs: all.slice(args.offset as number, (args.offset as number) + 100), total_count: 150 };
    });
    render(<Harness />);
    await tick(300);
    // Bring the end of the loaded list into the rendered range.
    const list = screen.getByTestId("editor-list");
    list.scrollTop = 100 * 60;
    fireEvent.scroll(list);
    await tick(0);
    await tick(0);
    const pages = () => native.callsOf("search_songs").filter((c) => c.offset === 100).length;
    expect(pages()).toBe(1);
    await tick(500);
    expect(pages()).toBe(1);
    failing = false;
    await tick(1000);
    expect(pages()).toBe(2);
    expect(screen.queryByText("Carregando...")).toBeNull();
  });
});
