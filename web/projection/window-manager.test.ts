import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import type { MonitorInfo } from "./window-manager";

type Manager = typeof import("./window-manager");

let native: FakeNative;
let wm: Manager;

const monitor = (name: string, x: number, extra: Partial<MonitorInfo> = {}): MonitorInfo => ({
  name,
  label: name,
  width: 1920,
  height: 1080,
  scale_factor: 1,
  position_x: x,
  position_y: 0,
  ...extra,
});

/** A scripted shell: windows by label, the monitor list, where the projection window stands. */
function fakeShell(monitors: MonitorInfo[], { pageReports = true } = {}) {
  const shell = { monitors, windows: new Set(["main"]), position: { x: 0, y: 0 }, log: [] as string[], refuseCreate: "" };
  native.on("get_monitors", () => shell.monitors);
  native.on("plugin:window|get_all_windows", () => [...shell.windows]);
  native.on("plugin:window|outer_position", () => shell.position);
  native.on("plugin:window|destroy", ({ label }) => {
    shell.log.push(`destroy ${label}`);
    shell.windows.delete(label as string);
    return null;
  });
  native.on("plugin:webview|create_webview_window", ({ options }) => {
    const o = options as { label: string; x: number; y: number };
    if (shell.refuseCreate) throw shell.refuseCreate;
    if (shell.windows.has(o.label)) throw `a window with label ${o.label} already exists`;
    shell.log.push(`create ${o.label}`);
    shell.windows.add(o.label);
    const on = shell.monitors.find((m) => m.position_x / (m.scale_factor || 1) === o.x);
    shell.position = { x: on?.position_x ?? o.x, y: on?.position_y ?? o.y };
    if (pageReports) setTimeout(() => native.fire("projection-ready", {}), 10);
    return null;
  });
  return shell;
}

const created = () => native.callsOf("plugin:webview|create_webview_window").map((a) => a.options as Record<string, unknown>);
const commands = () => native.calls.map((c) => c.cmd).filter((c) => c !== "track_event");
const reportedSources = () => native.callsOf("track_event").map((a) => JSON.parse(a.payload as string).source);

/** Runs an operation to its end under fake timers, and answers when it settled. */
async function run<T>(operation: Promise<T>, ms = 20_000): Promise<{ value?: T; error?: unknown; elapsed: number }> {
  const start = Date.now();
  let outcome: { value?: T; error?: unknown; elapsed?: number } | undefined;
  operation.then(
    (value) => (outcome = { value, elapsed: Date.now() - start }),
    (error) => (outcome = { error, elapsed: Date.now() - start }),
  );
  for (let waited = 0; !outcome && waited < ms; waited += 10) await vi.advanceTimersByTimeAsync(10);
  if (!outcome) throw new Error("operation never settled");
  return outcome as { value?: T; error?: unknown; elapsed: number };
}

beforeEach(async () => {
  vi.useFakeTimers();
  native = installFakeNative();
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  vi.resetModules();
  wm = await import("./window-manager");
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

describe("ensureProjectionWindow", () => {
  it("creates the window on the monitor in full screen and focused, and records it", async () => {
    fakeShell([monitor("HDMI-1", 0), monitor("HDMI-2", 1920)]);
    const { value } = await run(wm.ensureProjectionWindow("HDMI-2"));
    expect(value).toBe("HDMI-2");
    expect(created()).toEqual([
      {
        label: "projection",
        url: "index.html#/projection",
        title: "Tessivo — Projeção",
        decorations: false,
        alwaysOnTop: true,
        x: 1920,
        y: 0,
        width: 1920,
        height: 1080,
      },
    ]);
    expect(native.callsOf("plugin:window|set_fullscreen")).toEqual([{ label: "projection", value: true }]);
    expect(native.callsOf("plugin:window|set_focus")).toEqual([{ label: "projection" }]);
  });

  it("on a monitor with scale 1.5 at 1920, 0 of 1920 × 1080 the window is 1280 × 720 at logical 1280, 0", async () => {
    fakeShell([monitor("A", 0), monitor("B", 1920, { scale_factor: 1.5 })]);
    await run(wm.ensureProjectionWindow("B"));
    expect(created()[0]).toMatchObject({ x: 1280, y: 0, width: 1280, height: 720 });
  });

  it("a scale factor of 0 counts as 1", async () => {
    fakeShell([monitor("A", 100, { scale_factor: 0 })]);
    await run(wm.ensureProjectionWindow("A"));
    expect(created()[0]).toMatchObject({ x: 100, width: 1920 });
  });

  it("reuses a ready window on the recorded monitor after one lookup, one monitor list and one position read", async () => {
    fakeShell([monitor("HDMI-1", 0)]);
    await run(wm.ensureProjectionWindow("HDMI-1"));
    native.calls.length = 0;
    const { value, elapsed } = await run(wm.ensureProjectionWindow("HDMI-1"));
    expect(value).toBe("HDMI-1");
    expect(commands()).toEqual(["plugin:window|get_all_windows", "get_monitors", "plugin:window|outer_position"]);
    expect(elapsed).toBeLessThanOrEqual(10);
  });

  it.each([
    [50, 50, false],
    [-50, 50, false],
    [51, 0, true],
    [0, -51, true],
  ])("a window %i, %i px off its monitor is recreated: %s", async (dx, dy, recreated) => {
    const shell = fakeShell([monitor("HDMI-1", 1920)]);
    await run(wm.ensureProjectionWindow("HDMI-1"));
    shell.position = { x: 1920 + dx, y: dy };
    shell.log.length = 0;
    const { elapsed } = await run(wm.ensureProjectionWindow("HDMI-1"));
    expect(shell.log).toEqual(recreated ? ["destroy projection", "create projection"] : []);
    if (recreated) expect(elapsed).toBeGreaterThanOrEqual(200);
  });

  it("an unreadable position recreates the window", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0)]);
    await run(wm.ensureProjectionWindow("HDMI-1"));
    native.on("plugin:window|outer_position", () => {
      throw "window not found: projection";
    });
    shell.log.length = 0;
    await run(wm.ensureProjectionWindow("HDMI-1"));
    expect(shell.log).toEqual(["destroy projection", "create projection"]);
  });

  it("another monitor destroys the old window before it creates the new one", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0), monitor("HDMI-2", 1920)]);
    await run(wm.ensureProjectionWindow("HDMI-1"));
    const { value } = await run(wm.ensureProjectionWindow("HDMI-2"));
    expect(value).toBe("HDMI-2");
    expect(shell.log).toEqual(["create projection", "destroy projection", "create projection"]);
    expect(created()[1]).toMatchObject({ x: 1920 });
  });

  it("the recorded monitor gone from the list: the window is recreated on the first monitor", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0), monitor("HDMI-2", 1920)]);
    await run(wm.ensureProjectionWindow("HDMI-2"));
    shell.monitors = [monitor("HDMI-1", 0)];
    const { value } = await run(wm.ensureProjectionWindow("HDMI-2"));
    expect(value).toBe("HDMI-1");
    expect(shell.log).toEqual(["create projection", "destroy projection", "create projection"]);
  });

  it.each([
    ["a stale monitor name", "DP-9"],
    ["an empty monitor name", ""],
  ])("%s uses the first monitor, records it, and later slides reuse that window", async (_name, requested) => {
    const shell = fakeShell([monitor("HDMI-1", 0), monitor("HDMI-2", 1920)]);
    const first = await run(wm.ensureProjectionWindow(requested));
    expect(first.value).toBe("HDMI-1");
    for (let i = 0; i < 3; i++) await run(wm.ensureProjectionWindow(requested));
    expect(shell.log).toEqual(["create projection"]);
    await run(wm.ensureProjectionWindow("HDMI-1"));
    expect(shell.log).toEqual(["create projection"]);
  });

  it("two ensures made back to back share one creation", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0)]);
    const results = await Promise.all([run(wm.ensureProjectionWindow("HDMI-1")), run(wm.ensureProjectionWindow("HDMI-1"))]);
    expect(results.map((r) => r.value)).toEqual(["HDMI-1", "HDMI-1"]);
    expect(shell.log).toEqual(["create projection"]);
  });

  it("three concurrent ensures for a stale name still create one window", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0)]);
    const results = await Promise.all([0, 1, 2].map(() => run(wm.ensureProjectionWindow("antigo"))));
    expect(results.map((r) => r.error)).toEqual([undefined, undefined, undefined]);
    expect(shell.log).toEqual(["create projection"]);
  });

  it("concurrent ensures for two monitors run one after the other", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0), monitor("HDMI-2", 1920)]);
    const results = await Promise.all([run(wm.ensureProjectionWindow("HDMI-1")), run(wm.ensureProjectionWindow("HDMI-2"))]);
    expect(results.map((r) => r.error)).toEqual([undefined, undefined]);
    expect(shell.log).toEqual(["create projection", "destroy projection", "create projection"]);
  });

  it("a page that never reports ready delays the ensure by 5000 ms, then it succeeds", async () => {
    fakeShell([monitor("HDMI-1", 0)], { pageReports: false });
    const { value, error, elapsed } = await run(wm.ensureProjectionWindow("HDMI-1"));
    expect(error).toBeUndefined();
    expect(value).toBe("HDMI-1");
    expect(elapsed).toBeGreaterThanOrEqual(5000);
    expect(elapsed).toBeLessThan(5100);
    expect(console.warn).toHaveBeenCalledWith("[projection] timeout aguardando ready, prosseguindo:", expect.any(Error));
  });

  it.each([
    ["hidden", 0],
    ["destroyed", 5000],
  ])("after projection-closed %j the next ensure waits %i ms for ready", async (reason, wait) => {
    fakeShell([monitor("HDMI-1", 0)]);
    await run(wm.ensureProjectionWindow("HDMI-1"));
    native.fire("projection-closed", { reason });
    const { elapsed } = await run(wm.ensureProjectionWindow("HDMI-1"));
    expect(elapsed).toBeGreaterThanOrEqual(wait);
    expect(elapsed).toBeLessThan(wait + 100);
  });

  it.each([
    ["no monitor", [] as MonitorInfo[], "", "[projection] Nenhum monitor disponível", []],
    ["creation refused", [monitor("A", 0)], "sem permissão", "Falha ao criar janela de projeção: sem permissão", ["projection.createWindow"]],
  ])("%s rejects", async (_name, monitors, refusal, message, sources) => {
    const shell = fakeShell(monitors);
    shell.refuseCreate = refusal;
    const { error } = await run(wm.ensureProjectionWindow("A"));
    expect((error as Error).message).toBe(message);
    expect(reportedSources()).toEqual(sources);
  });

  it("a failed full screen fails the ensure and the next ensure replaces that window", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0)]);
    native.on("plugin:window|set_fullscreen", () => {
      throw "fullscreen recusado";
    });
    expect((await run(wm.ensureProjectionWindow("HDMI-1"))).error).toBe("fullscreen recusado");
    native.on("plugin:window|set_fullscreen", () => null);
    expect((await run(wm.ensureProjectionWindow("HDMI-1"))).error).toBeUndefined();
    expect(shell.log).toEqual(["create projection", "destroy projection", "create projection"]);
  });

  it("resetProjectionMonitor makes the next ensure replace the window and wait for a new ready", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0)]);
    await run(wm.ensureProjectionWindow("HDMI-1"));
    wm.resetProjectionMonitor();
    await run(wm.ensureProjectionWindow("HDMI-1"));
    expect(shell.log).toEqual(["create projection", "destroy projection", "create projection"]);
  });
});

describe("prewarmProjectionWindow", () => {
  it("creates the window hidden on the named monitor and sends it an empty slide", async () => {
    fakeShell([monitor("HDMI-1", 0), monitor("HDMI-2", 1920)]);
    await run(wm.prewarmProjectionWindow("HDMI-2"));
    expect(created()[0]).toMatchObject({ visible: false, x: 1920 });
    expect(native.callsOf("plugin:window|set_fullscreen")).toEqual([]);
    expect(native.callsOf("project_slide")).toEqual([
      { monitor: "HDMI-2", title: "", content: "", background: "/backgrounds/bg-song.png", itemType: "empty" },
    ]);
  });

  it.each([
    ["no name", null, "HDMI-1"],
    ["a name not in the list", "DP-9", "HDMI-1"],
  ])("%s prewarms on the first monitor", async (_name, requested, used) => {
    fakeShell([monitor("HDMI-1", 0), monitor("HDMI-2", 1920)]);
    await run(wm.prewarmProjectionWindow(requested));
    expect(native.callsOf("project_slide")[0].monitor).toBe(used);
  });

  it("waits up to 8000 ms for a page that never reports ready", async () => {
    fakeShell([monitor("HDMI-1", 0)], { pageReports: false });
    const { elapsed } = await run(wm.prewarmProjectionWindow("HDMI-1"));
    expect(elapsed).toBeGreaterThanOrEqual(8000);
    expect(elapsed).toBeLessThan(8100);
  });

  it.each([
    ["no monitor", [] as MonitorInfo[], "", []],
    ["a refused creation", [monitor("A", 0)], "recusado", ["projection.createWindow", "projection.prewarm"]],
  ])("never rejects: %s", async (_name, monitors, refusal, sources) => {
    const shell = fakeShell(monitors);
    shell.refuseCreate = refusal;
    const { error } = await run(wm.prewarmProjectionWindow("A"));
    expect(error).toBeUndefined();
    expect(reportedSources()).toEqual(sources);
  });

  it("an ensure made during the prewarm waits for it and keeps the prewarmed window", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0)]);
    const results = await Promise.all([run(wm.prewarmProjectionWindow("HDMI-1")), run(wm.ensureProjectionWindow("HDMI-1"))]);
    expect(results.map((r) => r.error)).toEqual([undefined, undefined]);
    expect(shell.log).toEqual(["create projection"]);
  });

  it("a prewarm after an ensure in flight finds the window and does nothing", async () => {
    const shell = fakeShell([monitor("HDMI-1", 0)]);
    await Promise.all([run(wm.ensureProjectionWindow("HDMI-1")), run(wm.prewarmProjectionWindow("HDMI-1"))]);
    expect(shell.log).toEqual(["create projection"]);
    expect(native.callsOf("project_slide")).toEqual([]);
  });
});

describe("waitForProjectionReady and the platform", () => {
  it("rejects with \"projection ready timeout\", and answers at once once ready was heard", async () => {
    fakeShell([]);
    const first = await run(wm.waitForProjectionReady(300));
    expect((first.error as Error).message).toBe("projection ready timeout");
    expect(first.elapsed).toBe(300);
    native.fire("projection-ready", {});
    const second = await run(wm.waitForProjectionReady(300));
    expect(second.error).toBeUndefined();
    expect(second.elapsed).toBeLessThanOrEqual(10);
  });

  it.each([
    ["MacIntel", true],
    ["Win32", false],
    ["Linux x86_64", false],
  ])("isMacPlatform on %j is %s", (platform, expected) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    expect(wm.isMacPlatform()).toBe(expected);
  });
});
