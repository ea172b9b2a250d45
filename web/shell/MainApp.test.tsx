import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeNative, deferred, type FakeNative } from "../test/fake-native";
import { installFakeShell, monitor } from "../test/fake-shell";
import { song } from "../test/songs";
import { fixtureBible } from "../test/bible-fixture";

const bibleLoads = vi.hoisted(() => [] as string[]);
vi.mock("../screens/bible/modules", () => ({
  loadBibleModule: async (version: string) => {
    bibleLoads.push(version);
    return fixtureBible(version);
  },
}));

// The whole console is imported afresh for each test, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });
configure({ asyncUtilTimeout: 5000 });

// Fresh modules for every test: the boot, the window manager and the stores are page-global.
let native: FakeNative;
let MainApp: typeof import("./MainApp").MainApp;
let useAppInitStore: typeof import("../stores").useAppInitStore;
let useBibleSelectionStore: typeof import("../stores").useBibleSelectionStore;
const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;

const hymn = song(31, { title: "Castelo Forte", content: "Castelo forte é nosso Deus\n\nCom força e poder" });

beforeEach(async () => {
  vi.resetModules();
  bibleLoads.length = 0;
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  native = installFakeNative();
  installFakeShell(native, [monitor("eDP-1"), monitor("HDMI-1", { position_x: 1920 })]);
  native.on("init_database", () => ({ collections: [], settings: { last_projected_monitor: "HDMI-1", auto_sync_enabled: "false" }, lastSyncAt: null, autoSyncEnabled: false }));
  native.on("search_songs", (args) => (String(args.query).includes("castelo") || args.query === "" ? { songs: [hymn], total_count: 1 } : { songs: [], total_count: 0 }));
  ({ MainApp } = await import("./MainApp"));
  ({ useAppInitStore, useBibleSelectionStore } = await import("../stores"));
});
afterEach(() => {
  cleanup();
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  Object.defineProperty(Element.prototype, "clientHeight", height);
  delete window.__TESSIVO__;
});

const tracked = () => native.callsOf("track_event").map((c) => c.eventType);
const progress = () => screen.queryByRole("progressbar")?.getAttribute("aria-valuenow");

describe("boot", () => {
  it("shows 0, 30 and 100, completes only after the prewarm, and a second mount joins the boot", async () => {
    const init = deferred<unknown>();
    native.on("init_database", () => init.promise);
    const first = render(<MainApp />);
    expect(progress()).toBe("30");
    first.unmount();
    render(<MainApp />);
    init.resolve({ collections: [], settings: { last_projected_monitor: "HDMI-1", songLyricsFont: "Lato", songTitleWeight: "black", songLyricsSize: "80" }, lastSyncAt: null, autoSyncEnabled: true });
    await waitFor(() => expect(progress()).toBe("100"));
    expect(native.callsOf("init_database")).toHaveLength(1);
    expect(tracked().filter((t) => t === "boot.start")).toHaveLength(2);
    expect(tracked()).not.toContain("boot.completed");
    await waitFor(() => expect(tracked()).toContain("boot.completed"));
    // The prewarm put the hidden window on the last projected monitor.
    expect(native.callsOf("plugin:webview|create_webview_window")[0]).toMatchObject({ options: { x: 1920, visible: false } });
    // Its blank slide names the song fonts and sizes of the loaded settings, for its page to load and draw ahead.
    expect(native.callsOf("project_slide")[0]).toMatchObject({
      itemType: "empty",
      content: "",
      titleFont: "Inter",
      titleSize: 32,
      titleWeight: "black",
      lyricsFont: "Lato",
      lyricsSize: 80,
      lyricsWeight: "bold",
    });
    await waitFor(() => expect(screen.queryByRole("progressbar")).toBeNull());
  });

  it("a failed init_database still opens the console with defaults, without a boot error", async () => {
    native.on("init_database", () => {
      throw "Erro ao acessar banco: poisoned";
    });
    render(<MainApp />);
    await waitFor(() => expect(screen.getByTestId("nav-songs")).toBeTruthy());
    expect(native.callsOf("report_boot_error")).toEqual([]);
  });
});

describe("the main road on the page", () => {
  it("search, pick, F5, → and Escape", async () => {
    render(<MainApp />);
    await waitFor(() => expect(useAppInitStore.getState().isInitialized).toBe(true));
    fireEvent.change(await screen.findByLabelText("Buscar louvor"), { target: { value: "castelo" } });
    await waitFor(() => expect(native.callsOf("search_songs").map((c) => c.query)).toContain("castelo"));
    fireEvent.click(await screen.findByTestId("song-31"));
    await screen.findByText("2 estrofes");
    expect(screen.getByTestId("live-status").textContent).toContain("Preview");

    const box = screen.getByLabelText("Buscar louvor");
    box.focus();
    fireEvent.keyDown(box, { key: "F5" });
    await waitFor(() => expect(native.callsOf("project_slide").filter((a) => a.itemType === "song")).toHaveLength(1));
    expect(native.callsOf("project_slide").at(-1)).toMatchObject({ monitor: "HDMI-1", content: "CASTELO FORTE É NOSSO DEUS", title: "31 - Castelo Forte" });
    expect(screen.getByTestId("live-status").textContent).toContain("AO VIVO");

    box.blur();
    fireEvent.keyDown(document.body, { key: "ArrowRight" });
    await waitFor(() => expect(native.callsOf("project_slide").at(-1)).toMatchObject({ content: "COM FORÇA E PODER", title: "" }));
    expect(screen.getByTestId("live-position").textContent).toBe("Estrofe 2 de 2100%");

    fireEvent.keyDown(document.body, { key: "Escape" });
    await waitFor(() => expect(native.callsOf("close_projection")).toHaveLength(1));
    expect(screen.getByTestId("live-status").textContent).toContain("Preview");
  });

  it("switching tabs while projecting asks; the Bible tab saves the default mode", async () => {
    render(<MainApp />);
    fireEvent.click(await screen.findByTestId("song-31"));
    await screen.findByText("2 estrofes");
    fireEvent.click(screen.getByText("Projetar (F5)"));
    await waitFor(() => expect(screen.getByText(/Parar \(Esc\)/)).toBeTruthy());
    fireEvent.click(screen.getByTestId("nav-bible"));
    expect(screen.getByRole("dialog").textContent).toContain("Parar Projeção?");
    // Escape closes the dialog only: the projection and the tab stay.
    fireEvent.keyDown(screen.getByText("Manter Projeção"), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText(/Parar \(Esc\)/)).toBeTruthy();
    expect(native.callsOf("close_projection")).toHaveLength(0);
    fireEvent.click(screen.getByTestId("nav-bible"));
    await act(async () => fireEvent.click(screen.getByText("Parar e Trocar")));
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(screen.getByText("Bíblia Sagrada (ARC)")).toBeTruthy();
    expect(native.callsOf("save_setting")).toContainEqual({ key: "projectionMode", value: "default" });
  });
});

describe("the tabs", () => {
  const playlistToggle = () => screen.getByText(/Louvores do Culto|Textos Bíblicos/).closest("[role=button]") as HTMLElement;

  it("each tab draws its own screens, the playlist below the library on songs and Bible", async () => {
    native.on("list_images", () => []);
    render(<MainApp />);
    await screen.findByLabelText("Buscar louvor");
    expect(screen.getByText("Louvores do Culto")).toBeTruthy();
    expect(playlistToggle().title).toBe("Recolher");

    const tabs: [string, () => unknown][] = [
      ["bible", () => screen.getByTestId("bible-books") && screen.getByText("Textos Bíblicos") && screen.getByText("Bíblia Sagrada (ARC)")],
      ["gallery", () => screen.getByText("Nenhuma imagem importada") && screen.getByText("Selecione uma imagem para visualizar")],
      ["clock", () => screen.getByTestId("live-clock")],
      ["settings", () => screen.getByLabelText("Seções de configuração")],
      ["editor", () => screen.getByText("Editar Louvor") && screen.getByTestId("editor-list")],
      ["songs", () => screen.getByLabelText("Buscar louvor") && screen.getByText("Louvores do Culto")],
    ];
    for (const [tab, shows] of tabs) {
      fireEvent.click(screen.getByTestId(`nav-${tab}`));
      await waitFor(() => expect(shows()).toBeTruthy());
    }
  });

  // Floating over the console, the banner covered the audio bar's end; in the main area's flow it covers
  // nothing, and only the panel above it gives up room.
  it("the update banner is a row of the main area on every tab, between its panel and the audio bar", async () => {
    native.on("list_images", () => []);
    const stores = await import("../stores");
    render(<MainApp />);
    await screen.findByLabelText("Buscar louvor");
    act(() => {
      stores.useSyncStore.setState({ isOnline: true });
      stores.useSongsStore.getState().setSelectedSong({ ...hymn, audioUrl: "https://example.org/castelo.mp3" });
      stores.useUpdateStore.getState().setUpdateStatus("error");
    });
    for (const tab of ["songs", "bible", "gallery", "clock", "settings", "editor"]) {
      fireEvent.click(screen.getByTestId(`nav-${tab}`));
      const banner = await screen.findByTestId("update-banner");
      const main = screen.getByRole("main");
      expect(banner.parentElement, tab).toBe(main);
      const bar = screen.queryByTestId("now-playing-bar");
      if (bar) expect(banner.nextElementSibling, tab).toBe(bar);
      else expect(banner, tab).toBe(main.lastElementChild);
      if (tab === "songs") expect(bar).toBeTruthy();
    }
  });

  it("the Bible playlist starts folded, opens for a new verse, and its verse goes live", async () => {
    render(<MainApp />);
    await screen.findByLabelText("Buscar louvor");
    fireEvent.click(screen.getByTestId("nav-bible"));
    await screen.findByTestId("bible-books");
    expect(playlistToggle().title).toBe("Expandir");
    act(() => useBibleSelectionStore.getState().addToBiblePlaylist({ title: "João 3:2", content: "[João 3:2]\n2. Texto", collection: "Bíblia" }));
    expect(playlistToggle().title).toBe("Recolher");
    fireEvent.click(screen.getByText("João 3:2"));
    await waitFor(() => expect(useBibleSelectionStore.getState().selectedBibleSong).toMatchObject({ title: "João 3", collection: "Bíblia" }));
    expect(useBibleSelectionStore.getState().activeBibleSlideIndex).toBe(1);
  });

  it("loads no Bible text until the Bible tab opens, then only the version shown", async () => {
    render(<MainApp />);
    await screen.findByLabelText("Buscar louvor");
    await waitFor(() => expect(tracked()).toContain("boot.completed"));
    expect(bibleLoads).toEqual([]);
    fireEvent.click(screen.getByTestId("nav-bible"));
    await screen.findByTestId("bible-books");
    expect(bibleLoads).toEqual(["ARC"]);
    fireEvent.click(screen.getByTestId("nav-songs"));
    fireEvent.click(screen.getByTestId("nav-bible"));
    await screen.findByTestId("bible-books");
    expect(bibleLoads).toEqual(["ARC"]);
  });

  it("the editor's save shows the console's toast; a duplicate opens the console's dialog", async () => {
    let added = 0;
    native.on("add_song", (args) => {
      if (added++ > 0) throw `Já existe um louvor com o título '${args.title}' nesta coleção`;
      return null;
    });
    render(<MainApp />);
    await screen.findByLabelText("Buscar louvor");
    fireEvent.click(screen.getByTestId("nav-editor"));
    const save = async () => {
      fireEvent.change(screen.getByPlaceholderText("Ex: 123 - O Sangue de Jesus Tem Poder"), { target: { value: "Luz do Mundo" } });
      fireEvent.change(screen.getByPlaceholderText(/^Cole a letra aqui/), { target: { value: "letra" } });
      fireEvent.click(screen.getByRole("button", { name: "Adicionar Louvor" }));
    };
    await save();
    await waitFor(() => expect(screen.getByRole("status").textContent).toContain('"LUZ DO MUNDO" adicionado com sucesso!'));
    await save();
    await waitFor(() => expect(screen.getByRole("dialog", { name: "Louvor Duplicado" }).textContent).toContain('"LUZ DO MUNDO"'));
    fireEvent.click(screen.getByRole("button", { name: "Entendi" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  // The room the lyrics field takes is whatever the window leaves: the buttons above it stay on the screen, and
  // the toast stands in the panel's corner, above the banner's row rather than over its buttons.
  it("with the update banner shown, the save stands above the lyrics and its toast in the panel over the banner", async () => {
    native.on("add_song", () => null);
    const { useUpdateStore } = await import("../stores");
    render(<MainApp />);
    await screen.findByLabelText("Buscar louvor");
    act(() => useUpdateStore.getState().setUpdateStatus("error"));
    fireEvent.click(screen.getByTestId("nav-editor"));
    const lyrics = screen.getByPlaceholderText(/^Cole a letra aqui/);
    const add = screen.getByRole("button", { name: "Adicionar Louvor" });
    expect(add.compareDocumentPosition(lyrics) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Ex: 123 - O Sangue de Jesus Tem Poder"), { target: { value: "Luz" } });
    fireEvent.change(lyrics, { target: { value: "letra" } });
    fireEvent.click(add);
    const toast = await screen.findByText('"LUZ" adicionado com sucesso!');
    const panel = screen.getByTestId("main-panel");
    const banner = screen.getByTestId("update-banner");
    expect(panel.contains(toast)).toBe(true);
    expect(panel.contains(banner)).toBe(false);
    expect(panel.parentElement).toBe(banner.parentElement);
  });
});
