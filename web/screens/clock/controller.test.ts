import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeNative, type FakeNative } from "../../test/fake-native";
import { resetStores } from "../../test/reset-stores";
import { useClockStore, useProjectionStore, useSettingsStore, useUiStore } from "../../stores";
import { ensureProjectionWindow } from "../../projection/window-manager";
import { useProjectionNotice } from "../../projection/notice";
import { pauseTimer, restartTimer, resumeTimer, startClockProjection, startTimer, stopClockProjection } from "../../projection/clock";
import { decrementTimerField, incrementTimerField, setClockMode, setTimerField, type TimerField } from "./controller";

vi.mock("../../projection/window-manager", () => ({ ensureProjectionWindow: vi.fn(async (monitor: string) => monitor) }));

let native: FakeNative;

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 16, 0, 15, 30) });
  resetStores();
  useProjectionNotice.setState({ message: null });
  native = installFakeNative();
  vi.mocked(ensureProjectionWindow).mockReset().mockImplementation(async (monitor: string) => monitor);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  stopClockProjection();
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

const settle = () => vi.advanceTimersByTimeAsync(0);
const tick = (seconds = 1) => vi.advanceTimersByTimeAsync(seconds * 1000);
const sent = () => native.callsOf("project_slide").map((a) => [a.content, a.isFinished]);
const errors = () =>
  native
    .callsOf("track_event")
    .filter((a) => a.eventType === "error")
    .map((a) => JSON.parse(a.payload as string));
const clock = () => useClockStore.getState();
const fields = () => [clock().timerHours, clock().timerMinutes, clock().timerSeconds];

describe("the clock payload", () => {
  it("carries the time of day and the six clock settings, and no area", async () => {
    useUiStore.setState({ selectedMonitor: "HDMI-1" });
    useSettingsStore.setState({ clockFont: "Oswald", clockSize: 140, clockColor: "#ffcc00", clockBgColor: "#101010", clockPosition: "top-right" });
    startClockProjection();
    await settle();
    expect(native.callsOf("project_slide")).toEqual([
      {
        monitor: "HDMI-1",
        title: "",
        content: "00:15:30",
        background: null,
        itemType: "clock",
        titleColor: "#ffffff",
        lyricsColor: "#ffcc00",
        titleFont: "Oswald",
        lyricsFont: "Oswald",
        titleSize: 140,
        lyricsSize: 140,
        titleWeight: "bold",
        lyricsWeight: "bold",
        projectionMode: "default",
        isFinished: false,
        clockBgColor: "#101010",
        clockBackground: null,
        clockPosition: "top-right",
      },
    ]);
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, projectingTab: null });
    expect(clock()).toMatchObject({ isProjectingClock: true, clockProjectionMode: "clock" });
  });

  it.each([
    ["no monitor chosen sends an empty monitor", null, "", ""],
    ["a background picture is sent as its path", "DP-2", "/dados/tessivo/clock-bg.png", "/dados/tessivo/clock-bg.png"],
  ])("%s", async (_name, monitor, background, expected) => {
    useUiStore.setState({ selectedMonitor: monitor });
    useSettingsStore.setState({ clockBackground: background });
    startClockProjection();
    await settle();
    const [args] = native.callsOf("project_slide");
    expect(args.monitor).toBe(monitor ?? "");
    expect(args.clockBackground).toBe(expected || null);
  });

  it("projects the time again every second", async () => {
    startClockProjection();
    await tick(2);
    expect(sent()).toEqual([
      ["00:15:30", false],
      ["00:15:31", false],
      ["00:15:32", false],
    ]);
  });

  it.each([
    ["the clock", "window", () => startClockProjection(), "Falha ao criar janela de projeção: sem tela"],
    ["the clock", "command", () => startClockProjection(), "janela ocupada"],
    ["the countdown", "window", () => startTimer(0, 5, 0), "Falha ao criar janela de projeção: sem tela"],
    ["the countdown", "command", () => startTimer(0, 5, 0), "janela ocupada"],
  ])("%s failing at the %s stops, closes the projection and tells the operator", async (_what, where, start, text) => {
    if (where === "window") vi.mocked(ensureProjectionWindow).mockRejectedValue(new Error(`[projection] ${text}`));
    else
      native.on("project_slide", () => {
        throw text;
      });
    start();
    await tick(3);
    expect(clock()).toMatchObject({ isProjectingClock: false, timerRunning: false });
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(sent()).toHaveLength(where === "window" ? 0 : 1);
    expect(useProjectionNotice.getState().message).toBe(`Erro ao projetar: ${text}. Nada está sendo projetado.`);
    expect(errors()[0].source).toBe("clock.project");
  });

  it("an older send failing after a newer one went out keeps the clock running", async () => {
    let refuse = true;
    const slow = deferred<null>();
    native.on("project_slide", () => {
      if (!refuse) return null;
      refuse = false;
      return slow.promise;
    });
    startClockProjection();
    await tick(1);
    slow.reject("janela ocupada");
    await tick(1);
    expect(clock().isProjectingClock).toBe(true);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    expect(native.callsOf("close_projection")).toHaveLength(0);
    expect(useProjectionNotice.getState().message).toBeNull();
    expect(sent()).toHaveLength(3);
  });

  it("prepares the window on the chosen monitor once per start and again when the monitor changes", async () => {
    useUiStore.setState({ selectedMonitor: "HDMI-1" });
    startClockProjection();
    await tick(2);
    useUiStore.setState({ selectedMonitor: "DP-2" });
    await tick(1);
    startClockProjection();
    await settle();
    expect(vi.mocked(ensureProjectionWindow).mock.calls).toEqual([["HDMI-1"], ["DP-2"], ["DP-2"]]);
    expect(sent()).toHaveLength(5);
  });

  it.each([
    ["resolves", (w: ReturnType<typeof deferred<string>>) => w.resolve("HDMI-1")],
    ["fails", (w: ReturnType<typeof deferred<string>>) => w.reject(new Error("[projection] sem tela"))],
  ])("a send still waiting for the window is dropped once the clock is stopped, when the window %s", async (_name, end) => {
    const window = deferred<string>();
    vi.mocked(ensureProjectionWindow).mockReturnValue(window.promise);
    startClockProjection();
    stopClockProjection();
    end(window);
    await settle();
    expect(sent()).toEqual([]);
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(useProjectionNotice.getState().message).toBeNull();
  });
});

describe("the countdown", () => {
  it("1:00:00 shows the hours first, then counts down to 59:59", async () => {
    startTimer(1, 0, 0);
    await tick(2);
    expect(sent()).toEqual([
      ["01:00:00", false],
      ["59:59", false],
      ["59:58", false],
    ]);
    expect(fields()).toEqual([0, 59, 58]);
    expect(clock()).toMatchObject({ timerRunning: true, timerInitial: { hours: 1, minutes: 0, seconds: 0 } });
  });

  it("ends at 00:00 with the finished flag, stops ticking and leaves the finished time projected", async () => {
    startTimer(0, 0, 2);
    await tick(5);
    expect(sent()).toEqual([
      ["00:02", false],
      ["00:01", false],
      ["00:00", true],
    ]);
    expect(clock()).toMatchObject({ timerRunning: false, timerFinished: true, isProjectingClock: true });
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    expect(native.callsOf("close_projection")).toHaveLength(0);
  });

  it("cannot start from 0:00:00", async () => {
    startTimer(0, 0, 0);
    await tick(2);
    expect(sent()).toEqual([]);
    expect(clock().timerRunning).toBe(false);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
  });

  it("a pause skips ticks; the count resumes at the next whole tick; reset starts from the first value", async () => {
    startTimer(0, 1, 0);
    await tick(1);
    pauseTimer();
    await tick(3);
    expect(fields()).toEqual([0, 0, 59]);
    await vi.advanceTimersByTimeAsync(400);
    resumeTimer();
    await vi.advanceTimersByTimeAsync(600);
    expect(fields()).toEqual([0, 0, 58]);
    restartTimer();
    await settle();
    expect(fields()).toEqual([0, 1, 0]);
    expect(sent().at(-1)).toEqual(["01:00", false]);
    expect(clock()).toMatchObject({ timerRunning: true, timerPaused: false });
  });

  it("stopping keeps the remaining time, clears the flags and closes the projection once", async () => {
    native.on("close_projection", () => {
      throw "falha ao ocultar";
    });
    startTimer(0, 0, 30);
    await tick(3);
    stopClockProjection();
    await tick(3);
    expect(fields()).toEqual([0, 0, 27]);
    expect(clock()).toMatchObject({ isProjectingClock: false, timerRunning: false, timerPaused: false });
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(sent()).toHaveLength(4);
    expect(errors()).toEqual([{ source: "clock.closeProjection", message: "falha ao ocultar" }]);
    expect(console.error).toHaveBeenCalledWith("Erro ao fechar projeção:", "falha ao ocultar");
  });
});

describe("the watches", () => {
  it("a change of a clock setting re-projects at once; other settings send nothing", async () => {
    startTimer(0, 5, 0);
    await settle();
    useSettingsStore.getState().setSongLyricsColor("#00ff00");
    await settle();
    expect(sent()).toHaveLength(1);
    useSettingsStore.getState().setClockColor("#ff0000");
    await settle();
    expect(native.callsOf("project_slide").at(-1)).toMatchObject({ content: "05:00", lyricsColor: "#ff0000", isFinished: false });
    useSettingsStore.getState().setClockColor("#ff0000");
    await settle();
    expect(sent()).toHaveLength(2);
  });

  it("the projection ended elsewhere stops the tick without a second close_projection", async () => {
    startClockProjection();
    await settle();
    useProjectionStore.getState().setIsProjecting(false);
    await tick(3);
    expect(sent()).toHaveLength(1);
    expect(clock().isProjectingClock).toBe(false);
    expect(native.callsOf("close_projection")).toHaveLength(0);
    useSettingsStore.getState().setClockColor("#123456");
    await settle();
    expect(sent()).toHaveLength(1);
  });
});

describe("setClockMode", () => {
  it("switching to the clock while a count runs closes the projection and clears the fields", async () => {
    setClockMode("timer");
    startTimer(0, 10, 0);
    await tick(1);
    setClockMode("clock");
    await tick(2);
    expect(sent()).toHaveLength(2);
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(fields()).toEqual([0, 0, 0]);
    expect(clock()).toMatchObject({ clockProjectionMode: "clock", isProjectingClock: false, timerRunning: false, timerInitial: { minutes: 10 } });
    expect(useProjectionStore.getState().isProjecting).toBe(false);
  });

  it("choosing the current mode changes nothing", async () => {
    startClockProjection();
    setClockMode("clock");
    await tick(1);
    expect(clock().isProjectingClock).toBe(true);
    expect(sent()).toHaveLength(2);
  });
});

describe("editing the timer", () => {
  type Op = ["set", TimerField, number] | ["inc" | "dec", TimerField];
  const apply = (op: Op) => {
    if (op[0] === "set") setTimerField(op[1], op[2]);
    else if (op[0] === "inc") incrementTimerField(op[1]);
    else decrementTimerField(op[1]);
  };

  it.each<[string, number[], Op, number[]]>([
    ["75 typed as minutes carries into the hours", [0, 0, 0], ["set", "minutes", 75], [1, 15, 0]],
    ["75 typed as seconds at 59 minutes gives 60 minutes", [0, 59, 0], ["set", "seconds", 75], [0, 60, 15]],
    ["minutes typed keep the hours set", [1, 0, 0], ["set", "minutes", 30], [1, 30, 0]],
    ["minutes typed carry onto the hours set", [1, 0, 0], ["set", "minutes", 75], [2, 15, 0]],
    ["seconds typed keep the hours and minutes set", [2, 30, 0], ["set", "seconds", 75], [2, 31, 15]],
    ["a negative number becomes 0", [3, 4, 5], ["set", "hours", -2], [0, 4, 5]],
    ["hours are taken as typed", [0, 0, 0], ["set", "hours", 130], [130, 0, 0]],
    ["seconds up at 59:59 carry into the hours", [0, 59, 59], ["inc", "seconds"], [1, 0, 0]],
    ["seconds up at 59 carry into the minutes", [0, 3, 59], ["inc", "seconds"], [0, 4, 0]],
    ["minutes up at 59 carry into the hours", [2, 59, 7], ["inc", "minutes"], [3, 0, 7]],
    ["minutes past 59 keep counting", [0, 60, 15], ["inc", "minutes"], [0, 61, 15]],
    ["hours up without limit", [99, 0, 0], ["inc", "hours"], [100, 0, 0]],
    ["down at 0 stays 0 and does not borrow", [1, 0, 0], ["dec", "minutes"], [1, 0, 0]],
    ["down takes one", [0, 0, 10], ["dec", "seconds"], [0, 0, 9]],
  ])("%s", (_name, [h, m, s], op, expected) => {
    useClockStore.setState({ timerHours: h, timerMinutes: m, timerSeconds: s, timerFinished: true });
    apply(op);
    expect(fields()).toEqual(expected);
    expect(clock().timerFinished).toBe(false);
  });

  it("nothing changes while the count runs", async () => {
    startTimer(0, 2, 0);
    for (const op of [["set", "minutes", 9], ["inc", "hours"], ["dec", "minutes"]] as Op[]) apply(op);
    expect(fields()).toEqual([0, 2, 0]);
  });
});
