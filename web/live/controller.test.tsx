import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { deferred, installFakeNative, flush, type FakeNative } from "../test/fake-native";
import { ensureProjectionWindow, projectionWindowInPlace } from "../projection/window-manager";
import { useProjectionNotice } from "../projection/notice";
import { resetStores } from "../test/reset-stores";
import { song } from "../test/songs";
import { useBibleSelectionStore, useProjectionStore, useSettingsStore, useSongsStore, useUiStore, type Song } from "../stores";
import { SongListItem } from "../screens/songs/SongListItem";
import { ServicePlaylistPanel } from "../screens/playlist/ServicePlaylistPanel";
import { useProjectionController, type ProjectionController } from "./controller";
import { forgetNamed, MAX_AHEAD, MAX_AHEAD_OF_LIVE, NAME_AFTER_STEP_MS, setRowsInView } from "./prepare";
import { BibleBrowser } from "../screens/bible/BibleBrowser";
import { buildChapterItem, useBibleData } from "../screens/bible/bible-data";
import { fixtureBible } from "../test/bible-fixture";

vi.mock("../screens/bible/modules", () => ({ loadBibleModule: async (version: string) => fixtureBible(version) }));
vi.mock("../projection/window-manager", () => ({
  ensureProjectionWindow: vi.fn(async (monitor: string) => monitor),
  projectionWindowInPlace: vi.fn(() => null),
  isMacPlatform: () => false,
}));

let native: FakeNative;
let controller: ProjectionController;

function Harness({ monitor }: { monitor: string }) {
  controller = useProjectionController(monitor);
  return <input aria-label="Buscar louvor" />;
}

// The song list's row beside the live panel, as on the songs tab.
function PickAndProject() {
  controller = useProjectionController("HDMI-1");
  const pick = (picked: Song) => {
    useSongsStore.getState().setSelectedSong(picked);
    useSongsStore.getState().setActiveSlideIndex(0);
  };
  return <SongListItem song={hymn} idx={0} isSelected={false} searchQuery="" onSelect={pick} onAddToPlaylist={() => {}} />;
}

beforeEach(() => {
  resetStores();
  forgetNamed();
  setRowsInView([]);
  useProjectionNotice.setState({ message: null });
  native = installFakeNative();
  vi.mocked(projectionWindowInPlace).mockReturnValue(null);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__TESSIVO__;
});

const hymn = song(12, { title: "Grandioso És Tu", content: "Primeira\n\nSegunda\n\nTerceira" });

async function mount(index = 0, monitor = "HDMI-1") {
  useSongsStore.setState({ selectedSong: hymn, activeSlideIndex: index });
  const view = render(<Harness monitor={monitor} />);
  await flush();
  return view;
}

const sent = () => native.callsOf("project_slide").map((a) => a.content);
const closes = () => native.callsOf("close_projection").length;
const press = async (key: string, target: Element = document.body) => {
  await act(async () => {
    fireEvent.keyDown(target, { key });
    await flush();
  });
};
const state = () => ({
  projecting: useProjectionStore.getState().isProjecting,
  frozen: useProjectionStore.getState().isFrozen,
  index: useSongsStore.getState().activeSlideIndex,
});

describe("keys", () => {
  it("F5 in the search box starts, and again stops; Escape and arrows there do nothing", async () => {
    const view = await mount();
    const box = view.getByLabelText("Buscar louvor");
    box.focus();
    await press("F5", box);
    expect(state()).toMatchObject({ projecting: true, index: 0 });
    expect(sent()).toEqual(["PRIMEIRA"]);
    expect(native.callsOf("project_slide")[0]).toMatchObject({ monitor: "HDMI-1", title: "12 - Grandioso És Tu", itemType: "song", background: "/backgrounds/bg-song.png" });
    await press("ArrowRight", box);
    await press("Escape", box);
    expect(state()).toMatchObject({ projecting: true, index: 0 });
    await press("F5", box);
    expect(state().projecting).toBe(false);
    expect(closes()).toBe(1);
  });

  // A playlist row's buttons are no text field: the keys "Congelar (F10)" and "Parar (Esc)" name act from them.
  it("on a playlist row's button: F5 starts, F10 freezes and again thaws, Escape stops, the focus stays", async () => {
    const user = userEvent.setup();
    useSongsStore.setState({ selectedSong: hymn, activeSlideIndex: 0, playlist: [hymn] });
    render(
      <>
        <Harness monitor="HDMI-1" />
        <ServicePlaylistPanel activeTab="songs" isCollapsed={false} onToggleCollapse={() => {}} onSelectBibleVerse={() => {}} />
      </>,
    );
    await flush();
    const target = screen.getByRole("button", { name: "Remover 12 - Grandioso És Tu do culto" });
    act(() => target.focus());
    await act(() => user.keyboard("{F5}"));
    await flush();
    expect(state()).toMatchObject({ projecting: true, index: 0 });
    expect(sent()).toEqual(["PRIMEIRA"]);
    await act(() => user.keyboard("{F10}"));
    expect(state()).toMatchObject({ projecting: true, frozen: true });
    await act(() => user.keyboard("{F10}"));
    expect(state()).toMatchObject({ projecting: true, frozen: false });
    await act(() => user.keyboard("{Escape}"));
    await flush();
    expect(state().projecting).toBe(false);
    expect(closes()).toBe(1);
    expect(document.activeElement).toBe(target);
  });

  it("→ on the last slide ends the projection; ← on the first sends nothing", async () => {
    await mount(-1);
    await press("F5");
    expect(sent()).toEqual(["PRIMEIRA"]); // a start from index -1 projects slide 0
    await press("ArrowLeft");
    expect(sent()).toEqual(["PRIMEIRA"]);
    await press("ArrowRight");
    await press("ArrowDown");
    expect(sent()).toEqual(["PRIMEIRA", "SEGUNDA", "TERCEIRA"]);
    await press("ArrowRight");
    expect(state()).toMatchObject({ projecting: false, index: 2 });
    expect(closes()).toBe(1);
    await press("ArrowRight"); // idle: arrows do nothing
    expect(closes()).toBe(1);
  });

  it("F10 then Escape: the frozen screen stays; a slide chosen meanwhile goes out when the freeze ends", async () => {
    await mount();
    await press("F5");
    await press("F10");
    expect(useProjectionStore.getState().frozenContent).toMatchObject({ type: "slide", content: "PRIMEIRA", title: "12 - Grandioso És Tu", itemType: "song" });
    await press("Escape");
    act(() => controller.handleStopProjection());
    expect(state()).toMatchObject({ projecting: true, frozen: true });
    expect(closes()).toBe(0);
    await press("ArrowRight");
    expect(state().index).toBe(1);
    expect(sent()).toEqual(["PRIMEIRA"]);
    await press("F10");
    expect(state().frozen).toBe(false);
    expect(useProjectionStore.getState().frozenContent).toBeNull();
    expect(sent()).toEqual(["PRIMEIRA", "SEGUNDA"]);
    await press("Escape");
    expect(state().projecting).toBe(false);
  });

  it("F10 without a projection freezes; F5 then marks projecting but sends only after the freeze", async () => {
    await mount();
    await press("F10");
    await press("F5");
    expect(state()).toMatchObject({ projecting: true, frozen: true });
    expect(sent()).toEqual([]);
    await press("F10");
    expect(sent()).toEqual(["PRIMEIRA"]);
  });

  it("F5 is never dropped: right after a click on a song it starts that song; with nothing picked it says why", async () => {
    vi.useFakeTimers();
    try {
      const view = render(<PickAndProject />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      await act(async () => {
        fireEvent.keyDown(document.body, { key: "F5" });
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(state().projecting).toBe(false);
      expect(useProjectionNotice.getState().message).toBe("Nenhum louvor selecionado: escolha um louvor para projetar.");

      fireEvent.click(view.getByTestId("song-12"));
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(useSongsStore.getState().selectedSong).toBeNull(); // the click still waits for a second one
      await act(async () => {
        fireEvent.keyDown(document.body, { key: "F5" });
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(state()).toMatchObject({ projecting: true, index: 0 });
      expect(sent()).toEqual(["PRIMEIRA"]);
      expect(native.callsOf("project_slide")[0]).toMatchObject({ title: "12 - Grandioso És Tu" });
      await act(() => vi.advanceTimersByTimeAsync(1000)); // the click's own window ends: nothing more goes out
      expect(sent()).toEqual(["PRIMEIRA"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["ArrowRight", ["OUTRA DOIS", "SEGUNDA"], 1],
    ["ArrowDown", ["OUTRA DOIS", "SEGUNDA"], 1],
    ["ArrowLeft", ["OUTRA DOIS", "PRIMEIRA"], 0],
  ])("%s right after a click on another song steps the song clicked, never the one left", async (key, expected, index) => {
    vi.useFakeTimers();
    try {
      useSongsStore.setState({ selectedSong: song(3, { title: "Outra", content: "Outra\n\nOutra dois" }), activeSlideIndex: 1 });
      const view = render(<PickAndProject />);
      await act(async () => {
        fireEvent.keyDown(document.body, { key: "F5" });
        await vi.advanceTimersByTimeAsync(0);
      });
      fireEvent.click(view.getByTestId("song-12"));
      await act(() => vi.advanceTimersByTimeAsync(100)); // the click still waits for a second one
      await act(async () => {
        fireEvent.keyDown(document.body, { key });
        await vi.advanceTimersByTimeAsync(0);
      });
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(sent()).toEqual(expected);
      expect(useSongsStore.getState().selectedSong?.id).toBe(12);
      expect(state()).toMatchObject({ projecting: true, index });
    } finally {
      vi.useRealTimers();
    }
  });

  it("a page that was reloaded leaves F5 to the page its window now shows", async () => {
    await mount();
    const body = document.body;
    // WebKit can run a reloaded page's last effects after the new document has come: its listener is then
    // on the window that shows the new one.
    const newer = document.implementation.createHTMLDocument("console");
    const shown = vi.spyOn(window, "document", "get").mockReturnValue(newer);
    let event: KeyboardEvent | null = null;
    try {
      await act(async () => {
        event = new KeyboardEvent("keydown", { key: "F5", bubbles: true, cancelable: true });
        body.dispatchEvent(event);
        await flush();
      });
    } finally {
      shown.mockRestore();
    }
    expect(event!.defaultPrevented).toBe(false);
    expect(state().projecting).toBe(false);
    expect(sent()).toEqual([]);

    await press("F5");
    expect(state().projecting).toBe(true);
    expect(sent()).toEqual(["PRIMEIRA"]);
  });

  it("Escape while the window is still being prepared: the slide never goes out after the stop", async () => {
    const slow = deferred<string>();
    vi.mocked(ensureProjectionWindow).mockReturnValueOnce(slow.promise);
    await mount();
    await press("F5");
    await press("Escape");
    expect(closes()).toBe(1);
    await act(async () => {
      slow.resolve("HDMI-1");
      await flush();
    });
    expect(sent()).toEqual([]);
    expect(state().projecting).toBe(false);
  });

  it("keys forwarded by the projection window step and stop", async () => {
    await mount();
    await press("F5");
    await act(async () => {
      native.fire("projection-key-press", { key: "ArrowRight" });
      await flush();
    });
    expect(sent()).toEqual(["PRIMEIRA", "SEGUNDA"]);
    await act(async () => {
      native.fire("projection-key-press", { key: "Escape" });
      await flush();
    });
    expect(closes()).toBe(1);
  });
});

describe("the projector first", () => {
  it("with the window in place a key posts its slide before the console draws; never ahead of a slide still waiting", async () => {
    await mount();
    await press("F5");
    vi.mocked(projectionWindowInPlace).mockReturnValue("HDMI-1");
    act(() => {
      fireEvent.keyDown(document.body, { key: "ArrowRight" });
      expect(sent()).toEqual(["PRIMEIRA", "SEGUNDA"]); // still inside the key's task
    });
    await act(flush);
    // A slide waiting for the window (it was just found moved), then one with the window back in place.
    vi.mocked(projectionWindowInPlace).mockReturnValueOnce(null);
    const slow = deferred<string>();
    vi.mocked(ensureProjectionWindow).mockReturnValueOnce(slow.promise).mockReturnValueOnce(slow.promise);
    await press("ArrowLeft");
    await press("ArrowRight");
    expect(sent()).toEqual(["PRIMEIRA", "SEGUNDA"]);
    await act(async () => {
      slow.resolve("HDMI-1");
      await flush();
    });
    expect(sent()).toEqual(["PRIMEIRA", "SEGUNDA", "PRIMEIRA", "SEGUNDA"]);
  });

  it("a song picked while live is posted in the task that picks it, once; not while frozen", async () => {
    await mount();
    await press("F5");
    vi.mocked(projectionWindowInPlace).mockReturnValue("HDMI-1");
    const other = song(3, { title: "Outra", content: "Outra\n\nOutra dois" });
    act(() => {
      useSongsStore.getState().setSelectedSong(other);
      expect(sent()).toEqual(["PRIMEIRA", "OUTRA"]); // before the console draws the pick
    });
    await act(flush);
    expect(sent()).toEqual(["PRIMEIRA", "OUTRA"]);
    await press("F10");
    act(() => useSongsStore.getState().setSelectedSong(hymn));
    await act(flush);
    expect(sent()).toEqual(["PRIMEIRA", "OUTRA"]);
  });
});

describe("keys forwarded by the projection window", () => {
  it("F5 starts and stops, F10 freezes, as from the console", async () => {
    await mount();
    const forward = async (key: string) =>
      act(async () => {
        native.fire("projection-key-press", { key });
        await flush();
      });
    await forward("F5");
    expect(state()).toMatchObject({ projecting: true });
    await forward("F10");
    expect(state()).toMatchObject({ projecting: true, frozen: true });
    await forward("F10");
    await forward("F5");
    expect(state()).toMatchObject({ projecting: false, frozen: false });
    expect(closes()).toBe(1);
  });
});

describe("a slide that does not reach the wall", () => {
  it.each([
    ["the window cannot be prepared", "window", "Erro ao projetar: Falha ao criar janela de projeção: sem tela. Nada está sendo projetado."],
    ["project_slide fails", "command", "Erro ao projetar: Erro ao acessar banco: ocupado. Nada está sendo projetado."],
  ])("%s: the live state goes off and the operator is told", async (_name, where, text) => {
    if (where === "window") vi.mocked(ensureProjectionWindow).mockRejectedValueOnce(new Error("Falha ao criar janela de projeção: sem tela"));
    else
      native.on("project_slide", () => {
        throw "Erro ao acessar banco: ocupado";
      });
    await mount();
    await press("F5");
    expect(state().projecting).toBe(false);
    expect(closes()).toBe(1);
    expect(useProjectionNotice.getState().message).toBe(text);
    const reports = native.callsOf("track_event").map((c) => JSON.parse(c.payload as string).source);
    expect(reports).toContain("projection");
  });

  it("an older send failing after a newer one went out leaves the projection live", async () => {
    await mount();
    await press("F5");
    const slow = deferred<string>();
    vi.mocked(ensureProjectionWindow).mockReturnValueOnce(slow.promise);
    await press("ArrowRight"); // waits on the slow window
    await press("ArrowRight"); // goes out
    await act(async () => {
      slow.reject(new Error("[projection] Nenhum monitor disponível"));
      await flush();
    });
    expect(state()).toMatchObject({ projecting: true, index: 2 });
    expect(closes()).toBe(0);
  });
});

describe("keeping the projection current", () => {
  it("a colour change re-sends once, an unrelated setting sends nothing, projection-closed clears the flags", async () => {
    await mount();
    await press("F5");
    await act(async () => {
      useSettingsStore.getState().setSongLyricsColor("#FFD700");
      await flush();
    });
    await act(async () => {
      useSettingsStore.getState().setClockColor("#EF4444");
      await flush();
    });
    expect(native.callsOf("project_slide").map((a) => a.lyricsColor)).toEqual(["#ffffff", "#FFD700"]);
    await act(async () => {
      useProjectionStore.setState({ isFrozen: true });
      native.fire("projection-closed", { reason: "hidden" });
      await flush();
    });
    expect(state()).toMatchObject({ projecting: false, frozen: false });
  });

  it("in subtitle mode the lyrics size is the common subtitle size", async () => {
    useSettingsStore.setState({ projectionMode: "subtitle", subtitleFontSize: 48.2 });
    await mount();
    await press("F5");
    expect(native.callsOf("project_slide")[0]).toMatchObject({ projectionMode: "subtitle", lyricsSize: 48.2 });
  });

  it("a new monitor resets the window and sends the live slide there", async () => {
    const view = await mount();
    await press("F5");
    await act(async () => {
      view.rerender(<Harness monitor="DP-2" />);
      await flush();
    });
    expect(native.callsOf("reset_projection_window")).toHaveLength(1);
    expect(native.callsOf("project_slide").map((a) => a.monitor)).toContain("DP-2");
    expect(useUiStore.getState().activeTab).toBe("songs");
  });

  it("the monitor list arriving after the panel is no move: the prewarmed window stays", async () => {
    const view = await mount(0, "");
    await act(async () => {
      view.rerender(<Harness monitor="HDMI-1" />);
      await flush();
    });
    expect(native.callsOf("reset_projection_window")).toEqual([]);
  });
});

describe("slides the wall draws ahead", () => {
  const prepared = () => native.callsOf("prepare_slides").map((a) => (a.slides as { content: string }[]).map((s) => s.content));
  // On a fake clock: a step's list goes out once the wall has stood still.
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const step = async (key: string) => {
    await act(async () => {
      fireEvent.keyDown(document.body, { key });
      await vi.advanceTimersByTimeAsync(NAME_AFTER_STEP_MS);
    });
  };
  const start = async (selection: Partial<ReturnType<typeof useSongsStore.getState>> = { selectedSong: hymn, activeSlideIndex: 0 }) => {
    useSongsStore.setState(selection);
    render(<Harness monitor="HDMI-1" />);
    await advance(0);
  };

  it("after each slide that reaches the wall, the next and the previous are named, with the look the key will send", async () => {
    await start();
    await step("F5");
    await step("ArrowRight");
    await step("ArrowRight");
    expect(sent()).toEqual(["PRIMEIRA", "SEGUNDA", "TERCEIRA"]);
    // The next, the previous, the live one, then the rest nearest first.
    expect(prepared()).toEqual([
      ["SEGUNDA", "PRIMEIRA", "TERCEIRA"],
      ["TERCEIRA", "PRIMEIRA", "SEGUNDA"],
      ["SEGUNDA", "TERCEIRA", "PRIMEIRA"],
    ]);
    // What was named ahead is what the key then sent, field for field but the monitor.
    const ahead = native.callsOf("prepare_slides")[0].slides as Record<string, unknown>[];
    expect({ ...ahead[0], monitor: "HDMI-1" }).toEqual(native.callsOf("project_slide")[1]);
  });

  it("a burst of keys names once, when the wall has stood still after the last", async () => {
    await start();
    await step("F5");
    await act(async () => {
      fireEvent.keyDown(document.body, { key: "ArrowRight" });
      await vi.advanceTimersByTimeAsync(NAME_AFTER_STEP_MS - 20);
      fireEvent.keyDown(document.body, { key: "ArrowRight" });
      await vi.advanceTimersByTimeAsync(NAME_AFTER_STEP_MS - 20);
    });
    expect(sent()).toEqual(["PRIMEIRA", "SEGUNDA", "TERCEIRA"]);
    expect(prepared()).toHaveLength(1);
    await advance(20);
    expect(prepared()).toEqual([["SEGUNDA", "PRIMEIRA", "TERCEIRA"], ["SEGUNDA", "TERCEIRA", "PRIMEIRA"]]);
  });

  it("nothing is named while frozen, after a stop, or when the slide did not reach the wall", async () => {
    await start();
    await step("F10");
    await step("F5");
    expect(prepared()).toEqual([]);
    await step("F10");
    const named = prepared().length;
    await act(async () => {
      fireEvent.keyDown(document.body, { key: "ArrowRight" });
      fireEvent.keyDown(document.body, { key: "Escape" }); // stopped before its list went out
      await vi.advanceTimersByTimeAsync(NAME_AFTER_STEP_MS);
    });
    expect(prepared()).toHaveLength(named);
    await step("F5");
    await act(async () => {
      fireEvent.keyDown(document.body, { key: "ArrowRight" });
      fireEvent.keyDown(document.body, { key: "F10" }); // frozen before its list went out
      await vi.advanceTimersByTimeAsync(NAME_AFTER_STEP_MS);
    });
    expect(prepared()).toHaveLength(named + 1);
    await step("F10"); // its slide went out before the freeze: nothing to send, nothing named
    expect(prepared()).toHaveLength(named + 1);
    await step("Escape");
    await step("F5");
    native.on("project_slide", () => Promise.reject(new Error("janela fechada")));
    await step("ArrowRight");
    expect(prepared()).toHaveLength(named + 2);
  });

  it("each slide of the live song once, nearest first, then the service's songs after it and the rows in view, within the bounds", async () => {
    const withChorus = song(12, { title: "Com Coro", content: "Um\n\nVolta\n\nDois\n\nVolta\n\nTres" });
    const [a, b, c, d] = [21, 22, 23, 24].map((id) => song(id, { title: `Outro ${id}`, content: `Outro ${id}\n\nFim ${id}` }));
    setRowsInView([c, d, withChorus]);
    await start({ selectedSong: withChorus, activeSlideIndex: 2, playlist: [a, withChorus, b, c] });
    await step("F5");
    expect(sent()).toEqual(["DOIS"]);
    // The chorus once; the service from the song after the live one on; a song both in the service and in view once.
    expect(prepared()).toEqual([["VOLTA", "DOIS", "TRES", "UM", "OUTRO 22", "OUTRO 23", "OUTRO 21", "OUTRO 24"]]);
    const ahead = native.callsOf("prepare_slides")[0].slides as Record<string, unknown>[];
    expect(ahead[4]).toMatchObject({ title: "22 - Outro 22", background: "/backgrounds/bg-song.png", itemType: "song" });

    await step("Escape");
    const long = song(13, { content: Array.from({ length: 40 }, (_, i) => `Estrofe ${i}`).join("\n\n") });
    setRowsInView(Array.from({ length: 20 }, (_, i) => song(100 + i, { content: `Linha ${i}` })));
    act(() => useSongsStore.setState({ selectedSong: long, activeSlideIndex: 20, playlist: [] }));
    await step("F5");
    const list = prepared().at(-1)!;
    expect(list).toHaveLength(MAX_AHEAD);
    expect(list.slice(0, 3)).toEqual(["ESTROFE 21", "ESTROFE 19", "ESTROFE 20"]);
    expect(list.filter((t) => t.startsWith("ESTROFE"))).toHaveLength(MAX_AHEAD_OF_LIVE);
    expect(list.at(-1)).toBe(`LINHA ${MAX_AHEAD - MAX_AHEAD_OF_LIVE - 1}`);
  });

  it("a list unchanged since the last is not sent again; after a stop it is", async () => {
    await start();
    await step("F5");
    act(() => controller.handleSelectSlide(0)); // the live card clicked again: the same slide posted
    await advance(NAME_AFTER_STEP_MS);
    expect(sent()).toEqual(["PRIMEIRA", "PRIMEIRA"]);
    expect(prepared()).toHaveLength(1);
    await step("Escape");
    await step("F5");
    expect(prepared()).toHaveLength(2);
  });

  it("a click on another song while live names its first slide before the click's window ends, ahead of the rest; not when not live", async () => {
    useSongsStore.setState({ selectedSong: song(3, { title: "Outra", content: "Outra\n\nOutra dois" }), activeSlideIndex: 0 });
    const view = render(<PickAndProject />);
    fireEvent.click(view.getByTestId("song-12"));
    await advance(1000);
    expect(prepared()).toEqual([]);
    await step("F5");
    useSongsStore.setState({ selectedSong: song(3, { title: "Outra", content: "Outra\n\nOutra dois" }), activeSlideIndex: 0 });
    await advance(0);
    // Clicked right after a step, before that step's list went out: the list goes with the pick, behind it.
    await step("ArrowRight");
    await act(async () => {
      fireEvent.keyDown(document.body, { key: "ArrowLeft" });
      await vi.advanceTimersByTimeAsync(0);
    });
    const before = prepared().length;
    fireEvent.click(view.getByTestId("song-12"));
    await advance(10);
    expect(useSongsStore.getState().selectedSong?.id).toBe(3); // the click still waits for a second one
    expect(prepared().slice(before)).toEqual([["PRIMEIRA", "OUTRA DOIS", "OUTRA"]]);
    await advance(NAME_AFTER_STEP_MS); // the step's wait over, the click's not yet
    expect(prepared().slice(before)).toHaveLength(1);
    await advance(1000);
    expect(sent().at(-1)).toBe("PRIMEIRA");
    const first = native.callsOf("prepare_slides")[before].slides as Record<string, unknown>[];
    expect({ ...first[0], monitor: "HDMI-1" }).toEqual(native.callsOf("project_slide").at(-1));
  });
});

describe("a passage live", () => {
  function BibleAndProject() {
    controller = useProjectionController("HDMI-1");
    return <BibleBrowser bible={useBibleData()} />;
  }
  const prepared = () => native.callsOf("prepare_slides").map((a) => a.slides as Record<string, unknown>[]);
  const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

  it("a verse clicked while live is named ahead within its window, then goes to the wall as named; not while frozen", async () => {
    vi.useFakeTimers();
    try {
      useUiStore.setState({ activeTab: "bible" });
      render(<BibleAndProject />);
      await tick();
      fireEvent.click([...screen.getByTestId("bible-books").querySelectorAll("button")].find((b) => b.firstChild?.textContent === "Gênesis")!);
      await tick();
      fireEvent.click([...screen.getByTestId("bible-chapters").querySelectorAll("button")].find((b) => b.textContent === "1")!);
      await tick();
      await act(async () => {
        fireEvent.keyDown(document.body, { key: "F5" });
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(sent()).toHaveLength(1);
      const before = prepared().length;
      fireEvent.click(screen.getByLabelText("Versículo 3"));
      await tick(10);
      expect(useBibleSelectionStore.getState().activeBibleSlideIndex).toBe(0); // the click still waits
      expect(prepared()).toHaveLength(before + 1);
      const named = prepared().at(-1)!;
      expect(named[0].content).toContain("Gênesis 1:3");
      await tick(1000);
      expect(sent()).toHaveLength(2);
      expect({ ...named[0], monitor: "HDMI-1" }).toEqual(native.callsOf("project_slide").at(-1));

      await act(async () => {
        fireEvent.keyDown(document.body, { key: "F10" });
        await vi.advanceTimersByTimeAsync(0);
      });
      const frozen = prepared().length;
      fireEvent.click(screen.getByLabelText("Versículo 4"));
      await tick(1000);
      expect(prepared()).toHaveLength(frozen);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a verse picked while live is posted before the console draws it, once, on that verse; a key's step once", async () => {
    useUiStore.setState({ activeTab: "bible" });
    const verses = (chapter: number) => Array.from({ length: 8 }, (_, i) => `Texto ${chapter}:${i + 1}`);
    useBibleSelectionStore.setState({ selectedBibleSong: buildChapterItem("Gênesis", 1, verses(1)), activeBibleSlideIndex: 0 });
    render(<Harness monitor="HDMI-1" />);
    await flush();
    await press("F5");
    vi.mocked(projectionWindowInPlace).mockReturnValue("HDMI-1");
    act(() => {
      useBibleSelectionStore.getState().setSelectedBibleSong(buildChapterItem("Gênesis", 2, verses(2)), 3);
      expect(sent()).toHaveLength(2); // before the console draws the pick
      useBibleSelectionStore.getState().setActiveBibleSlideIndex(5); // a verse of the live chapter
      expect(sent()).toHaveLength(3);
    });
    await act(flush);
    await press("ArrowRight");
    const texts = sent().map((c) => /Texto \d:\d/.exec(String(c))?.[0]);
    expect(texts).toEqual(["Texto 1:1", "Texto 2:4", "Texto 2:6", "Texto 2:7"]);
    await press("F10");
    act(() => useBibleSelectionStore.getState().setActiveBibleSlideIndex(1));
    await act(flush);
    expect(sent()).toHaveLength(4);
  });
});
