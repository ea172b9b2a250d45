import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import { installFakeShell, monitor, type FakeShell } from "../test/fake-shell";

type Manager = typeof import("./window-manager");

let native: FakeNative;
let shell: FakeShell;
let wm: Manager;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  native = installFakeNative();
  shell = installFakeShell(native, [monitor("eDP-1"), monitor("HDMI-1", { position_x: 1920 })]);
  wm = await import("./window-manager");
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

/** Runs `promise` to its end while the fake clock moves; answers how long it took. */
async function timed<T>(promise: Promise<T>): Promise<{ ms: number; value?: T; error?: unknown }> {
  const start = Date.now();
  let done = false;
  let out: { value?: T; error?: unknown } = {};
  promise.then(
    (value) => ((out = { value }), (done = true)),
    (error) => ((out = { error }), (done = true)),
  );
  while (!done) await vi.advanceTimersByTimeAsync(10);
  return { ms: Date.now() - start, ...out };
}

const commands = () => native.calls.map((c) => c.cmd);

describe("ensureProjectionWindow", () => {
  it("creates the window full screen without taking the console's focus, then reuses it with three look-ups", async () => {
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(shell.created).toEqual([
      { label: "projection", url: "index.html#/projection", title: "Tessivo — Projeção", decorations: false, alwaysOnTop: true, focus: false, x: 1920, y: 0, width: 1920, height: 1080 },
    ]);
    expect(commands()).toContain("plugin:window|set_fullscreen");
    expect(commands()).not.toContain("plugin:window|set_focus");
    expect(wm.getCurrentProjectionMonitor()).toBe("HDMI-1");

    native.calls.length = 0;
    const again = await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(again.ms).toBeLessThan(20);
    expect(commands()).toEqual(["plugin:window|get_all_windows", "get_monitors", "plugin:window|outer_position"]);
  });

  it("asks the three look-ups of a reuse at once, not one after the other's answer", async () => {
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    let answer!: () => void;
    const held = new Promise<void>((resolve) => (answer = resolve));
    native.on("plugin:window|get_all_windows", async () => {
      await held;
      return [...shell.windows];
    });
    native.calls.length = 0;
    const again = wm.ensureProjectionWindow("HDMI-1");
    await vi.advanceTimersByTimeAsync(0);
    expect(commands()).toEqual(["plugin:window|get_all_windows", "get_monitors", "plugin:window|outer_position"]);
    answer();
    await timed(again);
    expect(shell.created).toHaveLength(1);
  });

  it.each([
    ["50 px off on both axes stays", { x: 1970, y: 50 }, 0],
    ["51 px off on one axis is recreated", { x: 1920, y: 51 }, 1],
  ])("%s", async (_name, position, destroyed) => {
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    shell.position = position;
    const run = await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(shell.destroyed).toBe(destroyed);
    expect(shell.created).toHaveLength(1 + destroyed);
    if (destroyed) expect(run.ms).toBeGreaterThanOrEqual(200);
  });

  it("another monitor destroys the old window before creating the new one", async () => {
    await timed(wm.ensureProjectionWindow("eDP-1"));
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    const order = commands().filter((c) => c === "plugin:window|destroy" || c === "plugin:webview|create_webview_window");
    expect(order).toEqual(["plugin:webview|create_webview_window", "plugin:window|destroy", "plugin:webview|create_webview_window"]);
    expect(wm.getCurrentProjectionMonitor()).toBe("HDMI-1");
  });

  it.each([["a name not in the list", "DP-9"], ["an empty name", ""]])(
    "%s uses the first monitor the console is not on, records it, and keeps the window on later calls",
    async (_name, requested) => {
      expect((await timed(wm.ensureProjectionWindow(requested))).value).toBe("HDMI-1");
      expect(shell.created[0]).toMatchObject({ x: 1920, y: 0 });
      expect(wm.getCurrentProjectionMonitor()).toBe("HDMI-1");
      await timed(wm.ensureProjectionWindow(requested));
      expect((await timed(wm.ensureProjectionWindow(requested))).value).toBe("HDMI-1");
      expect(shell.created).toHaveLength(1);
      expect(shell.destroyed).toBe(0);
    },
  );

  it("places a window on a scale-1.5 monitor in logical pixels", async () => {
    shell.monitors = [monitor("X", { position_x: 1920, position_y: 0, width: 1920, height: 1080, scale_factor: 1.5 })];
    await timed(wm.ensureProjectionWindow("X"));
    expect(shell.created[0]).toMatchObject({ x: 1280, y: 0, width: 1280, height: 720 });
  });

  it("treats a scale factor of 0 as 1", () => {
    expect(wm.windowOptions(monitor("Y", { width: 1280, height: 720, scale_factor: 0 }), true)).toMatchObject({ width: 1280, height: 720, visible: false });
  });

  it("two calls for the same monitor made back to back create one window", async () => {
    const both = Promise.all([wm.ensureProjectionWindow("HDMI-1"), wm.ensureProjectionWindow("HDMI-1")]);
    const run = await timed(both);
    expect(run.error).toBeUndefined();
    expect(shell.created).toHaveLength(1);
  });

  it("callers waiting behind another monitor's operation create one window between them", async () => {
    const first = wm.ensureProjectionWindow("eDP-1");
    const second = wm.ensureProjectionWindow("HDMI-1");
    const third = wm.ensureProjectionWindow("HDMI-1");
    const run = await timed(Promise.all([first, second, third]));
    expect(run.error).toBeUndefined();
    expect(shell.created.map((o) => o.x)).toEqual([0, 1920]);
  });

  it("a page that never reports ready delays the call by 5000 ms, then it succeeds", async () => {
    shell.pageReports = false;
    const run = await timed(wm.ensureProjectionWindow("eDP-1"));
    expect(run.error).toBeUndefined();
    expect(run.ms).toBeGreaterThanOrEqual(5000);
    expect(run.ms).toBeLessThan(5100);
  });

  it.each([
    ["hidden keeps the window counted as ready", "hidden", 0],
    ["destroyed makes the next call wait for a new ready signal", "destroyed", 5000],
    ["monitor-removed (the native side destroyed the window) waits for a new ready signal", "monitor-removed", 5000],
  ])("projection-closed %s", async (_name, reason, wait) => {
    await timed(wm.ensureProjectionWindow("eDP-1"));
    native.fire("projection-closed", { reason });
    const run = await timed(wm.ensureProjectionWindow("eDP-1"));
    expect(run.ms).toBeGreaterThanOrEqual(wait);
    expect(run.ms).toBeLessThan(wait + 100);
  });

  it("fails without monitors, and with the shell's refusal", async () => {
    shell.monitors = [];
    expect(String((await timed(wm.ensureProjectionWindow("eDP-1"))).error)).toBe("Error: [projection] Nenhum monitor disponível");
    shell.monitors = [monitor("eDP-1")];
    shell.refuseCreate = "Command create_webview_window not allowed by ACL";
    const run = await timed(wm.ensureProjectionWindow("eDP-1"));
    expect((run.error as Error).message).toBe("Falha ao criar janela de projeção: Command create_webview_window not allowed by ACL");
    expect(JSON.parse(native.callsOf("track_event")[0].payload as string)).toEqual({
      source: "projection.createWindow",
      message: "Command create_webview_window not allowed by ACL",
    });
    expect(wm.getCurrentProjectionMonitor()).toBe("");
  });
});

describe("skipping the look-ups of a window already checked", () => {
  const LOOKUPS = ["plugin:window|get_all_windows", "get_monitors", "plugin:window|outer_position"];

  async function checkedOnHdmi() {
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    native.calls.length = 0;
  }

  it.each([
    ["nothing changed", null, null, []],
    ["the console window moved", "window-changed", { label: "main" }, []],
    ["the projection window moved or went", "window-changed", { label: "projection" }, LOOKUPS],
    ["the monitors changed", "monitors-changed", {}, LOOKUPS],
    ["the projection was hidden (it stays in place)", "projection-closed", { reason: "hidden" }, []],
    ["the projection was closed for another reason", "projection-closed", {}, LOOKUPS],
  ])("after a checked reuse, %s: the next slide asks %j", async (_name, event, payload, asked) => {
    await checkedOnHdmi();
    if (event) native.fire(event, payload);
    // Sent at once only when nothing is to be asked; never for another monitor.
    expect(wm.projectionWindowInPlace("HDMI-1")).toBe(asked.length === 0 ? "HDMI-1" : null);
    expect(wm.projectionWindowInPlace("eDP-1")).toBeNull();
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(commands()).toEqual(asked);
  });

  it("a window moved away while no change was reported meanwhile is found at the next check after an event", async () => {
    await checkedOnHdmi();
    shell.position = { x: 0, y: 0 };
    native.fire("window-changed", { label: "projection" });
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(commands()).toContain("plugin:window|destroy");
    expect(shell.created).toHaveLength(2);
  });

  it("a change reported while the check is in flight leaves the next slide checking again", async () => {
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    let answer!: () => void;
    const held = new Promise<void>((resolve) => (answer = resolve));
    native.on("plugin:window|get_all_windows", async () => {
      await held;
      return [...shell.windows];
    });
    const check = wm.ensureProjectionWindow("HDMI-1");
    await vi.advanceTimersByTimeAsync(0);
    native.fire("monitors-changed", {});
    answer();
    await timed(check);
    native.calls.length = 0;
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(commands()).toEqual(LOOKUPS);
  });

  it("another monitor, or a reset, is never served from the check", async () => {
    await checkedOnHdmi();
    await timed(wm.ensureProjectionWindow("eDP-1"));
    expect(commands()).toContain("plugin:window|destroy");
    await timed(wm.ensureProjectionWindow("eDP-1"));
    wm.resetProjectionMonitor();
    native.calls.length = 0;
    await timed(wm.ensureProjectionWindow("eDP-1"));
    expect(commands().slice(0, 2)).toEqual(LOOKUPS.slice(0, 2));
  });
});

describe("prewarmProjectionWindow", () => {
  it("creates the window hidden, then sends it an empty slide on that monitor, naming the fonts given", async () => {
    await timed(wm.prewarmProjectionWindow("HDMI-1", { titleFont: "Oswald", lyricsFont: "Lato", lyricsWeight: "bold" }));
    expect(shell.created[0]).toMatchObject({ x: 1920, visible: false });
    expect(commands()).not.toContain("plugin:window|set_fullscreen");
    expect(native.callsOf("project_slide")).toEqual([
      { monitor: "HDMI-1", title: "", content: "", background: "/backgrounds/bg-song.png", itemType: "empty", titleFont: "Oswald", lyricsFont: "Lato", lyricsWeight: "bold" },
    ]);
    native.calls.length = 0;
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(shell.created).toHaveLength(1);
  });

  it("the prepared window's place is checked once it stands still: the first start's slide then goes out without look-ups", async () => {
    await timed(wm.prewarmProjectionWindow("HDMI-1"));
    expect(wm.projectionWindowInPlace("HDMI-1")).toBeNull();
    await vi.advanceTimersByTimeAsync(wm.RECHECK_DELAY_MS);
    expect(wm.projectionWindowInPlace("HDMI-1")).toBe("HDMI-1");
    expect(wm.projectionWindowInPlace("eDP-1")).toBeNull();
    native.calls.length = 0;
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(commands()).toEqual([]);
  });

  it.each([
    ["stays in place: in place again", { x: 1920, y: 0 }, "HDMI-1"],
    ["stands elsewhere now: still unchecked", { x: 0, y: 0 }, null],
  ])("a move of the prepared window is checked again; a window that %s", async (_name, position, inPlace) => {
    await timed(wm.prewarmProjectionWindow("HDMI-1"));
    await vi.advanceTimersByTimeAsync(wm.RECHECK_DELAY_MS);
    shell.position = position;
    native.fire("window-changed", { label: "projection" });
    expect(wm.projectionWindowInPlace("HDMI-1")).toBeNull();
    await vi.advanceTimersByTimeAsync(wm.RECHECK_DELAY_MS);
    expect(wm.projectionWindowInPlace("HDMI-1")).toBe(inPlace);
  });

  it("a change during the check leaves the window unchecked", async () => {
    await timed(wm.prewarmProjectionWindow("HDMI-1"));
    native.on("plugin:window|outer_position", () => {
      native.fire("monitors-changed", {});
      return shell.position;
    });
    await vi.advanceTimersByTimeAsync(wm.RECHECK_DELAY_MS);
    expect(wm.projectionWindowInPlace("HDMI-1")).toBeNull();
  });

  // Where the console stands (its left edge; 1200 px wide), and the monitor a first start prepares.
  it.each([
    ["on the first monitor: the second", 360, "HDMI-1", 1920],
    ["on the second monitor: the first", 2280, "eDP-1", 0],
    ["across both, its centre on the second: the first", 1500, "eDP-1", 0],
  ])("without a last projected monitor, the console %s", async (_name, consoleX, name, x) => {
    shell.console = { ...shell.console, x: consoleX };
    await timed(wm.prewarmProjectionWindow(null));
    expect(native.callsOf("project_slide")[0]).toMatchObject({ monitor: name, itemType: "empty" });
    expect(shell.created[0]).toMatchObject({ x, visible: false });
  });

  it("a last projected monitor no longer listed, or a console position that cannot be read, falls back the same way", async () => {
    await timed(wm.prewarmProjectionWindow("DP-9"));
    expect(native.callsOf("project_slide")[0].monitor).toBe("HDMI-1");
    shell.windows.delete("projection");
    native.calls.length = 0;
    wm.resetProjectionMonitor();
    native.on("plugin:window|outer_size", () => {
      throw "window not found: main";
    });
    await timed(wm.prewarmProjectionWindow(null));
    expect(native.callsOf("project_slide")[0].monitor).toBe("eDP-1");
  });

  it("with one monitor, the console's, it prepares the window only when that monitor was chosen before", async () => {
    shell.monitors = [monitor("eDP-1")];
    await timed(wm.prewarmProjectionWindow(null));
    expect(native.callsOf("project_slide")).toEqual([]);
    expect(shell.created).toHaveLength(0);
    await timed(wm.prewarmProjectionWindow("eDP-1"));
    expect(native.callsOf("project_slide")[0].monitor).toBe("eDP-1");
    expect(native.callsOf("plugin:window|outer_size")).toEqual([]);
  });

  it("waits up to 8000 ms for a silent page and never rejects", async () => {
    shell.pageReports = false;
    const run = await timed(wm.prewarmProjectionWindow(null));
    expect(run.ms).toBeGreaterThanOrEqual(8000);
    shell.refuseCreate = "no";
    shell.windows.delete("projection");
    const failed = await timed(wm.prewarmProjectionWindow("eDP-1"));
    expect(failed.error).toBeUndefined();
    const sources = native.callsOf("track_event").map((c) => JSON.parse(c.payload as string).source);
    expect(sources).toEqual(["projection.createWindow", "projection.prewarm"]);
  });

  // The prewarm swallows its failure: a start waiting on it must then make its window itself, or fail.
  it.each([
    ["its monitors could not be read: the start makes its own window, full screen", "monitors", undefined],
    ["the shell refuses every window: the start fails with the refusal", "create", "Falha ao criar janela de projeção: sem memória"],
  ])("a start that arrives during a prewarm that fails, %s", async (_name, failure, error) => {
    if (failure === "monitors") {
      native.on("get_monitors", () => {
        native.on("get_monitors", () => shell.monitors);
        throw "monitores indisponíveis";
      });
    } else shell.refuseCreate = "sem memória";
    const prewarm = wm.prewarmProjectionWindow("eDP-1");
    const start = wm.ensureProjectionWindow("eDP-1");
    const run = await timed(Promise.all([prewarm, start]));
    expect((run.error as Error | undefined)?.message).toBe(error);
    if (error) return;
    expect(shell.created).toHaveLength(1);
    expect(shell.created[0].visible).toBeUndefined();
    expect(commands()).toContain("plugin:window|set_fullscreen");
    expect(wm.getCurrentProjectionMonitor()).toBe("eDP-1");
  });

  // The blank goes out through the one send, as a preparation: a start numbered before it stays the latest
  // send (its failure still ends the live state), and the blank's own refusal is only reported.
  it("the blank neither overtakes a start in flight nor ends the live state when it is refused", async () => {
    const notice = await import("./notice");
    const { useProjectionStore } = await import("../stores/projection");
    useProjectionStore.getState().setIsProjecting(true);
    native.on("project_slide", () => {
      throw "Erro ao projetar slide: grande demais";
    });
    const start = notice.beginProjectionSend();
    const run = await timed(wm.prewarmProjectionWindow("HDMI-1"));
    expect(run.error).toBeUndefined();
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    expect(notice.useProjectionNotice.getState().message).toBeNull();
    expect(native.callsOf("close_projection")).toEqual([]);
    const sources = native.callsOf("track_event").map((c) => JSON.parse(c.payload as string).source);
    expect(sources).toEqual(["projection.prewarm"]);
    expect(notice.projectionSendFailed(start, new Error("sem janela"))).toBe(true);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
  });

  it("an ensure that arrives during the prewarm keeps the prewarmed window", async () => {
    const prewarm = wm.prewarmProjectionWindow("eDP-1");
    const ensure = wm.ensureProjectionWindow("eDP-1");
    await timed(Promise.all([prewarm, ensure]));
    expect(shell.created).toHaveLength(1);
  });
});

it("isMacPlatform reads navigator.platform", () => {
  const spy = vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
  expect(wm.isMacPlatform()).toBe(true);
  spy.mockReturnValue("Win32");
  expect(wm.isMacPlatform()).toBe(false);
});

describe("replacing a window that cannot be kept", () => {
  it("an unreadable position recreates the window, even when the first destroy fails", async () => {
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    native.on("plugin:window|outer_position", () => {
      throw "window not found: projection";
    });
    let destroys = 0;
    native.on("plugin:window|destroy", () => {
      destroys++;
      shell.windows.delete("projection");
      if (destroys === 1) throw "already gone";
      return null;
    });
    const run = await timed(wm.ensureProjectionWindow("HDMI-1"));
    expect(run.error).toBeUndefined();
    expect(run.ms).toBeGreaterThanOrEqual(200);
    expect(shell.created).toHaveLength(2);
  });

  it("a recorded monitor that left the list: its window goes, none comes on the console's; chosen on purpose it does", async () => {
    await timed(wm.ensureProjectionWindow("HDMI-1"));
    shell.monitors = [monitor("eDP-1")];
    for (const asked of ["HDMI-1", ""]) {
      const run = await timed(wm.ensureProjectionWindow(asked));
      expect((run.error as Error).message).toBe(wm.NO_PROJECTION_MONITOR_TEXT);
    }
    expect(shell.destroyed).toBe(1);
    expect(shell.created).toHaveLength(1);
    const chosen = await timed(wm.ensureProjectionWindow("eDP-1"));
    expect(chosen.error).toBeUndefined();
    expect(shell.created[1]).toMatchObject({ x: 0 });
    expect(wm.getCurrentProjectionMonitor()).toBe("eDP-1");
  });

  it("a refused full screen fails the call and leaves the monitor unrecorded, so the next call replaces the window", async () => {
    native.on("plugin:window|set_fullscreen", () => {
      throw "fullscreen recusado";
    });
    expect((await timed(wm.ensureProjectionWindow("eDP-1"))).error).toBe("fullscreen recusado");
    expect(wm.getCurrentProjectionMonitor()).toBe("");
    native.on("plugin:window|set_fullscreen", () => null);
    expect((await timed(wm.ensureProjectionWindow("eDP-1"))).error).toBeUndefined();
    expect([shell.destroyed, shell.created.length]).toEqual([1, 2]);
  });

  it("resetProjectionMonitor makes the next call replace the window", async () => {
    await timed(wm.ensureProjectionWindow("eDP-1"));
    wm.resetProjectionMonitor();
    await timed(wm.ensureProjectionWindow("eDP-1"));
    expect([shell.destroyed, shell.created.length]).toEqual([1, 2]);
  });

  it('waitForProjectionReady rejects with "projection ready timeout", and answers at once after a ready signal', async () => {
    const silent = await timed(wm.waitForProjectionReady(300));
    expect((silent.error as Error).message).toBe("projection ready timeout");
    expect(silent.ms).toBe(300);
    native.fire("projection-ready", {});
    const ready = await timed(wm.waitForProjectionReady(300));
    expect([ready.error, ready.ms < 20]).toEqual([undefined, true]);
  });
});
