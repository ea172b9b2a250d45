import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeNative, deferred, type FakeNative } from "../test/fake-native";
import { installFakeShell, monitor } from "../test/fake-shell";
import { song } from "../test/songs";

// The whole console is imported afresh for each test, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });
configure({ asyncUtilTimeout: 5000 });

// Fresh modules for every test: the boot, the window manager and the stores are page-global.
let native: FakeNative;
let MainApp: typeof import("./MainApp").MainApp;
let useAppInitStore: typeof import("../stores").useAppInitStore;
const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;

const hymn = song(31, { title: "Castelo Forte", content: "Castelo forte é nosso Deus\n\nCom força e poder" });

beforeEach(async () => {
  vi.resetModules();
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  native = installFakeNative();
  installFakeShell(native, [monitor("eDP-1"), monitor("HDMI-1", { position_x: 1920 })]);
  native.on("init_database", () => ({ collections: [], settings: { last_projected_monitor: "HDMI-1", auto_sync_enabled: "false" }, lastSyncAt: null, autoSyncEnabled: false }));
  native.on("search_songs", (args) => (String(args.query).includes("castelo") || args.query === "" ? { songs: [hymn], total_count: 1 } : { songs: [], total_count: 0 }));
  ({ MainApp } = await import("./MainApp"));
  ({ useAppInitStore } = await import("../stores"));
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
    init.resolve({ collections: [], settings: { last_projected_monitor: "HDMI-1" }, lastSyncAt: null, autoSyncEnabled: true });
    await waitFor(() => expect(progress()).toBe("100"));
    expect(native.callsOf("init_database")).toHaveLength(1);
    expect(tracked().filter((t) => t === "boot.start")).toHaveLength(2);
    expect(tracked()).not.toContain("boot.completed");
    await waitFor(() => expect(tracked()).toContain("boot.completed"));
    // The prewarm put the hidden window on the last projected monitor.
    expect(native.callsOf("plugin:webview|create_webview_window")[0]).toMatchObject({ options: { x: 1920, visible: false } });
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
    await act(async () => fireEvent.click(screen.getByText("Parar e Trocar")));
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(screen.getByText("Bíblia Sagrada")).toBeTruthy();
    expect(native.callsOf("save_setting")).toContainEqual({ key: "projectionMode", value: "default" });
  });
});
