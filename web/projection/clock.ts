// The clock and countdown on the projection screen: one shared one-second tick per page, the
// clock store as its state, and one payload per tick sent with project_slide.
import { invoke, reportError } from "../bridge";
import type { ProjectSlideArgs } from "./payload";
import { sendToProjection } from "./send";
import { ensureProjectionWindow } from "./window-manager";
import { useClockStore, useProjectionStore, useSettingsStore, useUiStore } from "../stores";
import { countDownOneSecond, formatClockTime, formatTimeOfDay, isZero, type Duration } from "./clock-time";

export type ClockMode = "clock" | "timer";

export const CLOCK_TICK_MS = 1000;

export interface ClockSettings {
  clockFont: string;
  clockSize: number;
  clockColor: string;
  clockBgColor: string;
  clockBackground: string;
  clockPosition: string;
}

const CLOCK_SETTING_KEYS = ["clockFont", "clockSize", "clockColor", "clockBgColor", "clockBackground", "clockPosition"] as const;

export function readClockSettings(settings: ClockSettings = useSettingsStore.getState()): ClockSettings {
  const { clockFont, clockSize, clockColor, clockBgColor, clockBackground, clockPosition } = settings;
  return { clockFont, clockSize, clockColor, clockBgColor, clockBackground, clockPosition };
}

/** The arguments of project_slide for one clock text; no area is sent. */
export function clockSlideArgs(text: string, isFinished: boolean, monitor: string, s: ClockSettings): ProjectSlideArgs {
  return {
    monitor,
    title: "",
    content: text,
    background: null,
    itemType: "clock",
    titleColor: "#ffffff",
    lyricsColor: s.clockColor,
    titleFont: s.clockFont,
    lyricsFont: s.clockFont,
    titleSize: s.clockSize,
    lyricsSize: s.clockSize,
    titleWeight: "bold",
    lyricsWeight: "bold",
    projectionMode: "default",
    isFinished,
    clockBgColor: s.clockBgColor,
    clockBackground: s.clockBackground || null,
    clockPosition: s.clockPosition,
  };
}

// ---- page-global state -------------------------------------------------------------------

let clockTickInterval: ReturnType<typeof setInterval> | null = null;
let settingsSnapshot: ClockSettings | null = null;
let unwatchSettings: (() => void) | null = null;
// Each start and stop begins a new session; sends still waiting for the window belong to the
// session that made them and are dropped once it has ended, so a stop is never undone.
let session = 0;
// The window is prepared once per session and again when the chosen monitor changes. Sends
// wait on it in their order, so a slow preparation never lets an older text arrive last.
let prepared: { monitor: string; ready: Promise<string> } | null = null;

export function clearClockTick(): void {
  if (clockTickInterval !== null) clearInterval(clockTickInterval);
  clockTickInterval = null;
}

function endSession() {
  session++;
  prepared = null;
}

function closeProjection(reportAs: string | null) {
  invoke("close_projection").catch((error: unknown) => {
    if (reportAs === null) return;
    console.error("Erro ao fechar projeção:", error);
    reportError(reportAs, error);
  });
}

/** Sends one clock payload; not awaited. A failure that leaves the wall empty ends the clock. */
export function projectClockText(text: string, isFinished: boolean): void {
  const monitor = useUiStore.getState().selectedMonitor ?? "";
  const args = clockSlideArgs(text, isFinished, monitor, readClockSettings());
  // Without a window on this monitor the native side would hold the payload for good.
  if (!prepared || prepared.monitor !== monitor) {
    prepared = { monitor, ready: ensureProjectionWindow(monitor) };
  }
  const mine = session;
  const ready = prepared.ready;
  void sendToProjection({
    window: () => ready,
    post: (used) => invoke("project_slide", { ...args, monitor: used }),
    // A failure clears the live state, which stops the clock through the projection-stop watcher below.
    wanted: () => mine === session,
    counts: () => mine === session,
    log: "Erro ao projetar relógio:",
    source: "clock.project",
  });
}

function projectTimeOfDay() {
  projectClockText(formatTimeOfDay(new Date()), false);
}

function projectTimerFields() {
  const c = useClockStore.getState();
  projectClockText(formatClockTime(c.timerHours, c.timerMinutes, c.timerSeconds), c.timerFinished);
}

const sameSettings = (a: ClockSettings, b: ClockSettings) => CLOCK_SETTING_KEYS.every((key) => a[key] === b[key]);

/** Re-projects at once when one of the six clock settings changes while the clock projects. */
export function watchClockSettings(): void {
  if (unwatchSettings) return;
  settingsSnapshot = readClockSettings();
  unwatchSettings = useSettingsStore.subscribe((state) => {
    const clock = useClockStore.getState();
    if (!clock.isProjectingClock) return;
    const next = readClockSettings(state);
    if (settingsSnapshot && sameSettings(next, settingsSnapshot)) return;
    settingsSnapshot = next;
    if (clock.clockProjectionMode === "clock") projectTimeOfDay();
    else projectTimerFields();
  });
}

export function unwatchClockSettings(): void {
  unwatchSettings?.();
  unwatchSettings = null;
  settingsSnapshot = null;
}

// ---- starting and stopping ---------------------------------------------------------------

export function startClockProjection(): void {
  clearClockTick();
  endSession();
  useClockStore.setState({ isProjectingClock: true, clockProjectionMode: "clock" });
  useProjectionStore.setState({ isProjecting: true });
  watchClockSettings();
  projectTimeOfDay();
  clockTickInterval = setInterval(projectTimeOfDay, CLOCK_TICK_MS);
}

function timerTick() {
  const c = useClockStore.getState();
  if (c.timerPaused) return;
  const now: Duration = { hours: c.timerHours, minutes: c.timerMinutes, seconds: c.timerSeconds };
  if (isZero(now)) return;
  const next = countDownOneSecond(now);
  const finished = isZero(next);
  useClockStore.setState({
    timerHours: next.hours,
    timerMinutes: next.minutes,
    timerSeconds: next.seconds,
    timerFinished: finished,
    timerRunning: !finished,
  });
  projectClockText(formatClockTime(next.hours, next.minutes, next.seconds), finished);
  // The finished time stays on the screen; only the count ends.
  if (finished) clearClockTick();
}

export function startTimer(hours: number, minutes: number, seconds: number): void {
  if (hours === 0 && minutes === 0 && seconds === 0) return;
  clearClockTick();
  endSession();
  useClockStore.setState({
    isProjectingClock: true,
    clockProjectionMode: "timer",
    timerHours: hours,
    timerMinutes: minutes,
    timerSeconds: seconds,
    timerRunning: true,
    timerPaused: false,
    timerFinished: false,
    timerInitial: { hours, minutes, seconds },
  });
  useProjectionStore.setState({ isProjecting: true });
  watchClockSettings();
  projectClockText(formatClockTime(hours, minutes, seconds), false);
  clockTickInterval = setInterval(timerTick, CLOCK_TICK_MS);
}

// A pause only skips ticks, so the count resumes at the next whole tick.
export const pauseTimer = () => useClockStore.setState({ timerPaused: true });
export const resumeTimer = () => useClockStore.setState({ timerPaused: false });

export function restartTimer(): void {
  const { hours, minutes, seconds } = useClockStore.getState().timerInitial;
  startTimer(hours, minutes, seconds);
}

/** The clock no longer projects: no tick, no watch, no session, nothing running. */
function endClock(): void {
  clearClockTick();
  unwatchClockSettings();
  endSession();
  useClockStore.setState({ isProjectingClock: false, timerRunning: false, timerPaused: false });
}

export function stopClockProjection(): void {
  endClock();
  useProjectionStore.setState({ isProjecting: false });
  closeProjection("clock.closeProjection");
}

// Whoever clears isProjecting elsewhere also closes the projection; here only the clock stops.
let projectionWatcherInstalled = false;
export function installClockProjectionWatcher(): void {
  if (projectionWatcherInstalled) return;
  projectionWatcherInstalled = true;
  let wasProjecting = useProjectionStore.getState().isProjecting;
  useProjectionStore.subscribe((state) => {
    const ended = wasProjecting && !state.isProjecting;
    wasProjecting = state.isProjecting;
    if (!ended || !useClockStore.getState().isProjectingClock) return;
    endClock();
  });
}
installClockProjectionWatcher();

/** Ends the clock's projection without a word, as switching between clock and countdown does. */
export function dropClockProjection(): void {
  clearClockTick();
  if (!useClockStore.getState().isProjectingClock) return;
  endClock();
  useProjectionStore.setState({ isProjecting: false });
  closeProjection(null);
}
