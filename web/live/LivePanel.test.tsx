import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Profiler } from "react";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { installFakeNative, flush, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import { song } from "../test/songs";
import { useBibleSelectionStore, useProjectionStore, useSettingsStore, useSongsStore, useUiStore } from "../stores";
import { LivePanel } from "./LivePanel";
import { SHADOWS_QUIET_MS } from "./preview";

vi.mock("../projection/window-manager", async (original) => ({
  ...(await original<typeof import("../projection/window-manager")>()),
  ensureProjectionWindow: vi.fn(async (monitor: string) => monitor),
  isMacPlatform: () => false,
}));

// The whole panel renders in jsdom, slowly on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

let native: FakeNative;
beforeEach(() => {
  resetStores();
  native = installFakeNative();
  native.on("get_monitors", () => []);
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__TESSIVO__;
});

async function mount() {
  const view = render(<LivePanel />);
  await act(flush);
  return view;
}

const hymn = song(5, { title: "Santo", content: "Santo santo\n\nDigno", apiId: "abc-123" });

describe("live panel", () => {
  it("a card's press moves nothing; its click sends the slide and gives the card the focus", async () => {
    useSongsStore.setState({ selectedSong: hymn, activeSlideIndex: 0 });
    useProjectionStore.setState({ isProjecting: true });
    await mount();
    const search = document.createElement("input");
    document.body.appendChild(search);
    search.focus();
    const card = screen.getByTestId("slide-card-1");
    const sentBefore = native.callsOf("project_slide").length;
    expect(fireEvent.mouseDown(card)).toBe(false); // default prevented: no focus move, no selection
    expect(document.activeElement).toBe(search);
    expect(native.callsOf("project_slide")).toHaveLength(sentBefore);
    fireEvent.mouseUp(card);
    fireEvent.click(card);
    await act(flush);
    expect(useSongsStore.getState().activeSlideIndex).toBe(1);
    expect(native.callsOf("project_slide")).toHaveLength(sentBefore + 1);
    expect(document.activeElement).toBe(card);
    search.remove();
  });

  // "Parar (Esc)" takes the place of "Projetar (F5)" under the pointer.
  it.each([
    ["a double click starts and stays live", ["{MouseLeft}{MouseLeft}"], true],
    ["a triple click's third press stops", ["{MouseLeft}{MouseLeft}{MouseLeft}"], false],
    ["a second click after the double-click time stops", ["{MouseLeft}", "{MouseLeft}"], false],
    ["Escape right after the click stops", ["{MouseLeft}", "{Escape}"], false],
  ])("%s", async (_, presses, live) => {
    const user = userEvent.setup();
    useSongsStore.setState({ selectedSong: hymn, activeSlideIndex: 0 });
    await mount();
    const button = screen.getByRole("button", { name: "Projetar (F5)" });
    // Each string is one pointer sequence: the click count starts again between two of them.
    for (const press of presses) {
      if (press === "{Escape}") await act(() => user.keyboard("{Escape}"));
      else await act(() => user.pointer({ keys: press.replaceAll("{MouseLeft}", "[MouseLeft]"), target: button }));
      await act(flush);
    }
    expect(useProjectionStore.getState().isProjecting).toBe(live);
    expect(native.callsOf("close_projection")).toHaveLength(live ? 0 : 1);
    expect(screen.getByRole("button", { name: live ? "Parar (Esc)" : "Projetar (F5)" })).toBe(button);
  });

  it("without an item: the invitation, a disabled start and Carregando... with no monitors", async () => {
    await mount();
    expect(screen.getByText("Selecione um louvor do culto")).toBeTruthy();
    expect((screen.getByLabelText("Projetar (F5)") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByLabelText("Exibir em").textContent).toBe("Carregando...");
  });

  it("index -1: Tela Preta, no position line, an empty bar; 16 / 9 at 1920 × 1080", async () => {
    useSongsStore.setState({ selectedSong: hymn, activeSlideIndex: -1 });
    await mount();
    expect(screen.getByText("Tela Preta")).toBeTruthy();
    expect(screen.queryByTestId("live-position")).toBeNull();
    expect(screen.getByTestId("live-progress").style.width).toBe("0%");
    expect(screen.getByTestId("slide-preview").style.aspectRatio).toBe("16 / 9");
    expect(screen.getByTestId("preview-stage").style.width).toBe("1920px");
  });

  it("a catalogue song shows its link row and opens its page; a local song does not", async () => {
    useSongsStore.setState({ selectedSong: hymn, activeSlideIndex: 0 });
    const view = await mount();
    fireEvent.click(screen.getByText("Acessar no Tessivo"));
    expect(native.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://zorvane.example/louvores/abc-123" }]);
    expect(screen.getByTestId("live-position").textContent).toBe("Estrofe 1 de 250%");
    view.unmount();
    useSongsStore.setState({ selectedSong: { ...hymn, apiId: null } });
    await mount();
    expect(screen.queryByText("Acessar no Tessivo")).toBeNull();
  });

  it("subtitle mode: green stage without background, the mode switch disabled while projecting", async () => {
    useSettingsStore.setState({ projectionMode: "subtitle" });
    useSongsStore.setState({ selectedSong: hymn, activeSlideIndex: 0 });
    useProjectionStore.setState({ isProjecting: true });
    await mount();
    const frame = screen.getByTestId("preview-stage").parentElement!;
    expect(frame.style.background).toMatch(/#00ff00|rgb\(0, 255, 0\)/);
    expect(screen.getByTestId("preview-stage").querySelector("[style*='background-image']")).toBeNull();
    expect((screen.getByText("LEGENDA") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId("live-status").textContent).toContain("AO VIVO");
  });

  it("Bible tab: no mode switch; a double click adds the verse, a single click selects after 250 ms", async () => {
    vi.useFakeTimers();
    try {
      useUiStore.setState({ activeTab: "bible" });
      useBibleSelectionStore.setState({
        selectedBibleSong: { title: "João 3", content: "[João 3:16]\n16. Porque Deus amou\n\n[João 3:17]\n17. Porque Deus enviou", collection: "Bíblia" },
        activeBibleSlideIndex: 0,
      });
      render(<LivePanel />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.queryByText("PADRÃO")).toBeNull();
      // A chapter's slides are its verses.
      expect(screen.getByText("2 versículos")).toBeTruthy();
      expect(screen.getByTestId("live-position").textContent).toBe("Versículo 1 de 250%");
      const card = screen.getByTestId("slide-card-1");
      fireEvent.click(card);
      fireEvent.click(card);
      await act(() => vi.advanceTimersByTimeAsync(300));
      expect(useBibleSelectionStore.getState().biblePlaylist).toEqual([
        { title: "João 3:17", content: "[João 3:17]\n17. Porque Deus enviou", collection: "Bíblia" },
      ]);
      expect(useBibleSelectionStore.getState().activeBibleSlideIndex).toBe(0);
      fireEvent.click(card);
      await act(() => vi.advanceTimersByTimeAsync(250));
      expect(useBibleSelectionStore.getState().activeBibleSlideIndex).toBe(1);
      expect(card.textContent).toContain("Versículo 2");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a song of 2,000 stanzas draws only the cards in view; the one stepped to is drawn, a huge stanza is cut", async () => {
    // jsdom lays nothing out: a 600 px list whose drawn cards are 100 px high.
    const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    const scrollHeight = Object.getOwnPropertyDescriptor(Element.prototype, "scrollHeight")!;
    Object.defineProperty(HTMLElement.prototype, "scrollHeight", { configurable: true, get: () => 2000 * 112 });
    const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 600 });
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset.index !== undefined ? 100 : 0;
      },
    });
    const scrollTo = vi.fn(function (this: HTMLElement, options: ScrollToOptions) {
      Object.defineProperty(this, "scrollTop", { configurable: true, writable: true, value: options.top ?? 0 });
      setTimeout(() => this.dispatchEvent(new Event("scroll")), 0);
    });
    HTMLElement.prototype.scrollTo = scrollTo as unknown as typeof HTMLElement.prototype.scrollTo;
    try {
      const giant = Array.from({ length: 200 }, (_, i) => `linha ${i}`).join("\n");
      const stanzas = Array.from({ length: 1999 }, (_, i) => `Estrofe ${i}\nsegunda linha`);
      useSongsStore.setState({ selectedSong: song(9, { content: [giant, ...stanzas].join("\n\n") }), activeSlideIndex: 0 });
      useProjectionStore.setState({ isProjecting: true });
      await mount();
      expect(screen.getByText("2000 estrofes")).toBeTruthy();
      const drawn = () => [...document.querySelectorAll("[data-testid^='slide-card-']")].map((c) => Number(c.getAttribute("data-testid")!.slice(11)));
      expect(drawn().length).toBeLessThan(30);
      // The first card holds its first 40 lines and a mark that there is more.
      const first = screen.getByTestId("slide-card-0").textContent!;
      expect(first).toContain("LINHA 39");
      expect(first).not.toContain("LINHA 40");
      expect(first).toContain("…");
      // Stepping far: the list brings the new card into view, and only a window of cards around it is drawn.
      await act(async () => {
        useSongsStore.setState({ activeSlideIndex: 1500 });
        await flush();
        await new Promise((resolve) => setTimeout(resolve, 20));
      });
      expect(scrollTo).toHaveBeenCalled();
      expect(drawn()).toContain(1500);
      expect(drawn().length).toBeLessThan(30);
      expect(screen.getByTestId("slide-card-1500").getAttribute("aria-pressed")).toBe("true");
    } finally {
      Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
      delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
      Object.defineProperty(Element.prototype, "clientHeight", clientHeight);
      delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
      Object.defineProperty(Element.prototype, "scrollHeight", scrollHeight);
      delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo;
    }
  });

  it("a song of one stanza of 2,600 lines: the preview holds only the lines its box holds at 8 px, the first ones and …", async () => {
    // jsdom lays nothing out: the preview's text box is 918 px high (85 % of 1080), with 2 px of padding.
    const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.firstElementChild?.firstElementChild?.getAttribute("data-testid") === "preview-content" ? 918 : 0;
      },
    });
    try {
      const giant = Array.from({ length: 2600 }, (_, i) => `linha ${i + 1}`).join("\n");
      useSongsStore.setState({ selectedSong: song(9, { content: giant }), activeSlideIndex: 0 });
      await mount();
      expect(screen.getByText("1 estrofes")).toBeTruthy();
      const drawn = screen.getByTestId("preview-content").innerHTML.split(/<br\s*\/?>/);
      expect(drawn.length).toBeLessThanOrEqual(914 / 11);
      expect(drawn.length).toBeGreaterThan(914 / 11 - 1);
      expect(drawn[0]).toBe("LINHA 1");
      expect(drawn.slice(-2)).toEqual([`LINHA ${drawn.length - 1}`, "…"]);
      // The whole stanza overflows at every size: the fit's smallest, as on the projector.
      expect(screen.getByTestId("preview-content").parentElement!.parentElement!.style.fontSize).toBe("8px");
    } finally {
      delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
      Object.defineProperty(Element.prototype, "clientHeight", clientHeight);
    }
  });

  it("quick picks: the preview shows the last one at once, bare; its shadows once the keys stop, the fit untouched", async () => {
    // jsdom lays nothing out: the preview's text box is 918 px high and its text overflows above 40 px.
    const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    const scrollHeight = Object.getOwnPropertyDescriptor(Element.prototype, "scrollHeight")!;
    const isTextBox = (element: HTMLElement) => element.firstElementChild?.firstElementChild?.getAttribute("data-testid") === "preview-content";
    let fitReads = 0;
    Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get(this: HTMLElement) { return isTextBox(this) ? 918 : 0; } });
    Object.defineProperty(HTMLElement.prototype, "scrollHeight", {
      configurable: true,
      get(this: HTMLElement) {
        if (!isTextBox(this)) return 0;
        fitReads++;
        return parseFloat(this.style.fontSize) > 40 ? 2000 : 900;
      },
    });
    vi.useFakeTimers();
    try {
      const stage = () => screen.getByTestId("preview-stage");
      const text = () => screen.getByTestId("preview-content");
      const shadowed = () => [text(), stage().querySelector("h2")!].map((e) => e.classList.contains("projection-shadow-drop"));
      const fitSize = () => text().parentElement!.parentElement!.style.fontSize;
      useSongsStore.setState({ selectedSong: song(1, { content: "Primeiro louvor" }), activeSlideIndex: 0 });
      render(<LivePanel />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(shadowed()).toEqual([false, false]);
      await act(() => vi.advanceTimersByTimeAsync(SHADOWS_QUIET_MS));
      expect(shadowed()).toEqual([true, true]);

      // Three picks 50 ms apart, a key after each: every one is drawn at once, without its shadows.
      for (const n of [2, 3, 4]) {
        act(() => useSongsStore.getState().setSelectedSong(song(n, { content: `Louvor numero ${n}` })));
        expect(text().textContent).toBe(`LOUVOR NUMERO ${n}`);
        expect(shadowed()).toEqual([false, false]);
        fireEvent.keyDown(window, { key: "Shift" });
        await act(() => vi.advanceTimersByTimeAsync(50));
      }
      const size = fitSize();
      expect(parseFloat(size)).toBeLessThanOrEqual(40);
      // Keys and clicks keep them off; the quiet after them brings them back, on the last pick, at the same size.
      for (let i = 0; i < 4; i++) {
        if (i % 2) fireEvent.pointerDown(window);
        else fireEvent.keyDown(window, { key: "ArrowDown" });
        await act(() => vi.advanceTimersByTimeAsync(SHADOWS_QUIET_MS - 50));
        expect(shadowed()).toEqual([false, false]);
      }
      const readsBefore = fitReads;
      await act(() => vi.advanceTimersByTimeAsync(SHADOWS_QUIET_MS));
      expect(shadowed()).toEqual([true, true]);
      expect(text().textContent).toBe("LOUVOR NUMERO 4");
      expect(fitSize()).toBe(size);
      expect(fitReads).toBe(readsBefore);
    } finally {
      vi.useRealTimers();
      delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
      Object.defineProperty(Element.prototype, "clientHeight", clientHeight);
      delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
      Object.defineProperty(Element.prototype, "scrollHeight", scrollHeight);
    }
  });

  it("a new pick drawn after the keys: every drawing shows one pick whole, the store's slide of it, and ends at the last", async () => {
    // A song of n + 1 stanzas, each line telling whose it is.
    const pick = (n: number) => song(n, { title: `Louvor ${n}`, content: Array.from({ length: n + 1 }, (_, i) => `Do ${n} estrofe ${i}`).join("\n\n") });
    const drawings: { heading: string; count: string; card: string; title: string; position: string; picked: number | null; index: number }[] = [];
    const draw = () => {
      const body = document.querySelector("h2.truncate");
      const store = useSongsStore.getState();
      drawings.push({
        heading: body?.textContent ?? "",
        count: body?.nextElementSibling?.textContent ?? "",
        card: screen.queryByTestId("slide-card-0")?.textContent ?? "",
        title: screen.queryByTestId("preview-stage")?.querySelector("h2")?.textContent ?? "",
        position: screen.queryByTestId("live-position")?.textContent ?? "",
        picked: store.selectedSong?.id ?? null,
        index: store.activeSlideIndex,
      });
    };
    useProjectionStore.setState({ isProjecting: true });
    render(
      <Profiler id="panel" onRender={draw}>
        <LivePanel />
      </Profiler>,
    );
    await act(flush);
    // Nothing of a song before the first pick: the invitation alone.
    expect(screen.getByText("Selecione um louvor do culto")).toBeTruthy();
    for (const id of ["slide-list", "slide-preview", "live-position", "live-progress"]) expect(screen.queryByTestId(id)).toBeNull();

    // Picks in quick succession, a key between them, and a step within the last.
    for (const n of [2, 3, 4]) {
      act(() => useSongsStore.getState().setSelectedSong(pick(n)));
      fireEvent.keyDown(window, { key: "Shift" });
    }
    await act(flush);
    act(() => useSongsStore.getState().setActiveSlideIndex(3));
    await act(flush);

    const shown = drawings.filter((d) => d.heading !== "");
    expect(shown.length).toBeGreaterThan(0);
    for (const d of shown) {
      const n = Number(/^(\d+) - Louvor (\d+)$/.exec(d.heading)![1]);
      expect(d.heading).toBe(`${n} - Louvor ${n}`);
      expect(d.count).toBe(`${n + 1} estrofes`);
      expect(d.card).toContain(`DO ${n} ESTROFE 0`);
      // The pick the store holds is drawn at its slide; an older one only until the new one is drawn.
      if (n === d.picked) expect(d.position).toBe(`Estrofe ${d.index + 1} de ${n + 1}${Math.round(((d.index + 1) / (n + 1)) * 100)}%`);
      if (n === d.picked) expect(d.title).toBe(d.index === 0 ? `${n} - Louvor ${n}` : "");
    }
    // The drawing right after a pick keeps the one before: the new one comes in a render of its own, after the key.
    expect(shown.filter((d) => d.heading !== `${d.picked} - Louvor ${d.picked}`).map((d) => [d.heading, d.picked])).toEqual([
      ["2 - Louvor 2", 3],
      ["3 - Louvor 3", 4],
    ]);
    expect(shown.at(-1)).toMatchObject({ heading: "4 - Louvor 4", position: "Estrofe 4 de 580%", title: "" });
    expect(screen.getByTestId("slide-card-3").getAttribute("aria-pressed")).toBe("true");
  });

  it("subtitle mode: a new pick is drawn once its common size is known, at that size from its first drawing", async () => {
    // A model of the measuring box's layout: its text 0.5 em a character on the longest line, 1.3 em a line.
    const fontSize = (element: HTMLElement) => {
      for (let e: HTMLElement | null = element; e; e = e.parentElement) if (e.style.fontSize) return parseFloat(e.style.fontSize);
      return 16;
    };
    const lines = (element: HTMLElement) =>
      element.querySelector("div") || !element.closest('[style*="-9999px"]') ? [] : element.innerHTML.split(/<br\s*\/?>/).map((l) => l.replace(/<[^>]*>/g, ""));
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (this: HTMLElement) {
      const text = lines(this);
      return text.length === 0 ? 0 : Math.round(Math.max(...text.map((l) => l.length)) * 0.5 * fontSize(this));
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return Math.round(lines(this).length * 1.3 * fontSize(this));
    });
    const short = song(1, { title: "Curto", content: "Santo santo\nDigno" });
    // 80 characters at 0.5 em need 40 em of the 1,843 px inside the screen's padding: 44.22 px.
    const long = song(2, { title: "Longo", content: `Aleluia\n${"X".repeat(80)}\nAmém` });
    const drawings: { heading: string; size: string }[] = [];
    const draw = () =>
      drawings.push({
        heading: document.querySelector("h2.truncate")?.textContent ?? "",
        size: (screen.queryByTestId("preview-stage")?.querySelector(".whitespace-nowrap")?.parentElement as HTMLElement | null)?.style.fontSize ?? "",
      });
    useSettingsStore.setState({ projectionMode: "subtitle" });
    useSongsStore.setState({ selectedSong: short, activeSlideIndex: 0 });
    render(
      <Profiler id="panel" onRender={draw}>
        <LivePanel />
      </Profiler>,
    );
    await waitFor(() => expect(drawings.at(-1)).toEqual({ heading: "1 - Curto", size: "66px" }));
    act(() => useSongsStore.getState().setSelectedSong(long));
    // Not drawn until measured: the drawing after the pick still shows the song before.
    expect(drawings.at(-1)!.heading).toBe("1 - Curto");
    await waitFor(() => expect(drawings.at(-1)!.heading).toBe("2 - Longo"));
    expect(new Set(drawings.filter((d) => d.heading !== "").map((d) => `${d.heading} ${parseFloat(d.size).toFixed(2)}`))).toEqual(new Set(["1 - Curto 66.00", "2 - Longo 44.22"]));
    // The preview hands the size on in an effect after its commit.
    await waitFor(() => expect(useSettingsStore.getState().subtitleFontSize).toBeCloseTo(44.22, 5));
  });

  it("frozen: the frozen record and CONGELADO; an image record shows the image", async () => {
    useSongsStore.setState({ selectedSong: hymn, activeSlideIndex: 1 });
    useProjectionStore.setState({
      isProjecting: true,
      isFrozen: true,
      frozenContent: { type: "image", content: "", title: "foto.png", background: null, itemType: "image", imagePath: "/dados/images/foto.png" },
    });
    URL.createObjectURL = vi.fn(() => "blob:foto");
    URL.revokeObjectURL = vi.fn();
    native.on("plugin:fs|read_file", () => [137, 80, 78, 71]);
    await mount();
    expect(screen.getByTestId("live-status").textContent).toContain("CONGELADO");
    expect(native.callsOf("plugin:fs|read_file")).toEqual([{ path: "/dados/images/foto.png" }]);
    expect((await screen.findByAltText("Congelado")).getAttribute("src")).toBe("blob:foto");
    expect(screen.getByText("Congelado (F10)")).toBeTruthy();
  });
});
