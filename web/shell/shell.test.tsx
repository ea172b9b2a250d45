import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { installFakeNative, flush, deferred, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import { useAppInitStore, useClockStore, useProjectionStore, useSettingsStore, useSyncStore, useUiStore, type TabId } from "../stores";
import { useTabChangeGuard } from "./tab-guard";
import { ConfirmStopProjectionDialog } from "./ConfirmStopProjectionDialog";
import { resetAutoSyncForTests, useAutoSync } from "../services/auto-sync";
import { ThemeSync } from "./theme";
import { Sidebar } from "./Sidebar";

let native: FakeNative;
beforeEach(() => {
  resetStores();
  resetAutoSyncForTests();
  native = installFakeNative();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__TESSIVO__;
});

type Situation = { projecting?: boolean; frozen?: boolean; clock?: boolean; projectingTab?: TabId; from?: TabId };

function arrange({ projecting = false, frozen = false, clock = false, projectingTab, from = "songs" }: Situation) {
  useUiStore.setState({ activeTab: from });
  useProjectionStore.setState({ isProjecting: projecting, isFrozen: frozen, projectingTab: projectingTab ?? null });
  useClockStore.setState({ isProjectingClock: clock });
}

describe("tab-change guard", () => {
  it.each<[string, Situation, TabId, boolean]>([
    ["nothing projected", {}, "bible", false],
    ["a song projected, same tab again", { projecting: true, projectingTab: "songs" }, "songs", false],
    ["a song projected, another tab", { projecting: true, projectingTab: "songs" }, "bible", true],
    ["a song projected, the options", { projecting: true, projectingTab: "songs" }, "settings", false],
    ["back from the options to the projecting tab", { projecting: true, projectingTab: "songs", from: "settings" }, "songs", false],
    ["frozen projection, any tab", { projecting: true, frozen: true, projectingTab: "songs" }, "gallery", false],
    ["clock projected, clock tab", { clock: true, projecting: true, projectingTab: "songs", from: "settings" }, "clock", false],
    ["clock projected, gallery", { clock: true, from: "clock" }, "gallery", true],
  ])("%s", (_name, situation, tab, asks) => {
    arrange(situation);
    const { result } = renderHook(() => useTabChangeGuard());
    act(() => result.current.handleTabChange(tab));
    expect(result.current.showModal).toBe(asks);
    expect(result.current.pendingTab).toBe(asks ? tab : null);
    expect(useUiStore.getState().activeTab).toBe(asks ? (situation.from ?? "songs") : tab);
    // Every accepted click is a tab change, also to the tab already shown.
    expect(native.callsOf("track_event").length).toBe(asks ? 0 : 1);
  });

  it("confirming a song projection closes it and switches; cancelling keeps both", async () => {
    arrange({ projecting: true, projectingTab: "songs" });
    const { result } = renderHook(() => useTabChangeGuard());
    act(() => result.current.handleTabChange("bible"));
    act(() => result.current.cancelTabChange());
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    expect(useUiStore.getState().activeTab).toBe("songs");

    act(() => result.current.handleTabChange("bible"));
    act(() => result.current.confirmTabChange());
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: false, isFrozen: false });
    expect(useUiStore.getState().activeTab).toBe("bible");
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(result.current).toMatchObject({ showModal: false, pendingTab: null });
  });

  it("confirming during a clock projection stops the clock", () => {
    arrange({ clock: true, projecting: true, from: "clock" });
    const { result } = renderHook(() => useTabChangeGuard());
    act(() => result.current.handleTabChange("gallery"));
    act(() => result.current.confirmTabChange());
    expect(useClockStore.getState().isProjectingClock).toBe(false);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(useUiStore.getState().activeTab).toBe("gallery");
  });

  it("a failed close still switches the tab", async () => {
    native.on("close_projection", () => {
      throw "Erro ao ocultar";
    });
    arrange({ projecting: true, projectingTab: "songs" });
    const { result } = renderHook(() => useTabChangeGuard());
    act(() => result.current.handleTabChange("clock"));
    act(() => result.current.confirmTabChange());
    await flush();
    expect(useUiStore.getState().activeTab).toBe("clock");
    expect(console.error).toHaveBeenCalledWith("Erro ao fechar projeção:", "Erro ao ocultar");
  });
});

describe("confirm dialog focus", () => {
  it("focuses Manter Projeção, cycles Tab, cancels on Escape and gives the focus back", () => {
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    const onCancel = vi.fn();
    const { rerender } = render(<ConfirmStopProjectionDialog isOpen onConfirm={() => {}} onCancel={onCancel} />);
    const keep = screen.getByText("Manter Projeção");
    const stop = screen.getByText("Parar e Trocar");
    expect(document.activeElement).toBe(keep);
    stop.focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(keep);
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(stop);
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(screen.getByRole("presentation"));
    expect(onCancel).toHaveBeenCalledTimes(2);
    rerender(<ConfirmStopProjectionDialog isOpen={false} onConfirm={() => {}} onCancel={onCancel} />);
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe("theme", () => {
  it("the class follows the theme and the toggle stores the other one", () => {
    render(
      <>
        <ThemeSync />
        <Sidebar activeTab="settings" onTabChange={() => {}} onFeedbackClick={() => {}} />
      </>,
    );
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    fireEvent.click(screen.getByLabelText("Mudar para tema claro"));
    expect(useSettingsStore.getState().theme).toBe("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(native.callsOf("save_setting")).toEqual([{ key: "theme", value: "light" }]);
    expect(screen.getByLabelText("Mudar para tema escuro").getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByTestId("nav-settings").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByTestId("nav-songs").getAttribute("aria-current")).toBeNull();
  });
});

describe("auto sync", () => {
  function setOnline(flag: boolean) {
    Object.defineProperty(navigator, "onLine", { configurable: true, get: () => flag });
  }
  afterEach(() => setOnline(true));

  it.each([
    ["on and online: one sync at start", "true", true, 1],
    ["off: none, even online", "false", true, 0],
    ["on but offline: none at start", "true", false, 0],
  ])("%s", async (_name, enabled, online, syncs) => {
    setOnline(online);
    native.on("sync_songs_cmd", () => ({ updated: 0, added: 0, removed: 0 }));
    useSyncStore.setState({ autoSyncEnabled: enabled !== "false", isOnline: online });
    renderHook(() => useAutoSync());
    renderHook(() => useAutoSync()); // a reader adds no trigger
    act(() => useAppInitStore.setState({ isInitialized: true }));
    await flush();
    expect(native.callsOf("sync_songs_cmd")).toHaveLength(syncs);
  });

  it("offline at start, then online twice: two syncs; none overlaps a running one", async () => {
    setOnline(false);
    const answer = deferred<unknown>();
    native.on("sync_songs_cmd", () => answer.promise);
    renderHook(() => useAutoSync());
    const reader = renderHook(() => useAutoSync());
    act(() => useAppInitStore.setState({ isInitialized: true }));
    await flush();
    expect(native.callsOf("sync_songs_cmd")).toHaveLength(0);

    act(() => window.dispatchEvent(new Event("online")));
    await flush();
    expect(native.callsOf("sync_songs_cmd")).toHaveLength(1);
    // While it runs: a reconnection and a manual sync join it.
    act(() => window.dispatchEvent(new Event("offline")));
    act(() => window.dispatchEvent(new Event("online")));
    const manual = reader.result.current.syncNow();
    await flush();
    expect(native.callsOf("sync_songs_cmd")).toHaveLength(1);
    answer.resolve({ updated: 1, added: 2, removed: 3 });
    await expect(manual).resolves.toEqual({ success: true, updated: 1, added: 2, removed: 3 });

    act(() => window.dispatchEvent(new Event("offline")));
    act(() => window.dispatchEvent(new Event("online")));
    await flush();
    expect(native.callsOf("sync_songs_cmd")).toHaveLength(2);
    expect(native.callsOf("track_event").filter((c) => c.eventType === "sync_triggered")).toHaveLength(1);
  });
});
