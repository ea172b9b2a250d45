// A selected monitor that is gone (or none at all) puts the window on the first monitor the console
// is not on. Every
// projecting screen must then name that monitor to the native side, which replaces the window
// whenever it is told another monitor than the one it recorded.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import { installFakeShell, monitor, type FakeShell } from "../test/fake-shell";
import { resetStores } from "../test/reset-stores";
import { song } from "../test/songs";
import { useSongsStore, useUiStore } from "../stores";
import { useProjectionController, type ProjectionController } from "../live/controller";
import { projectClockText, stopClockProjection } from "./clock";
import { projectImage } from "./image";
import { prewarmProjectionWindow, resetProjectionMonitor } from "./window-manager";

let native: FakeNative;
let shell: FakeShell;
let recorded = "";

// The native rule: a window on another monitor than the one named is destroyed.
function nativeProject(args: Record<string, unknown>) {
  const named = String(args.monitor ?? "");
  if (shell.windows.has("projection") && recorded !== "" && recorded !== named) {
    shell.windows.delete("projection");
    shell.destroyed++;
  }
  recorded = named;
  return null;
}

// One bridge for the file: the window manager registers its listeners once per page load.
beforeAll(() => {
  native = installFakeNative();
  shell = installFakeShell(native, [monitor("eDP-1"), monitor("HDMI-1", { position_x: 1920 })]);
  native.on("project_slide", nativeProject);
  native.on("project_image", nativeProject);
});
afterAll(() => {
  delete window.__TESSIVO__;
});

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  resetStores();
  resetProjectionMonitor();
  shell.windows = new Set(["main"]);
  recorded = "";
  await prewarmProjectionWindow(null);
  Object.assign(shell, { created: [], destroyed: 0 });
  native.calls.length = 0;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 50)));

let controller: ProjectionController;
function Harness({ monitor }: { monitor: string }) {
  controller = useProjectionController(monitor);
  return null;
}

const callers: Array<[string, string, (selected: string) => Promise<void>]> = [
  [
    "the live controller",
    "project_slide",
    async (selected) => {
      useSongsStore.setState({ selectedSong: song(1, { content: "Um\n\nDois\n\nTrês" }), activeSlideIndex: 0 });
      render(<Harness monitor={selected} />);
      await act(() => controller.handleStartProjection());
      for (const index of [1, 2]) {
        act(() => controller.handleSelectSlide(index));
        await settle();
      }
      cleanup();
    },
  ],
  [
    "the gallery",
    "project_image",
    async (selected) => {
      const image = { filename: "a.png", path: "/dados/tessivo/images/a.png", size: 1 };
      for (let i = 0; i < 3; i++) await projectImage(image, selected);
    },
  ],
  [
    "the clock",
    "project_slide",
    async (selected) => {
      useUiStore.setState({ selectedMonitor: selected });
      for (const text of ["10:00:00", "10:00:01", "10:00:02"]) {
        projectClockText(text, false);
        await settle();
      }
      stopClockProjection();
    },
  ],
];

describe.each(callers)("%s with a stale selected monitor", (_name, command, project) => {
  it.each([["a name no longer listed", "DP-9"], ["an empty name", ""]])("%s: names the monitor in use, the window stays", async (_case, selected) => {
    await project(selected);
    const sent = native.callsOf(command).map((args) => args.monitor);
    expect(sent.length).toBeGreaterThanOrEqual(3);
    expect(new Set(sent)).toEqual(new Set(["HDMI-1"]));
    expect(shell.destroyed).toBe(0);
    expect(shell.created).toHaveLength(0);
  });
});
