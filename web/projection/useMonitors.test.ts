import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import { useUiStore } from "../stores";
import { useMonitors } from "./useMonitors";
import type { MonitorInfo } from "./window-manager";

let native: FakeNative;
let monitors: MonitorInfo[];

const monitor = (name: string, extra: Partial<MonitorInfo> = {}): MonitorInfo => ({
  name,
  label: name,
  width: 1920,
  height: 1080,
  scale_factor: 1,
  position_x: 0,
  position_y: 0,
  ...extra,
});
const ui = () => useUiStore.getState();

async function mount() {
  const hook = renderHook(() => useMonitors());
  await act(() => vi.advanceTimersByTimeAsync(0));
  return hook;
}
const poll = () => act(() => vi.advanceTimersByTimeAsync(3000));

beforeEach(() => {
  vi.useFakeTimers();
  resetStores();
  native = installFakeNative();
  vi.spyOn(console, "error").mockImplementation(() => {});
  monitors = [monitor("HDMI-1"), monitor("HDMI-2")];
  native.on("get_monitors", () => monitors);
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

describe("useMonitors", () => {
  it.each([
    ["nothing chosen, no last monitor", null, null, "HDMI-1"],
    ["the last projected monitor is plugged in", null, "HDMI-2", "HDMI-2"],
    ["the last projected monitor is gone", null, "DP-9", "HDMI-1"],
    ["a chosen monitor in the list stays", "HDMI-1", "HDMI-2", "HDMI-1"],
    ["a chosen monitor not in the list", "DP-9", "HDMI-2", "HDMI-2"],
  ])("first look: %s", async (_name, selected, last, expected) => {
    useUiStore.setState({ selectedMonitor: selected, lastProjectedMonitor: last });
    const { result } = await mount();
    expect(ui().selectedMonitor).toBe(expected);
    expect(result.current.selectedMonitor).toBe(expected);
    expect(result.current.monitors.map((m) => m.name)).toEqual(["HDMI-1", "HDMI-2"]);
  });

  it("a failed first read is reported as monitors.get", async () => {
    native.on("get_monitors", () => {
      throw "sem tela";
    });
    await mount();
    expect(native.callsOf("track_event")).toEqual([
      { eventType: "error", payload: JSON.stringify({ source: "monitors.get", message: "sem tela" }) },
    ]);
  });

  it("unplugging the selected monitor selects the first one and has the window destroyed", async () => {
    useUiStore.setState({ lastProjectedMonitor: "HDMI-2" });
    await mount();
    monitors = [monitor("HDMI-1")];
    await poll();
    expect(ui().selectedMonitor).toBe("HDMI-1");
    expect(native.callsOf("reset_projection_window")).toHaveLength(1);
  });

  it.each([
    ["left alone", false, "HDMI-2"],
    ["changed by hand meanwhile", true, "HDMI-3"],
  ])("plugging the last projected monitor back in, the operator's choice %s", async (_name, byHand, expected) => {
    monitors = [monitor("HDMI-1"), monitor("HDMI-2"), monitor("HDMI-3")];
    useUiStore.setState({ lastProjectedMonitor: "HDMI-2" });
    const { result } = await mount();
    monitors = [monitor("HDMI-1"), monitor("HDMI-3")];
    await poll();
    expect(ui().selectedMonitor).toBe("HDMI-1");
    if (byHand) act(() => result.current.setSelectedMonitor("HDMI-3"));
    monitors = [monitor("HDMI-1"), monitor("HDMI-2"), monitor("HDMI-3")];
    await poll();
    expect(ui().selectedMonitor).toBe(expected);
  });

  it("choosing a monitor by hand records whether it differs from the last projected one", async () => {
    useUiStore.setState({ lastProjectedMonitor: "HDMI-2" });
    const { result } = await mount();
    act(() => result.current.setSelectedMonitor("HDMI-1"));
    expect(ui().hasManuallyChangedMonitor).toBe(true);
    act(() => result.current.setSelectedMonitor("HDMI-2"));
    expect(ui().hasManuallyChangedMonitor).toBe(false);
  });

  it("a change of size alone keeps the stored records", async () => {
    const { result } = await mount();
    monitors = [monitor("HDMI-1", { width: 1280, height: 720 }), monitor("HDMI-2")];
    await poll();
    expect(result.current.monitorWidth).toBe(1920);
  });

  it.each([
    ["1920 × 1080 at scale 1.5", monitor("HDMI-1", { scale_factor: 1.5 }), "1920 / 1080", 1280, 720],
    ["scale 0 counts as 1", monitor("HDMI-1", { width: 1280, height: 1024, scale_factor: 0 }), "1280 / 1024", 1280, 1024],
    ["a zero size falls back to 16 / 9", monitor("HDMI-1", { width: 0, height: 0 }), "16 / 9", 0, 0],
  ])("derived values: %s", async (_name, record, ratio, width, height) => {
    monitors = [record];
    const { result } = await mount();
    expect(result.current).toMatchObject({ monitorAspectRatio: ratio, monitorWidth: width, monitorHeight: height });
  });

  it("without a monitor record the preview is 1920 × 1080, 16 / 9", async () => {
    monitors = [];
    const { result } = await mount();
    expect(result.current).toMatchObject({ selectedMonitor: "", monitorAspectRatio: "16 / 9", monitorWidth: 1920, monitorHeight: 1080 });
  });
});
