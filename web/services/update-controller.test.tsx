import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { installFakeNative, deferred, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import { useUpdateStore, type UpdateStatus } from "../stores";
import {
  INSTALL_FAILED,
  MAC_UPDATE_SIGNATURE_URL,
  MAC_UPDATE_URL,
  MANUAL_UPDATE_URL,
  RESTART_FAILED,
  UPDATE_CHECK_INTERVAL_MS,
  UPDATE_FIRST_CHECK_DELAY_MS,
  WINDOWS_UPDATE_SIGNATURE_URL,
  WINDOWS_UPDATE_URL,
  getPendingUpdate,
  getPlatform,
  resetUpdaterForTests,
  useUpdateScheduler,
  useUpdater,
} from "./update-controller";
import { UpdateBanner, downloadPercent } from "../shell/UpdateBanner";

let native: FakeNative;
let online: boolean;
let errors: ReturnType<typeof vi.spyOn>;
const RELEASE = { rid: 7, currentVersion: "0.3.2", version: "0.4.0", date: "2026-12-01T00:00:00Z", body: "", rawJson: {} };

beforeEach(() => {
  vi.useFakeTimers();
  resetStores();
  resetUpdaterForTests();
  native = installFakeNative();
  online = true;
  native.on("check_connectivity", () => online);
  native.on("get_platform", () => "linux-x86_64");
  native.on("plugin:updater|check", () => RELEASE);
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const status = () => useUpdateStore.getState().updateStatus;
const checks = () => native.callsOf("plugin:updater|check").length;
const tracked = (source: string) =>
  native
    .callsOf("track_event")
    .map((c) => JSON.parse((c.payload as string) ?? "null"))
    .filter((p) => p?.source === source);

describe("update scheduler", () => {
  it("checks 5 s after mounting, then every 30 min and on each online event; stops when unmounted", async () => {
    const { unmount } = renderHook(() => useUpdateScheduler());
    await settle(UPDATE_FIRST_CHECK_DELAY_MS - 1);
    expect(checks()).toBe(0);
    await settle(1);
    expect(checks()).toBe(1);
    expect(status()).toBe("available");
    expect(useUpdateStore.getState().updateVersion).toBe("0.4.0");
    await settle(UPDATE_CHECK_INTERVAL_MS - UPDATE_FIRST_CHECK_DELAY_MS);
    expect(checks()).toBe(2);
    window.dispatchEvent(new Event("online"));
    await settle();
    expect(checks()).toBe(3);
    unmount();
    window.dispatchEvent(new Event("online"));
    await settle(UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(3);
  });

  it("offline at start: the 5 s check does nothing, the online event checks", async () => {
    online = false;
    useUpdateStore.setState({ updateStatus: "idle" });
    renderHook(() => useUpdateScheduler());
    await settle(UPDATE_FIRST_CHECK_DELAY_MS);
    expect(checks()).toBe(0);
    expect(status()).toBe("idle");
    online = true;
    window.dispatchEvent(new Event("online"));
    await settle();
    expect(checks()).toBe(1);
  });

  it("the probe failing counts as offline", async () => {
    native.on("check_connectivity", () => Promise.reject("Command check_connectivity not found"));
    renderHook(() => useUpdateScheduler());
    await settle(UPDATE_FIRST_CHECK_DELAY_MS);
    expect(checks()).toBe(0);
  });
});

describe("checkForUpdate", () => {
  const UNREACHABLE = "Erro ao verificar atualizacao: não foi possível conectar ao servidor (Couldn't connect to server)";
  it.each<[string, () => unknown, UpdateStatus, string | null, string]>([
    ["a newer release", () => RELEASE, "available", null, "Falha anterior"],
    ["nothing newer", () => null, "idle", "Versão atualizada!", "Falha anterior"],
    ["the check fails", () => Promise.reject(UNREACHABLE), "error", null, UNREACHABLE],
  ])("%s", async (_name, answer, expected, notice, banner) => {
    native.on("plugin:updater|check", answer);
    useUpdateStore.setState({ updateError: "Falha anterior" });
    const showSuccess = vi.fn();
    const { result } = renderHook(() => useUpdater({ showSuccess }));
    await act(() => result.current.checkForUpdate());
    expect(status()).toBe(expected);
    expect(showSuccess.mock.calls).toEqual(notice ? [[notice]] : []);
    // A failed check tells the banner why, in the native side's words.
    expect(useUpdateStore.getState().updateError).toBe(banner);
    expect(tracked("updater.check")).toEqual(expected === "error" ? [{ source: "updater.check", message: UNREACHABLE }] : []);
    expect(getPendingUpdate()?.version ?? null).toBe(expected === "available" ? "0.4.0" : null);
  });

  it("a second check of the same caller while one runs does nothing", async () => {
    const answer = deferred<unknown>();
    native.on("plugin:updater|check", () => answer.promise);
    const { result } = renderHook(() => useUpdater());
    let first!: Promise<void>;
    await act(async () => {
      first = result.current.checkForUpdate();
      await vi.advanceTimersByTimeAsync(0);
      await result.current.checkForUpdate();
    });
    expect(checks()).toBe(1);
    answer.resolve(null);
    await act(() => first);
    expect(status()).toBe("idle");
  });
});

async function foundRelease() {
  const hook = renderHook(() => useUpdater({ showSuccess: vi.fn() }));
  await act(() => hook.result.current.checkForUpdate());
  return hook;
}

describe("download and install, this platform (the shell's updater)", () => {
  it("follows the channel's progress, installs and relaunches 2 s later", async () => {
    const done = deferred<unknown>();
    native.on("plugin:updater|download_and_install", () => done.promise);
    const { result } = await foundRelease();
    let run!: Promise<void>;
    act(() => void (run = result.current.downloadAndInstall()));
    await settle();
    expect(status()).toBe("downloading");
    const [{ onEvent, rid }] = native.callsOf("plugin:updater|download_and_install");
    expect(rid).toBe(7);
    const channel = onEvent as string;
    act(() => native.fire(channel, { event: "Started", data: { contentLength: 1000 } }));
    expect(useUpdateStore.getState().updateProgress).toEqual({ downloaded: 0, total: 1000 });
    act(() => native.fire(channel, { event: "Progress", data: { chunkLength: 300 } }));
    act(() => native.fire(channel, { event: "Progress", data: { chunkLength: 450 } }));
    expect(useUpdateStore.getState().updateProgress).toEqual({ downloaded: 750, total: 1000 });
    act(() => native.fire(channel, { event: "Finished" }));
    expect(useUpdateStore.getState().updateProgress).toBeNull();
    done.resolve(null);
    await act(() => run);
    expect(status()).toBe("installing");
    expect(getPendingUpdate()).toBeNull();
    expect(native.unlisten).toHaveBeenCalled();
    await settle(1999);
    expect(native.callsOf("plugin:process|restart")).toHaveLength(0);
    await settle(1);
    expect(native.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("a download without a length shows 0 % throughout", async () => {
    native.on("plugin:updater|download_and_install", (args) => {
      native.fire(args.onEvent as string, { event: "Started", data: {} });
      native.fire(args.onEvent as string, { event: "Progress", data: { chunkLength: 500 } });
      return new Promise(() => {});
    });
    const { result } = await foundRelease();
    act(() => void result.current.downloadAndInstall());
    await settle();
    expect(useUpdateStore.getState().updateProgress).toEqual({ downloaded: 500, total: 0 });
    expect(downloadPercent(useUpdateStore.getState().updateProgress)).toBe(0);
  });

  it("without a found release it returns to idle", async () => {
    const { result } = renderHook(() => useUpdater());
    useUpdateStore.setState({ updateStatus: "error" });
    await act(() => result.current.downloadAndInstall());
    expect(status()).toBe("idle");
    expect(native.callsOf("plugin:updater|download_and_install")).toHaveLength(0);
  });

  it("a failed install shows the fixed text; the plugin's own text goes only to telemetry", async () => {
    native.on("plugin:updater|download_and_install", () => Promise.reject("Assinatura nao confere — artefato rejeitado"));
    const { result } = await foundRelease();
    await act(() => result.current.downloadAndInstall());
    expect(useUpdateStore.getState()).toMatchObject({ updateStatus: "error", updateError: INSTALL_FAILED, updateProgress: null });
    expect(errors).toHaveBeenCalledWith("[Updater] Falha na atualização:", INSTALL_FAILED);
    expect(tracked("updater.install")).toEqual([{ source: "updater.install", message: "Assinatura nao confere — artefato rejeitado" }]);
  });

  it("a relaunch that fails does not leave the banner on installing", async () => {
    native.on("plugin:process|restart", () => Promise.reject("Command plugin:process|restart not allowed by ACL"));
    const { result } = await foundRelease();
    await act(() => result.current.downloadAndInstall());
    await settle(2000);
    expect(useUpdateStore.getState()).toMatchObject({ updateStatus: "error", updateError: RESTART_FAILED });
  });

  it("offline: nothing changes", async () => {
    const { result } = await foundRelease();
    online = false;
    await act(() => result.current.downloadAndInstall());
    expect(status()).toBe("available");
    expect(native.callsOf("get_platform")).toHaveLength(0);
  });

  it("two quick clicks start one download", async () => {
    native.on("plugin:updater|download_and_install", () => new Promise(() => {}));
    const { result } = await foundRelease();
    act(() => {
      void result.current.downloadAndInstall();
      void result.current.downloadAndInstall();
    });
    await settle();
    const other = renderHook(() => useUpdater());
    await act(() => other.result.current.downloadAndInstall());
    expect(native.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
  });
});

describe("download and install, Windows road", () => {
  beforeEach(() => native.on("get_platform", () => "windows-x86"));

  it("fixed URLs, progress from update-download-progress, then launch_and_exit with the answered path", async () => {
    const done = deferred<unknown>();
    native.on("download_and_replace_exe", () => done.promise);
    const showSuccess = vi.fn();
    const { result } = renderHook(() => useUpdater({ showSuccess }));
    let run!: Promise<void>;
    act(() => void (run = result.current.downloadAndInstall()));
    await settle();
    expect(native.callsOf("download_and_replace_exe")).toEqual([{ url: WINDOWS_UPDATE_URL, signatureUrl: WINDOWS_UPDATE_SIGNATURE_URL }]);
    act(() => native.fire("update-download-progress", { downloaded: 512, total: 2048 }));
    expect(useUpdateStore.getState().updateProgress).toEqual({ downloaded: 512, total: 2048 });
    done.resolve("C:\\Tessivo\\tessivo.exe");
    await act(() => run);
    expect(useUpdateStore.getState()).toMatchObject({ updateStatus: "installing", updateProgress: null });
    expect(showSuccess).toHaveBeenCalledWith("Atualização baixada. Reiniciando...");
    // The listener went with the download: a late event changes nothing.
    act(() => native.fire("update-download-progress", { downloaded: 9, total: 9 }));
    expect(useUpdateStore.getState().updateProgress).toBeNull();
    await settle(2000);
    expect(native.callsOf("launch_and_exit")).toEqual([{ exePath: "C:\\Tessivo\\tessivo.exe" }]);
  });

  it("a check during the download moves the status but the download's end still lands", async () => {
    const done = deferred<unknown>();
    native.on("download_and_replace_exe", () => done.promise);
    native.on("plugin:updater|check", () => null);
    const installer = renderHook(() => useUpdater());
    renderHook(() => useUpdateScheduler());
    let run!: Promise<void>;
    act(() => void (run = installer.result.current.downloadAndInstall()));
    await settle(UPDATE_FIRST_CHECK_DELAY_MS);
    expect(status()).toBe("idle");
    act(() => native.fire("update-download-progress", { downloaded: 1, total: 2 }));
    expect(useUpdateStore.getState().updateProgress).toEqual({ downloaded: 1, total: 2 });
    done.reject("Falha ao baixar atualizacao: timeout");
    await act(() => run);
    expect(useUpdateStore.getState()).toMatchObject({ updateStatus: "error", updateError: INSTALL_FAILED });
  });

  it("a failed platform question is an install failure and is asked again next time", async () => {
    native.on("get_platform", () => Promise.reject("Command get_platform not found"));
    const { result } = renderHook(() => useUpdater());
    await act(() => result.current.downloadAndInstall());
    expect(useUpdateStore.getState()).toMatchObject({ updateStatus: "error", updateError: INSTALL_FAILED });
    native.on("get_platform", () => "windows-x86");
    await expect(getPlatform()).resolves.toBe("windows-x86");
    await getPlatform();
    expect(native.callsOf("get_platform")).toHaveLength(2);
  });

  it("unmounting during a download removes the progress listener", async () => {
    native.on("download_and_replace_exe", () => new Promise(() => {}));
    const { result, unmount } = renderHook(() => useUpdater());
    act(() => void result.current.downloadAndInstall());
    await settle();
    unmount();
    await settle();
    act(() => native.fire("update-download-progress", { downloaded: 5, total: 10 }));
    expect(useUpdateStore.getState().updateProgress).toBeNull();
  });
});

describe("download and install, macOS road", () => {
  it("downloads the disk image, opens it, then exits with code 0 after 5 s", async () => {
    native.on("get_platform", () => "macos-aarch64");
    native.on("download_dmg", () => "/tmp/zorvane-update.dmg");
    const showSuccess = vi.fn();
    const { result } = renderHook(() => useUpdater({ showSuccess }));
    await act(() => result.current.downloadAndInstall());
    expect(native.callsOf("download_dmg")).toEqual([{ url: MAC_UPDATE_URL, signatureUrl: MAC_UPDATE_SIGNATURE_URL }]);
    expect(native.callsOf("mount_and_open_dmg")).toEqual([{ path: "/tmp/zorvane-update.dmg" }]);
    expect(status()).toBe("opening");
    expect(showSuccess).toHaveBeenCalledWith("Arraste o app para a pasta Aplicativos. Fechando em breve...");
    await settle(4999);
    expect(native.callsOf("plugin:process|exit")).toHaveLength(0);
    await settle(1);
    expect(native.callsOf("plugin:process|exit")).toEqual([{ code: 0 }]);
  });

  it("a disk image that will not open is an install failure", async () => {
    native.on("get_platform", () => "macos-aarch64");
    native.on("download_dmg", () => "/tmp/zorvane-update.dmg");
    native.on("mount_and_open_dmg", () => Promise.reject("Falha ao montar DMG: hdiutil"));
    const { result } = renderHook(() => useUpdater());
    await act(() => result.current.downloadAndInstall());
    expect(useUpdateStore.getState()).toMatchObject({ updateStatus: "error", updateError: INSTALL_FAILED, updateProgress: null });
  });
});

describe("update banner", () => {
  it.each<[UpdateStatus, Partial<ReturnType<typeof useUpdateStore.getState>>, string | null]>([
    ["idle", {}, null],
    ["checking", {}, null],
    ["available", { updateVersion: "0.4.0" }, "Nova versão 0.4.0 disponível"],
    ["available", { updateVersion: null }, "Nova versão disponível"],
    ["installing", {}, "Instalando atualização..."],
    ["opening", {}, "Arraste o app para a pasta Aplicativos. Fechando em breve..."],
    ["error", { updateError: null }, "Erro ao atualizar"],
    ["error", { updateError: "Erro desconhecido na atualização" }, "Erro desconhecido na atualização"],
  ])("%s %o", (updateStatus, extra, text) => {
    useUpdateStore.setState({ updateStatus, ...extra });
    const { container } = render(<UpdateBanner />);
    if (text === null) return expect(container.firstChild).toBeNull();
    expect(container.textContent).toContain(text);
    expect(screen.getByRole(updateStatus === "error" ? "alert" : "status").getAttribute("aria-live")).toBe(
      updateStatus === "error" ? "assertive" : "polite",
    );
  });

  it.each([
    [{ downloaded: 512, total: 1024 }, 50],
    [{ downloaded: 1, total: 3 }, 33],
    [{ downloaded: 1200, total: 1000 }, 120],
    [{ downloaded: 10, total: 0 }, 0],
  ])("downloading %o shows %i %", (progress, percent) => {
    useUpdateStore.setState({ updateStatus: "downloading", updateProgress: progress });
    render(<UpdateBanner />);
    expect(screen.getByRole("progressbar", { name: "Progresso do download" }).getAttribute("aria-valuenow")).toBe(String(percent));
    expect(screen.getByText(`${percent}%`)).toBeTruthy();
  });

  it("Dispensar hides it and keeps the found release; the manual link opens the browser", async () => {
    const { result } = await foundRelease();
    void result;
    render(<UpdateBanner />);
    fireEvent.click(screen.getByRole("button", { name: "Dispensar" }));
    expect(status()).toBe("idle");
    expect(getPendingUpdate()?.version).toBe("0.4.0");

    useUpdateStore.setState({ updateStatus: "error" });
    await settle();
    const link = screen.getByRole("link", { name: "Atualizar manualmente (abre no navegador)" });
    expect(fireEvent.click(link)).toBe(false);
    expect(native.callsOf("plugin:opener|open_url")).toEqual([{ url: MANUAL_UPDATE_URL }]);
  });

  it("Tentar novamente downloads directly, without a check", async () => {
    native.on("get_platform", () => "windows-x86");
    native.on("download_and_replace_exe", () => new Promise(() => {}));
    useUpdateStore.setState({ updateStatus: "error" });
    render(<UpdateBanner />);
    fireEvent.click(screen.getByRole("button", { name: "Tentar novamente" }));
    await settle();
    expect(native.callsOf("download_and_replace_exe")).toHaveLength(1);
    expect(checks()).toBe(0);
    expect(screen.getByText("Baixando atualização...")).toBeTruthy();
  });
});
