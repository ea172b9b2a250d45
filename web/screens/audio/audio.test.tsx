import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { deferred, installFakeNative, type FakeNative } from "../../test/fake-native";
import { resetStores } from "../../test/reset-stores";
import { song } from "../../test/songs";
import { useAudioStore, useProjectionStore, useSongsStore, useSyncStore, useUiStore, type Song } from "../../stores";
import { NowPlayingBar, formatTime } from "./NowPlayingBar";
import { AUDIO_ERRORS } from "./useAudioPlayer";
import { useAudioPrecache } from "./useAudioPrecache";
import { useNowPlaying, type NowPlayingState } from "./useNowPlaying";
import { useTabChangeGuard } from "../../shell/tab-guard";
import { ConfirmStopProjectionDialog } from "../../shell/ConfirmStopProjectionDialog";

// Rendering suites: on a loaded machine the first render alone can pass the default 5 s.
vi.setConfig({ testTimeout: 20_000 });

/** The web engine's audio element, driven by the test. */
class FakeAudio extends EventTarget {
  static all: FakeAudio[] = [];
  static refusePlay = false;
  src: string;
  readyState = 0;
  currentTime = 0;
  duration = NaN;
  play = vi.fn(() => (FakeAudio.refusePlay ? Promise.reject(new Error("NotAllowedError")) : Promise.resolve()));
  pause = vi.fn();
  constructor(src = "") {
    super();
    this.src = src;
    FakeAudio.all.push(this);
  }
  fire(type: string) {
    act(() => void this.dispatchEvent(new Event(type)));
  }
}

const REMOTE = "https://cdn.example/audio/castelo.mp3";
const CACHED = "/home/op/.local/share/tessivo/audio_cache/0123456789abcdef.mp3";
const CACHED_SRC = "http://127.0.0.1:1/media" + CACHED;

let native: FakeNative;
let api: NowPlayingState;
let cache: Map<string, string>;

function Harness() {
  api = useNowPlaying();
  useAudioPrecache();
  const guard = useTabChangeGuard();
  return (
    <>
      <NowPlayingBar {...api} onTabChange={guard.handleTabChange} />
      <ConfirmStopProjectionDialog isOpen={guard.showModal} onConfirm={guard.confirmTabChange} onCancel={guard.cancelTabChange} />
    </>
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  resetStores();
  native = installFakeNative();
  FakeAudio.all = [];
  FakeAudio.refusePlay = false;
  vi.stubGlobal("Audio", FakeAudio);
  cache = new Map();
  native.on("get_cached_audio_path", (args) => cache.get(args.audioUrl as string) ?? null);
  native.on("download_audio", (args) => {
    const path = `/cache/${(args.audioUrl as string).split("/").pop()}`;
    cache.set(args.audioUrl as string, path);
    return path;
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__TESSIVO__;
});

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const hymn = (extra: Partial<Song> = {}) => song(1, { title: "CASTELO FORTE", audioUrl: REMOTE, ...extra });
const last = () => FakeAudio.all[FakeAudio.all.length - 1];
const playButton = () => screen.getByRole("button", { name: /^(Pausar|Carregando|Reproduzir)$/ }) as HTMLButtonElement;
const errors = (source: string) =>
  native.callsOf("track_event").filter((c) => c.eventType === "error" && JSON.parse(c.payload as string).source === source).map((c) => JSON.parse(c.payload as string));
const setOnline = (flag: boolean) => act(() => useSyncStore.setState({ isOnline: flag }));

async function select(s: Song | null) {
  act(() => useSongsStore.setState({ selectedSong: s }));
  await tick();
}

async function startSelected(s: Song = hymn()) {
  await select(s);
  fireEvent.click(playButton());
  await tick();
}

describe("formatTime", () => {
  it.each([
    [0, "0:00"],
    [59.9, "0:59"],
    [61, "1:01"],
    [3725, "62:05"],
    [-1, "0:00"],
    [NaN, "0:00"],
    [Infinity, "0:00"],
  ])("%d s", (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });
});

describe("cache order", () => {
  it("plays the cached copy through the shell's media address, and caches on play", async () => {
    cache.set(REMOTE, CACHED);
    render(<Harness />);
    await startSelected();
    expect(FakeAudio.all.map((a) => a.src)).toEqual([CACHED_SRC]);
    expect(playButton().getAttribute("aria-label")).toBe("Carregando");
    expect(playButton().disabled).toBe(true);
    const element = last();
    element.duration = 200;
    element.fire("loadedmetadata");
    element.fire("canplay");
    await tick();
    expect(element.play).toHaveBeenCalledTimes(1);
    expect(playButton().getAttribute("aria-label")).toBe("Pausar");
    expect(screen.getByTestId("audio-duration").textContent).toBe("3:20");
    element.duration = 201; // an estimate the engine corrects as it reads on
    element.fire("durationchange");
    expect(screen.getByTestId("audio-duration").textContent).toBe("3:21");
    expect(native.callsOf("download_audio")).toEqual([{ audioUrl: REMOTE }]);
    expect(native.callsOf("track_event").filter((c) => c.eventType === "audio_played").map((c) => JSON.parse(c.payload as string))).toEqual([
      { title: "CASTELO FORTE", collection: "CIA" },
    ]);
  });

  it.each([
    ["not cached", () => null],
    [
      "lookup failed",
      () => {
        throw "Erro ao criar diretório de cache de áudio: Permission denied (os error 13)";
      },
    ],
  ])("plays the remote address when %s", async (_, answer) => {
    native.on("get_cached_audio_path", answer);
    render(<Harness />);
    await startSelected();
    expect(FakeAudio.all.map((a) => a.src)).toEqual([REMOTE]);
  });

  it("a damaged cached file falls back to the remote address at once while online", async () => {
    cache.set(REMOTE, CACHED);
    render(<Harness />);
    await startSelected();
    FakeAudio.all[0].fire("error");
    expect(console.warn).toHaveBeenCalledWith("[useAudioPlayer] cache URL falhou, tentando URL direta");
    expect(FakeAudio.all.map((a) => a.src)).toEqual(["", REMOTE]);
    last().fire("canplay");
    await tick();
    expect(playButton().getAttribute("aria-label")).toBe("Pausar");
  });

  it("a damaged cached file fails while offline, leaving the button disabled", async () => {
    cache.set(REMOTE, CACHED);
    setOnline(false);
    render(<Harness />);
    await startSelected();
    expect(FakeAudio.all).toHaveLength(1);
    FakeAudio.all[0].fire("error");
    expect(FakeAudio.all).toHaveLength(1);
    expect(api.hasError).toBe(true);
    expect(playButton().disabled).toBe(true);
  });

  it.each([
    ["a damaged cached file offline", true, false, ["error"], AUDIO_ERRORS.damagedOffline],
    ["a damaged cached file whose remote address fails too", true, true, ["error", "error"], AUDIO_ERRORS.damagedAndRemote],
    ["a remote address that fails", false, true, ["error"], AUDIO_ERRORS.remote],
  ])("%s is said in the bar, and a song chosen next starts without it", async (_, cached, online, failures, text) => {
    if (cached) cache.set(REMOTE, CACHED);
    setOnline(online);
    render(<Harness />);
    await startSelected();
    failures.forEach(() => last().fire("error"));
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(playButton().disabled).toBe(true);
    const next = song(2, { title: "OUTRO", audioUrl: "https://cdn.example/audio/outro.mp3" });
    cache.set(next.audioUrl!, "/cache/outro.mp3");
    await startSelected(next);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(playButton().disabled).toBe(true); // loading the next one
    expect(playButton().getAttribute("aria-label")).toBe("Carregando");
  });

  it("a cached file not ready in 15 s is replaced by the remote address while online", async () => {
    cache.set(REMOTE, CACHED);
    render(<Harness />);
    await startSelected();
    await tick(14_999);
    expect(FakeAudio.all).toHaveLength(1);
    await tick(1);
    expect(console.warn).toHaveBeenCalledWith("[useAudioPlayer] timeout no cache, tentando URL direta");
    expect(last().src).toBe(REMOTE);
  });

  it("a remote address not ready in 15 s fails, is reported, and never starts later", async () => {
    render(<Harness />);
    await startSelected();
    const element = last();
    await tick(15_000);
    expect(console.error).toHaveBeenCalledWith("[useAudioPlayer] loading timeout (15s)");
    expect(errors("audio.timeout")).toEqual([{ source: "audio.timeout", message: "loading timeout (15s)" }]);
    expect(api.hasError).toBe(true);
    expect(api.isLoading).toBe(false);
    expect(element.src).toBe("");
    element.readyState = 4;
    element.fire("canplay");
    await tick();
    expect(element.play).not.toHaveBeenCalled();
    expect(api.isPlaying).toBe(false);
  });

  it("follows the element's play and pause, also while play()'s promise stays pending", async () => {
    render(<Harness />);
    await startSelected();
    const element = last();
    element.fire("canplay");
    await tick();
    expect(playButton().getAttribute("aria-label")).toBe("Pausar");
    fireEvent.click(playButton());
    element.fire("pause");
    expect(playButton().getAttribute("aria-label")).toBe("Reproduzir");
    element.play.mockImplementation(() => new Promise(() => {}));
    fireEvent.click(playButton());
    element.fire("play");
    await tick();
    expect(playButton().getAttribute("aria-label")).toBe("Pausar");
    expect(api.hasError).toBe(false);
  });

  it("a refused play is reported and leaves the player failed", async () => {
    FakeAudio.refusePlay = true;
    render(<Harness />);
    await startSelected();
    last().fire("canplay");
    await tick();
    expect(errors("audio.play")).toEqual([{ source: "audio.play", message: "NotAllowedError" }]);
    expect(api.hasError).toBe(true);
    expect(playButton().disabled).toBe(true);
    act(() => api.play());
    await tick();
    expect(last().play).toHaveBeenCalledTimes(1);
  });

  it("an answer for an earlier recording that comes late does not replace the later one", async () => {
    const slow = deferred<string | null>();
    const other = "https://cdn.example/audio/outro.mp3";
    native.on("get_cached_audio_path", (args) => (args.audioUrl === REMOTE ? slow.promise : null));
    render(<Harness />);
    act(() => void api.loadAndPlay(REMOTE));
    act(() => void api.loadAndPlay(other));
    await tick();
    slow.resolve(CACHED);
    await tick();
    expect(FakeAudio.all.map((a) => a.src)).toEqual([other]);
  });
});

describe("starting a song", () => {
  it("offline, a recording cached earlier shows the bar and plays from the cache", async () => {
    cache.set(REMOTE, CACHED);
    setOnline(false);
    render(<Harness />);
    await startSelected();
    expect(FakeAudio.all.map((a) => a.src)).toEqual([CACHED_SRC]);
    expect(native.callsOf("download_audio")).toEqual([]);
  });

  it("offline, a recording never cached has no bar and cannot start", async () => {
    setOnline(false);
    render(<Harness />);
    await select(hymn());
    expect(screen.queryByTestId("now-playing-bar")).toBeNull();
    await act(() => api.startPlaying(hymn()));
    expect(FakeAudio.all).toEqual([]);
    expect(useAudioStore.getState().nowPlaying).toBeNull();
  });

  it("offline, a failed cache question starts nothing and says so on the console", async () => {
    setOnline(false);
    native.on("get_cached_audio_path", () => {
      throw "Erro ao criar diretório de cache de áudio: Read-only file system (os error 30)";
    });
    render(<Harness />);
    await act(() => api.startPlaying(hymn()));
    expect(console.error).toHaveBeenCalledWith(
      "Erro ao verificar cache para playback offline:",
      "Erro ao criar diretório de cache de áudio: Read-only file system (os error 30)",
    );
    expect(FakeAudio.all).toEqual([]);
  });

  it.each(["Erro ao baixar áudio: timeout", "Download retornou status 404", "Erro ao salvar áudio em cache: No space left on device (os error 28)"])(
    "a failed caching on play (%j) is reported while playback goes on",
    async (text) => {
      native.on("download_audio", () => {
        throw text;
      });
      render(<Harness />);
      await startSelected();
      last().fire("canplay");
      await tick();
      expect(console.error).toHaveBeenCalledWith("Erro ao cachear áudio on play:", text);
      expect(errors("audio.cache_on_play")).toEqual([{ source: "audio.cache_on_play", message: text }]);
      expect(api.isPlaying).toBe(true);
    },
  );

  it("a song without a recording has no bar and starts nothing", async () => {
    render(<Harness />);
    await select(hymn({ audioUrl: null }));
    expect(screen.queryByTestId("now-playing-bar")).toBeNull();
    await act(() => api.startPlaying(hymn({ audioUrl: null })));
    expect(native.calls).toEqual([]);
  });
});

describe("keeping in step with the console", () => {
  async function playing() {
    render(<Harness />);
    await startSelected();
    last().fire("canplay");
    await tick();
  }

  it.each([
    [true, true, true],
    [false, true, false],
    [true, false, false],
  ])("end of the recording with endProjectionOnAudioEnd %s and projecting %s closes the projection: %s", async (endFlag, projecting, closes) => {
    native.on("close_projection", () => {
      throw "Erro ao esconder janela";
    });
    await playing();
    act(() => useAudioStore.setState({ endProjectionOnAudioEnd: endFlag }));
    act(() => useProjectionStore.setState({ isProjecting: projecting, isFrozen: projecting }));
    last().fire("ended");
    await tick();
    expect(useAudioStore.getState().nowPlaying).toBeNull();
    expect(native.callsOf("close_projection")).toHaveLength(closes ? 1 : 0);
    expect(useProjectionStore.getState().isProjecting).toBe(projecting && !closes);
    expect(useProjectionStore.getState().isFrozen).toBe(projecting && !closes);
  });

  it("ending the projection pauses the recording", async () => {
    act(() => useProjectionStore.setState({ isProjecting: true }));
    await playing();
    act(() => useProjectionStore.setState({ isProjecting: false }));
    await tick();
    expect(last().pause).toHaveBeenCalled();
    expect(playButton().getAttribute("aria-label")).toBe("Reproduzir");
  });

  it("choosing another song keeps a playing recording and its title, but drops a paused one", async () => {
    await playing();
    await select(song(2, { title: "OUTRO" }));
    expect(useAudioStore.getState().nowPlaying?.song.id).toBe(1);
    expect(screen.getByRole("button", { name: 'Ir para "CASTELO FORTE"' })).toBeTruthy();
    fireEvent.click(playButton());
    await tick();
    expect(useAudioStore.getState().nowPlaying).toBeNull();
    expect(last().src).toBe("");
    expect(screen.queryByTestId("now-playing-bar")).toBeNull();
  });

  it("the title button returns to the songs tab and selects the playing song", async () => {
    await playing();
    act(() => useUiStore.setState({ activeTab: "bible" }));
    await select(song(2, { title: "OUTRO" }));
    fireEvent.click(screen.getByRole("button", { name: 'Ir para "CASTELO FORTE"' }));
    expect(useUiStore.getState().activeTab).toBe("songs");
    expect(useSongsStore.getState().selectedSong?.id).toBe(1);
  });

  it.each([
    ["a verse", "bible"],
    ["a picture", "gallery"],
  ] as const)("the title button asks before it ends %s on the screen, and changes nothing when kept", async (_what, tab) => {
    await playing();
    act(() => {
      useUiStore.setState({ activeTab: tab });
      useProjectionStore.setState({ isProjecting: true, projectingTab: tab });
    });
    await select(song(2, { title: "OUTRO" }));
    const goTo = () => fireEvent.click(screen.getByRole("button", { name: 'Ir para "CASTELO FORTE"' }));

    goTo();
    expect(screen.getByRole("dialog", { name: "Parar Projeção?" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Manter Projeção" }));
    expect(useUiStore.getState().activeTab).toBe(tab);
    expect(useSongsStore.getState().selectedSong?.id).toBe(2);
    expect(useProjectionStore.getState().isProjecting).toBe(true);

    goTo();
    fireEvent.click(screen.getByRole("button", { name: "Parar e Trocar" }));
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(useUiStore.getState().activeTab).toBe("songs");
    expect(useSongsStore.getState().selectedSong?.id).toBe(1);
  });

  it("the slider seeks by keys within the recording and by the pointer", async () => {
    await playing();
    const element = last();
    element.duration = 100;
    element.fire("loadedmetadata");
    const slider = screen.getByRole("slider", { name: "Progresso do áudio" });
    const keys: [string, number][] = [
      ["ArrowRight", 5],
      ["ArrowUp", 10],
      ["ArrowLeft", 5],
      ["ArrowDown", 0],
      ["ArrowDown", 0],
      ["End", 100],
      ["ArrowRight", 100],
      ["Home", 0],
    ];
    for (const [key, expected] of keys) {
      fireEvent.keyDown(slider, { key });
      expect([key, element.currentTime]).toEqual([key, expected]);
    }
    expect(slider.getAttribute("aria-valuemax")).toBe("100");
    slider.getBoundingClientRect = () => ({ left: 100, width: 200, top: 0, height: 6, right: 300, bottom: 6, x: 100, y: 0, toJSON: () => ({}) });
    fireEvent.mouseDown(slider, { clientX: 150 });
    expect(element.currentTime).toBe(25);
    fireEvent.mouseMove(document, { clientX: 400 });
    expect(element.currentTime).toBe(100);
    fireEvent.mouseUp(document);
    fireEvent.mouseMove(document, { clientX: 100 });
    expect(element.currentTime).toBe(100);
  });
});

describe("precache", () => {
  it("asks once per recording while online, nothing offline, and all again after a reconnection and a change", async () => {
    render(<Harness />);
    const url = (n: number) => `https://cdn.example/audio/${n}.mp3`;
    const withAudio = (n: number) => song(n, { audioUrl: url(n) });
    const setPlaylist = (list: Song[]) => act(() => useSongsStore.setState({ playlist: list }));
    const asked = () => native.callsOf("download_audio").map((c) => c.audioUrl);

    setPlaylist([withAudio(1), withAudio(2), withAudio(3), song(9)]);
    expect(asked()).toEqual([url(1), url(2), url(3)]);
    setPlaylist([withAudio(1), withAudio(2), withAudio(3), song(9), withAudio(4)]);
    expect(asked()).toEqual([url(1), url(2), url(3), url(4)]);

    setOnline(false);
    setPlaylist([withAudio(1), withAudio(2), withAudio(3), withAudio(4), withAudio(5)]);
    expect(asked()).toHaveLength(4);
    setOnline(true);
    expect(asked()).toEqual([url(1), url(2), url(3), url(4), url(5)]);
    setPlaylist([withAudio(1), withAudio(2), withAudio(3), withAudio(4), withAudio(5)]);
    expect(asked().slice(5)).toEqual([url(1), url(2), url(3), url(4), url(5)]);
  });

  it("a failed download is reported and not asked again before a reconnection", async () => {
    native.on("download_audio", () => {
      throw "Download retornou status 503";
    });
    render(<Harness />);
    act(() => useSongsStore.setState({ playlist: [song(1, { audioUrl: REMOTE })] }));
    await tick();
    act(() => useSongsStore.setState({ playlist: [song(1, { audioUrl: REMOTE }), song(2)] }));
    await tick();
    expect(native.callsOf("download_audio")).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith("Erro ao pré-cachear áudio:", "Download retornou status 503");
    expect(errors("audio.precache")).toEqual([{ source: "audio.precache", message: "Download retornou status 503" }]);
  });
});
