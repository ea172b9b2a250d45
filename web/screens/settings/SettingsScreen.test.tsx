import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { installFakeNative, flush, deferred, type FakeNative } from "../../test/fake-native";
import { monitor } from "../../test/fake-shell";
import { resetStores } from "../../test/reset-stores";
import { resetAutoSyncForTests } from "../../services/auto-sync";
import { resetUpdaterForTests } from "../../services/update-controller";
import { useSettingsStore, useSyncStore, useUpdateStore } from "../../stores";
import type { MonitorInfo } from "../../projection/window-manager";
import { SettingsScreen } from "./SettingsScreen";
import { SYNC_NOTICE_MS, clockPositionStyle, scaledSize, syncOutcome } from "./settings-options";

let native: FakeNative;
let monitors: MonitorInfo[];
let showSuccess: ReturnType<typeof vi.fn<(message: string, duration?: number) => void>>;
let previewWidth: number;

// jsdom measures nothing: the preview box reports the width the test sets.
class FixedResizeObserver {
  constructor(private callback: ResizeObserverCallback) {}
  observe(target: Element) {
    this.callback([{ target, contentRect: { width: previewWidth } } as unknown as ResizeObserverEntry], this as unknown as ResizeObserver);
  }
  unobserve() {}
  disconnect() {}
}

beforeEach(() => {
  resetStores();
  resetAutoSyncForTests();
  resetUpdaterForTests();
  native = installFakeNative();
  monitors = [];
  previewWidth = 960;
  native.on("get_monitors", () => monitors);
  native.on("check_connectivity", () => true);
  vi.stubGlobal("ResizeObserver", FixedResizeObserver);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  showSuccess = vi.fn<(message: string, duration?: number) => void>();
  useSyncStore.setState({ isOnline: true });
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => true });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

async function openScreen() {
  const view = render(<SettingsScreen showSuccess={showSuccess} />);
  await act(flush);
  return view;
}

const saved = () => native.callsOf("save_setting");
const lastSaved = () => saved().at(-1);
const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
const section = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

describe("visual controls write their setting at once", () => {
  it.each<[string, string, string, string, string]>([
    ["TÍTULO", "Tamanho da fonte do título (px)", "72", "songTitleSize", "72"],
    ["LOUVOR", "Tamanho da fonte das letras (px)", "48", "songLyricsSize", "48"],
    ["BÍBLIA", "Tamanho da fonte da referência (px)", "44", "bibleTitleSize", "44"],
    ["BÍBLIA", "Tamanho da fonte do versículo (px)", "36", "bibleLyricsSize", "36"],
    ["RELÓGIO", "Tamanho da fonte do relógio (px)", "200", "clockSize", "200"],
  ])("%s %s ← %j stores %s = %s", async (previewTab, field, typed, key, value) => {
    await openScreen();
    tab(previewTab);
    fireEvent.change(screen.getByLabelText(field), { target: { value: typed } });
    expect(lastSaved()).toEqual({ key, value });
  });

  it.each([
    ["emptied", ""],
    ["zero", "0"],
    ["negative", "-5"],
  ])("a size %s stores nothing and keeps the last size until one is typed", async (_name, typed) => {
    await openScreen();
    const field = screen.getByLabelText("Tamanho da fonte do título (px)") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "48" } });
    fireEvent.change(field, { target: { value: typed } });
    expect(saved()).toEqual([{ key: "songTitleSize", value: "48" }]);
    expect(useSettingsStore.getState().songTitleSize).toBe(48);
    expect(field.value).toBe(typed);
    fireEvent.change(field, { target: { value: "5" } });
    expect(lastSaved()).toEqual({ key: "songTitleSize", value: "5" });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(field.value).toBe("5");
    expect(saved()).toHaveLength(2);
  });

  it("typing 72 stores 7, then 72", async () => {
    await openScreen();
    const field = screen.getByLabelText("Tamanho da fonte do título (px)");
    fireEvent.change(field, { target: { value: "7" } });
    fireEvent.change(field, { target: { value: "72" } });
    expect(saved()).toEqual([
      { key: "songTitleSize", value: "7" },
      { key: "songTitleSize", value: "72" },
    ]);
  });

  it.each<[string, string, string]>([
    ["TÍTULO", "song-title-color", "songTitleColor"],
    ["LOUVOR", "song-lyrics-color", "songLyricsColor"],
    ["RELÓGIO", "clock-text-color", "clockColor"],
    ["RELÓGIO", "clock-bg-color", "clockBgColor"],
  ])("%s colour %s: every drag step is one write of %s", async (previewTab, id, key) => {
    const { container } = await openScreen();
    tab(previewTab);
    const input = container.querySelector<HTMLInputElement>(`#${id}`)!;
    fireEvent.input(input, { target: { value: "#112233" } });
    fireEvent.input(input, { target: { value: "#112244" } });
    expect(saved()).toEqual([
      { key, value: "#112233" },
      { key, value: "#112244" },
    ]);
    // The current value is shown in upper case beside the swatch.
    expect(screen.getByText("#112244".toUpperCase())).toBeTruthy();
  });

  it("a confirmed area stores its four numbers; a cancelled one stores nothing", async () => {
    await openScreen();
    fireEvent.click(screen.getByRole("button", { name: "Selecionar área do título" }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("button", { name: "Confirmar" })).toBeNull();
    expect(saved()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Selecionar área das letras" }));
    fireEvent.click(screen.getByRole("button", { name: "Confirmar" }));
    expect(screen.queryByRole("button", { name: "Confirmar" })).toBeNull();
    const area = useSettingsStore.getState().contentArea;
    expect(saved()).toEqual([
      { key: "contentAreaTop", value: String(area.top) },
      { key: "contentAreaLeft", value: String(area.left) },
      { key: "contentAreaWidth", value: String(area.width) },
      { key: "contentAreaHeight", value: String(area.height) },
    ]);
  });
});

describe("backgrounds", () => {
  it("a chosen title background is copied and stored; a cancelled choice does nothing", async () => {
    native.on("plugin:dialog|open", () => null);
    await openScreen();
    fireEvent.click(screen.getByTitle("Trocar imagem"));
    await act(flush);
    expect(native.callsOf("save_projection_background")).toHaveLength(0);
    native.on("plugin:dialog|open", () => "/home/ana/fundo.webp");
    native.on("save_projection_background", () => "/data/tessivo/backgrounds/fundo.webp");
    fireEvent.click(screen.getByTitle("Trocar imagem"));
    await act(flush);
    expect(native.callsOf("plugin:dialog|open")[1]).toEqual({
      options: { multiple: false, filters: [{ name: "Imagens", extensions: ["jpg", "png", "jpeg", "webp"] }] },
    });
    expect(native.callsOf("save_projection_background")).toEqual([{ path: "/home/ana/fundo.webp" }]);
    expect(lastSaved()).toEqual({ key: "songBackground", value: "/data/tessivo/backgrounds/fundo.webp" });
  });

  it("a refused background is reported, the old one stays and nothing is shown", async () => {
    native.on("plugin:dialog|open", () => "/home/ana/grande.png");
    native.on("save_projection_background", () => Promise.reject("Arquivo muito grande (máximo 20 MiB)"));
    await openScreen();
    tab("LOUVOR");
    fireEvent.click(screen.getByLabelText("Trocar imagem de fundo"));
    await act(flush);
    expect(useSettingsStore.getState().songBodyBackground).toBe("/backgrounds/bg-song-body.png");
    const events = native.callsOf("track_event").map((c) => JSON.parse(c.payload as string));
    expect(events).toContainEqual({ source: "settings.saveProjectionBackground", message: "Arquivo muito grande (máximo 20 MiB)" });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("the clock background: remove shown only while one is set, removal stores the empty text", async () => {
    native.on("plugin:fs|read_file", () => [137, 80, 78, 71]);
    const made = { createObjectURL: URL.createObjectURL, revokeObjectURL: URL.revokeObjectURL };
    onTestFinished(() => void Object.assign(URL, made));
    Object.assign(URL, { createObjectURL: vi.fn(() => "blob:clock"), revokeObjectURL: vi.fn() });
    await openScreen();
    tab("RELÓGIO");
    expect(screen.queryByLabelText("Remover imagem de fundo")).toBeNull();
    await act(async () => {
      useSettingsStore.setState({ clockBackground: "/data/tessivo/clock/bg.png" });
      await flush();
    });
    expect(native.callsOf("plugin:fs|read_file")).toEqual([{ path: "/data/tessivo/clock/bg.png" }]);
    expect(screen.getByTestId("settings-preview").querySelector("img")?.getAttribute("src")).toBe("blob:clock");
    await act(async () => {
      fireEvent.click(screen.getByLabelText("Remover imagem de fundo"));
      await flush();
    });
    expect(native.callsOf("delete_clock_background")).toHaveLength(1);
    expect(lastSaved()).toEqual({ key: "clockBackground", value: "" });
    expect(screen.queryByLabelText("Remover imagem de fundo")).toBeNull();
    expect(screen.getByTestId("settings-preview").querySelector("img")).toBeNull();
  });

  it("a clock background replaced under the same file name is read again and shown at once", async () => {
    let picture = 0;
    native.on("plugin:fs|read_file", () => [++picture]);
    native.on("plugin:dialog|open", () => "/home/ana/foto.png");
    native.on("save_clock_background", () => "/data/tessivo/clock-bg.png");
    const made = { createObjectURL: URL.createObjectURL, revokeObjectURL: URL.revokeObjectURL };
    onTestFinished(() => void Object.assign(URL, made));
    const blobs: Blob[] = [];
    Object.assign(URL, { createObjectURL: vi.fn((blob: Blob) => `blob:${blobs.push(blob)}`), revokeObjectURL: vi.fn() });
    const now = vi.spyOn(Date, "now").mockReturnValue(1000);
    await openScreen();
    tab("RELÓGIO");
    const choose = async () => {
      fireEvent.click(screen.getByLabelText("Trocar imagem de fundo"));
      await act(flush);
      await act(flush);
    };
    await choose();
    const first = useSettingsStore.getState().clockBackground;
    now.mockReturnValue(2000);
    await choose();
    expect(useSettingsStore.getState().clockBackground).not.toBe(first);
    expect(native.callsOf("plugin:fs|read_file")).toEqual([{ path: "/data/tessivo/clock-bg.png" }, { path: "/data/tessivo/clock-bg.png" }]);
    expect(screen.getByTestId("settings-preview").querySelector("img")?.getAttribute("src")).toBe("blob:2");
    expect(new Uint8Array(await blobs[1].arrayBuffer())).toEqual(new Uint8Array([2]));
  });
});

describe("preview", () => {
  it.each<[string, MonitorInfo[], string, number]>([
    ["no monitor known: 16 / 9 against 1920", [], "16 / 9", 1920],
    ["a 4:3 monitor at scale 2", [monitor("HDMI-1", { width: 2048, height: 1536, scale_factor: 2 })], "2048 / 1536", 1024],
  ])("%s", async (_name, list, ratio, logicalWidth) => {
    monitors = list;
    if (list.length) {
      const { useUiStore } = await import("../../stores");
      useUiStore.setState({ selectedMonitor: list[0].name });
    }
    useSettingsStore.setState({ songTitleSize: 96, songTitleWeight: "semibold", songTitleFont: "Serif" });
    await openScreen();
    const box = screen.getByTestId("settings-preview");
    expect(box.style.aspectRatio).toBe(ratio);
    const title = screen.getByTestId("preview-title");
    expect(title.style.fontSize).toBe(`${(96 * previewWidth) / logicalWidth}px`);
    expect(title.style.fontWeight).toBe("600");
    expect(title.style.fontFamily).toBe("serif");
  });

  it("before the box is measured the text has size 0", async () => {
    previewWidth = 0;
    await openScreen();
    expect(screen.getByTestId("preview-title").style.fontSize).toBe("0px");
  });

  it.each([
    ["center", { top: "50%", left: "50%", transform: "translate(-50%, -50%)" }],
    ["bottom-right", { bottom: "8%", right: "5%" }],
    ["top", { top: "8%", left: "50%", transform: "translateX(-50%)" }],
    ["somewhere", { top: "50%", left: "50%", transform: "translate(-50%, -50%)" }],
  ])("clock position %s", (position, style) => {
    expect(clockPositionStyle(position)).toEqual(style);
  });

  it("scaledSize with no width to scale against is 0", () => {
    expect(scaledSize(120, 960, 0)).toBe(0);
    expect(scaledSize(120, 960, 1920)).toBe(60);
  });
});

describe("system section", () => {
  it.each<[string, () => unknown, string | null, string | null]>([
    ["3 added and 1 removed", () => ({ added: 3, updated: 0, removed: 1 }), "Sincronização concluída: 3 adicionado(s), 1 removido(s).", null],
    ["all three counts", () => ({ added: 1, updated: 2, removed: 3 }), "Sincronização concluída: 1 adicionado(s), 2 atualizado(s), 3 removido(s).", null],
    ["nothing changed", () => ({ added: 0, updated: 0, removed: 0 }), "Louvores já estão atualizados.", null],
    [
      "songs above the size limit skipped",
      () => ({ added: 1, updated: 0, removed: 0, skipped: 2 }),
      "Sincronização concluída: 1 adicionado(s), 2 ignorado(s) por passar(em) de 256 KB.",
      null,
    ],
    ["only skipped songs", () => ({ added: 0, updated: 0, removed: 0, skipped: 1 }), "Sincronização concluída: 1 ignorado(s) por passar(em) de 256 KB.", null],
    [
      "the sync fails",
      () => Promise.reject("Erro ao buscar louvores: HTTP 503"),
      null,
      "Não foi possível atualizar os louvores: Erro ao buscar louvores: HTTP 503",
    ],
  ])("sync button, %s", async (_name, answer, notice, error) => {
    native.on("sync_songs_cmd", answer);
    native.on("search_songs", () => ({ songs: [], total_count: 0 }));
    await openScreen();
    section("Sistema");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Atualizar agora" }));
      await flush();
      await flush();
    });
    expect(showSuccess.mock.calls).toEqual(notice ? [[notice, SYNC_NOTICE_MS]] : []);
    if (error) expect(screen.getByRole("alert").textContent).toBe(error);
    else expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failed sync never reads as up to date", () => {
    expect(syncOutcome({ success: false, error: "Sincronização já em andamento" })).toEqual({
      kind: "error",
      message: "Não foi possível atualizar os louvores: Sincronização já em andamento",
    });
  });

  it("offline: the notice shows and the sync button is disabled; while a sync runs too", async () => {
    await openScreen();
    section("Sistema");
    act(() => useSyncStore.setState({ isOnline: false }));
    expect(screen.getByText("Enquanto offline não é possível atualizar os louvores.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Atualizar agora" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => useSyncStore.setState({ isOnline: true, isSyncing: true }));
    expect((screen.getByRole("button", { name: "Atualizar agora" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each<[string, string, string]>([
    ["Encerrar projeção ao fim do áudio", "endProjectionOnAudioEnd", "false"],
    ["Permitir atualizações automáticas", "auto_sync_enabled", "false"],
  ])("switch %s stores the opposite value", async (name, key, value) => {
    await openScreen();
    section("Sistema");
    const control = screen.getByRole("switch", { name });
    expect(control.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(control);
    expect(lastSaved()).toEqual({ key, value });
    expect(control.getAttribute("aria-checked")).toBe("false");
  });

  it("the last sync's words are redrawn every minute", async () => {
    vi.useFakeTimers({ now: Date.parse("2026-12-16T12:00:30Z") });
    useSyncStore.setState({ lastSyncAt: "2026-12-16T12:00:00.000Z" });
    render(<SettingsScreen showSuccess={showSuccess} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    section("Sistema");
    expect(screen.getByText("há poucos segundos")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.getByText("há 1 minuto")).toBeTruthy();
  });

  it("Verificar Agora finding nothing newer says so", async () => {
    native.on("plugin:updater|check", () => null);
    await openScreen();
    section("Sistema");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Verificar Agora" }));
      await flush();
    });
    expect(showSuccess).toHaveBeenCalledWith("Versão atualizada!");
  });

  it("the update card: found version, download progress and disabled states", async () => {
    const check = deferred<unknown>();
    native.on("plugin:updater|check", () => check.promise);
    await openScreen();
    section("Sistema");
    const button = () => screen.getByRole("button", { name: "Verificar Agora" }) as HTMLButtonElement;
    await act(async () => {
      fireEvent.click(button());
      await flush();
    });
    expect(button().disabled).toBe(true);
    await act(async () => {
      check.resolve({ rid: 1, version: "0.4.0" });
      await flush();
    });
    expect(screen.getByText("Nova versão 0.4.0 disponível")).toBeTruthy();
    act(() => useUpdateStore.setState({ updateStatus: "downloading", updateProgress: { downloaded: 256, total: 1024 } }));
    const card = screen.getByText("Progresso do Download").closest("section")!;
    expect(within(card).getByText("25%")).toBeTruthy();
    expect(button().disabled).toBe(true);
    act(() => useUpdateStore.setState({ updateStatus: "opening", updateProgress: null }));
    expect(button().disabled).toBe(true);
    act(() => useUpdateStore.setState({ updateStatus: "idle" }));
    expect(button().disabled).toBe(false);
  });
});
