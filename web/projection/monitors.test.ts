import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import { installFakeShell, monitor, type FakeShell } from "../test/fake-shell";
import { resetStores } from "../test/reset-stores";
import { useClockStore, useProjectionStore, useUiStore } from "../stores";
import { useMonitors } from "./monitors";
import { useProjectionNotice } from "./notice";
import type { MonitorInfo } from "./window-manager";

let native: FakeNative;
let shell: FakeShell;
const A = monitor("eDP-1");
const B = monitor("HDMI-1", { position_x: 1920, width: 2560, height: 1440, scale_factor: 2 });

beforeEach(() => {
  vi.useFakeTimers();
  resetStores();
  useProjectionNotice.setState({ message: null });
  native = installFakeNative();
  shell = installFakeShell(native, [A, B]);
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

const poll = () => act(() => vi.advanceTimersByTimeAsync(3000));
const selected = () => useUiStore.getState().selectedMonitor;

async function mount(lastProjected: string | null) {
  useUiStore.setState({ lastProjectedMonitor: lastProjected });
  const hook = renderHook(() => useMonitors());
  await act(() => vi.advanceTimersByTimeAsync(0));
  return hook;
}

describe("useMonitors", () => {
  // last projected monitor, left edge of the console (1200 px wide), monitors, selection
  it.each<[string, string | null, number, MonitorInfo[], string | null]>([
    ["the last projected monitor when listed, even the console's", "eDP-1", 360, [A, B], "eDP-1"],
    ["on a first start, the first monitor the console is not on", null, 360, [A, B], "HDMI-1"],
    ["the same when the last projected monitor is gone", "DP-7", 360, [A, B], "HDMI-1"],
    ["the first monitor when the console is on another", null, 2400, [A, B], "eDP-1"],
    ["nothing when the only monitor is the console's", null, 360, [A], null],
    ["the only monitor when it was projected on before", "eDP-1", 360, [A], "eDP-1"],
  ])("selects %s", async (_name, last, consoleX, monitors, expected) => {
    shell.monitors = monitors;
    shell.console.x = consoleX;
    await mount(last);
    expect(selected()).toBe(expected);
  });

  it.each([
    ["keeps a chosen monitor that is listed", "eDP-1", "eDP-1"],
    ["replaces a chosen monitor that is gone", "DP-7", "HDMI-1"],
  ])("%s", async (_name, chosen, expected) => {
    useUiStore.setState({ selectedMonitor: chosen });
    await mount("HDMI-1");
    expect(selected()).toBe(expected);
  });

  it("a choice by hand is marked only when it differs from the last projected monitor", async () => {
    const { result } = await mount("HDMI-1");
    act(() => result.current.setSelectedMonitor("eDP-1"));
    expect(useUiStore.getState().hasManuallyChangedMonitor).toBe(true);
    act(() => result.current.setSelectedMonitor("HDMI-1"));
    expect(useUiStore.getState().hasManuallyChangedMonitor).toBe(false);
  });

  it("a change of size alone keeps the stored records", async () => {
    const { result } = await mount("HDMI-1");
    shell.monitors = [A, { ...B, width: 1280, height: 720 }];
    await poll();
    expect(result.current.monitorWidth).toBe(1280);
    expect(native.callsOf("reset_projection_window")).toHaveLength(0);
  });

  it("derives the logical size and aspect ratio of the selected monitor", async () => {
    const { result } = await mount("HDMI-1");
    expect(result.current).toMatchObject({ selectedMonitor: "HDMI-1", monitorWidth: 1280, monitorHeight: 720, monitorAspectRatio: "2560 / 1440" });
    act(() => result.current.setSelectedMonitor("nenhum"));
    expect(result.current).toMatchObject({ monitorWidth: 1920, monitorHeight: 1080, monitorAspectRatio: "16 / 9" });
  });

  it("unplugging the selected monitor selects nothing (never the console's) and destroys the window; plugging it back selects it", async () => {
    await mount("HDMI-1");
    shell.monitors = [A];
    await poll();
    expect(selected()).toBeNull();
    expect(native.callsOf("reset_projection_window")).toHaveLength(1);
    await poll();
    expect(selected()).toBeNull();
    shell.monitors = [A, B];
    await poll();
    expect(selected()).toBe("HDMI-1");
  });

  it("with nothing selected, a monitor plugged in beside the console's is selected; the console's stays chosen on purpose", async () => {
    shell.monitors = [A];
    const { result } = await mount(null);
    expect(selected()).toBeNull();
    shell.monitors = [A, B];
    await poll();
    expect(selected()).toBe("HDMI-1");
    act(() => result.current.setSelectedMonitor("eDP-1"));
    shell.monitors = [A, B, monitor("DP-2", { position_x: 4480 })];
    await poll();
    expect(selected()).toBe("eDP-1");
  });

  it("unplugging the monitor of a live projection stops it and says so; nothing comes back with the monitor", async () => {
    await mount("HDMI-1");
    useProjectionStore.setState({ isProjecting: true, isFrozen: true });
    useClockStore.setState({ isProjectingClock: true });
    shell.monitors = [A];
    await poll();
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: false, isFrozen: false });
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(useProjectionNotice.getState().message).toBe(
      "O monitor da projeção (HDMI-1) foi desconectado. A projeção foi encerrada; inicie-a de novo quando quiser.",
    );
    shell.monitors = [A, B];
    await poll();
    expect(selected()).toBe("HDMI-1");
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(native.callsOf("project_slide")).toEqual([]);
  });

  it.each([
    ["comes back selected when nobody chose another meanwhile", null, "HDMI-1"],
    ["leaves a monitor chosen meanwhile alone", "eDP-1", "eDP-1"],
  ])("after a first start, an unplugged monitor %s", async (_name, chosen, expected) => {
    shell.monitors = [A, B, monitor("DP-2", { position_x: 4480 })];
    await mount(null);
    expect(selected()).toBe("HDMI-1");
    shell.monitors = [A, monitor("DP-2", { position_x: 4480 })];
    await poll();
    expect(selected()).toBe("DP-2");
    if (chosen) useUiStore.setState({ selectedMonitor: chosen });
    shell.monitors = [A, B, monitor("DP-2", { position_x: 4480 })];
    await poll();
    expect(selected()).toBe(expected);
  });

  it("the selection that replaces an unplugged monitor is not the console's when another remains", async () => {
    const C = monitor("DP-2", { position_x: 4480 });
    shell.monitors = [A, B, C];
    await mount("HDMI-1");
    shell.monitors = [A, C];
    await poll();
    expect(selected()).toBe("DP-2");
  });

  it("a monitor chosen by hand meanwhile stays when the last projected one returns", async () => {
    const { result } = await mount("HDMI-1");
    shell.monitors = [A];
    await poll();
    shell.monitors = [A, monitor("DP-2")];
    await poll();
    act(() => result.current.setSelectedMonitor("DP-2"));
    shell.monitors = [A, monitor("DP-2"), B];
    await poll();
    expect(selected()).toBe("DP-2");
  });

  it("a failed first read reports monitors.get; failed polls are silent", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    native.on("get_monitors", () => {
      throw "sem monitores";
    });
    await mount(null);
    await poll();
    const sources = native.callsOf("track_event").map((c) => JSON.parse(c.payload as string).source);
    expect(sources).toEqual(["monitors.get"]);
  });
});
