// The console creates the projection window itself: it makes sure a window labelled
// "projection" exists on the chosen monitor and that its page has reported ready.
import { errorText, invoke, listen, reportError } from "../bridge";
import type { ProjectSlideArgs, SlideArgs } from "./payload";
import { sendToProjection } from "./send";

export interface MonitorInfo {
  name: string;
  label: string;
  width: number;
  height: number;
  scale_factor: number;
  position_x: number;
  position_y: number;
}

export const PROJECTION_LABEL = "projection";
export const REUSE_TOLERANCE_PX = 50;
export const DESTROY_PAUSE_MS = 200;
export const READY_TIMEOUT_MS = 5000;
export const PREWARM_READY_TIMEOUT_MS = 8000;
/** How long the kept window stands still after it was prepared or moved before its place is checked again. */
export const RECHECK_DELAY_MS = 250;

export function isMacPlatform(): boolean {
  return typeof navigator !== "undefined" && (navigator.platform ?? "").toUpperCase().includes("MAC");
}

export const scaleOf = (monitor: Pick<MonitorInfo, "scale_factor">) => monitor.scale_factor || 1;

// ---- page-global state -------------------------------------------------------------------

/** Name of the monitor this page last created the window on; "" when none. */
let currentProjectionMonitor = "";

interface ReadySignal {
  promise: Promise<void>;
  resolve: () => void;
  done: boolean;
}
let projectionReady: ReadySignal = newReadySignal();
let listenersRegistered = false;

/**
 * The monitor on which the kept window was last found in place, while no window or monitor change
 * has been reported since: a slide then goes out without the look-ups. Null when it must be checked.
 */
let checkedMonitor: string | null = null;
/** Bumped by every change, so a check that a change overtook records nothing. */
let changes = 0;
/** Both change events are subscribed: without them nothing may be skipped. */
let watchingChanges = false;

function forgetCheck() {
  checkedMonitor = null;
  changes++;
}

interface WindowOperation {
  monitor: string | null;
  prewarm: boolean;
  promise: Promise<void>;
}
/** The window operation in flight; one at a time. */
let projectionWindowLock: WindowOperation | null = null;

function newReadySignal(): ReadySignal {
  let settle!: () => void;
  const promise = new Promise<void>((res) => (settle = res));
  const signal: ReadySignal = {
    promise,
    resolve: () => {
      signal.done = true;
      settle();
    },
    done: false,
  };
  return signal;
}

function resetReady() {
  projectionReady = newReadySignal();
  forgetCheck();
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function getCurrentProjectionMonitor(): string {
  return currentProjectionMonitor;
}

function registerListeners() {
  if (listenersRegistered) return;
  listenersRegistered = true;
  resetReady();
  listen("projection-ready", () => {
    console.log("[projection] projection-ready recebido");
    projectionReady.resolve();
  }).catch((error: unknown) => console.error("[projection] Erro ao ouvir projection-ready:", error));
  Promise.all([
    listen<{ label?: string } | null>("window-changed", (record) => {
      if (record.payload?.label !== PROJECTION_LABEL) return;
      forgetCheck();
      recheckSoon();
    }),
    listen("monitors-changed", () => forgetCheck()),
  ])
    .then(() => (watchingChanges = true))
    .catch((error: unknown) => console.error("[projection] Erro ao ouvir mudanças de janela e monitores:", error));
  listen<{ reason?: string } | null>("projection-closed", (record) => {
    // A hidden window stays where it was checked (veiled, still mapped there): a move or a loss of it is
    // reported on its own, so the next start's slide goes out in the key's own task.
    const reason = record.payload?.reason;
    // "monitor-removed": the native side destroyed the window of a monitor that went away.
    if (reason === "destroyed" || reason === "monitor-removed") {
      console.log(`[projection] projection-closed (${reason}): resetando ready promise`);
      resetReady();
    } else {
      console.log("[projection] projection-closed (hidden): mantendo ready state");
      if (reason !== "hidden") forgetCheck();
    }
  }).catch((error: unknown) => console.error("[projection] Erro ao ouvir projection-closed:", error));
}

export async function waitForProjectionReady(timeoutMs = READY_TIMEOUT_MS): Promise<void> {
  registerListeners();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("projection ready timeout")), timeoutMs);
  });
  try {
    await Promise.race([projectionReady.promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function waitForReadyOrWarn(timeoutMs: number) {
  try {
    await waitForProjectionReady(timeoutMs);
  } catch (error) {
    console.warn("[projection] timeout aguardando ready, prosseguindo:", error);
  }
}

async function projectionWindowExists(): Promise<boolean> {
  const labels = await invoke<string[]>("plugin:window|get_all_windows");
  return Array.isArray(labels) && labels.includes(PROJECTION_LABEL);
}

const destroyWindow = () => invoke("plugin:window|destroy", { label: PROJECTION_LABEL });

const CONSOLE_LABEL = "main";

/** The monitor under the centre of the console window, or undefined when that cannot be read. */
async function consoleMonitor(monitors: readonly MonitorInfo[]): Promise<MonitorInfo | undefined> {
  try {
    const [pos, size] = await Promise.all([
      invoke<{ x: number; y: number }>("plugin:window|outer_position", { label: CONSOLE_LABEL }),
      invoke<{ width: number; height: number }>("plugin:window|outer_size", { label: CONSOLE_LABEL }),
    ]);
    const cx = pos.x + size.width / 2;
    const cy = pos.y + size.height / 2;
    return monitors.find((m) => cx >= m.position_x && cx < m.position_x + m.width && cy >= m.position_y && cy < m.position_y + m.height);
  } catch {
    return undefined;
  }
}

/** What F5 says when only the console's own monitor is left and the operator has not chosen it. */
export const NO_PROJECTION_MONITOR_TEXT =
  "Nenhum monitor de projeção conectado (conecte o projetor ou escolha um monitor em \u201cExibir em\u201d)";

/**
 * The monitor to project on when none is asked for (or the one asked for is gone): the first one
 * the console window is not on, so the projection never covers the operator's own screen by
 * itself; none when the console's is the only one (the operator may still choose it). When the
 * console's place cannot be read, the first monitor.
 */
export async function preferredProjectionMonitor(monitors: readonly MonitorInfo[]): Promise<MonitorInfo | undefined> {
  if (monitors.length === 0) return undefined;
  // A lone monitor is the console's.
  if (monitors.length === 1) return undefined;
  const operators = await consoleMonitor(monitors);
  return monitors.find((m) => m !== operators) ?? monitors[0];
}

/** The requested monitor when listed, else the preferred one. */
async function targetMonitor(monitors: readonly MonitorInfo[], name: string | null | undefined): Promise<MonitorInfo | undefined> {
  return monitors.find((m) => m.name === name) ?? (await preferredProjectionMonitor(monitors));
}

export function windowOptions(monitor: MonitorInfo, prewarm: boolean): Record<string, unknown> {
  const scale = scaleOf(monitor);
  return {
    label: PROJECTION_LABEL,
    url: "index.html#/projection",
    title: "Tessivo — Projeção",
    decorations: false,
    ...(isMacPlatform() ? { resizable: false } : {}),
    alwaysOnTop: true,
    // Shown without the keyboard focus: the operator goes on typing in the console.
    focus: false,
    x: monitor.position_x / scale,
    y: monitor.position_y / scale,
    width: monitor.width / scale,
    height: monitor.height / scale,
    ...(prewarm ? { visible: false } : {}),
  };
}

/** Whether a window at `pos` stands on `target` (the operating system may have moved it away). */
function inPlace(pos: { x: number; y: number }, target: MonitorInfo): boolean {
  return Math.abs(pos.x - target.position_x) <= REUSE_TOLERANCE_PX && Math.abs(pos.y - target.position_y) <= REUSE_TOLERANCE_PX;
}

// A kept window stays where it is only when the operating system has not moved it away.
async function keepIfInPlace(target: MonitorInfo, readyTimeout: number, position: Promise<{ x: number; y: number }>): Promise<boolean> {
  try {
    const pos = await position;
    if (inPlace(pos, target)) {
      console.log("[projection] Janela já existe no monitor correto:", target.name);
      await waitForReadyOrWarn(readyTimeout);
      return true;
    }
    console.log(
      "[projection] Cache coerente mas janela foi movida pelo SO — recriando",
      `pos=(${pos.x},${pos.y}) target=(${target.position_x},${target.position_y})`,
    );
    resetReady();
    await destroyWindow();
    await sleep(DESTROY_PAUSE_MS);
  } catch {
    console.log("[projection] outerPosition falhou — recriando janela");
    resetReady();
    await destroyWindow().catch(() => {});
    await sleep(DESTROY_PAUSE_MS);
  }
  return false;
}

/**
 * The fonts the prepared window's blank slide names, so its page loads their faces before the first slide
 * (and draws its warm-up in them, at these sizes).
 */
export type BlankFonts = Pick<SlideArgs, "titleFont" | "titleSize" | "titleWeight" | "lyricsFont" | "lyricsSize" | "lyricsWeight">;

async function createOrReuseProjectionWindow(monitorName: string, prewarm: boolean, fonts: BlankFonts = {}): Promise<void> {
  const readyTimeout = prewarm ? PREWARM_READY_TIMEOUT_MS : READY_TIMEOUT_MS;
  registerListeners();
  if (!prewarm && watchingChanges && checkedMonitor === monitorName && currentProjectionMonitor === monitorName) {
    await waitForReadyOrWarn(readyTimeout);
    return;
  }
  const changesAtStart = changes;
  // The three look-ups of a reuse go out together: one round trip on the slide's way, not three.
  const lookup = projectionWindowExists();
  const listing = invoke<MonitorInfo[]>("get_monitors");
  const position =
    currentProjectionMonitor !== "" ? invoke<{ x: number; y: number }>("plugin:window|outer_position", { label: PROJECTION_LABEL }) : null;
  position?.catch(() => {});
  const [exists, listed] = await Promise.all([lookup, listing]);
  const monitors = listed ?? [];
  // Compared by the monitor actually used, so a stale or empty name that falls back to the
  // first monitor reuses the window there instead of recreating it for every slide.
  const target = await targetMonitor(monitors, monitorName);

  if (exists) {
    const recordedListed = monitors.some((m) => m.name === currentProjectionMonitor);
    if (currentProjectionMonitor !== "" && target && currentProjectionMonitor === target.name) {
      if (await keepIfInPlace(target, readyTimeout, position ?? Promise.reject(new Error("no position")))) {
        // Only a monitor found by its name: a fallback also depends on where the console stands.
        if (changes === changesAtStart && target.name === monitorName) checkedMonitor = target.name;
        return;
      }
    } else if (currentProjectionMonitor !== "" && !recordedListed) {
      console.log("[projection] Monitor alvo não encontrado na lista — recriando janela");
      resetReady();
      await destroyWindow();
      await sleep(DESTROY_PAUSE_MS);
    } else {
      console.log("[projection] Monitor mudou, destruindo janela antiga");
      resetReady();
      await destroyWindow();
      await sleep(DESTROY_PAUSE_MS);
    }
  }

  if (!target) throw new Error(monitors.length === 0 ? "[projection] Nenhum monitor disponível" : NO_PROJECTION_MONITOR_TEXT);

  console.log(
    `[projection] Criando janela (prewarm=${prewarm}) no monitor:`,
    target.name,
    `pos=(${target.position_x},${target.position_y})`,
    `size=${target.width}x${target.height}`,
    `scale=${target.scale_factor}`,
  );
  try {
    await invoke("plugin:webview|create_webview_window", { options: windowOptions(target, prewarm) });
  } catch (error) {
    console.error("[projection] Erro ao criar janela:", error);
    reportError("projection.createWindow", error);
    throw new Error(`Falha ao criar janela de projeção: ${errorText(error)}`, { cause: error });
  }
  console.log(`[projection] Janela criada com sucesso (prewarm=${prewarm})`);

  if (!prewarm) {
    if (isMacPlatform()) await invoke("plugin:window|set_simple_fullscreen", { label: PROJECTION_LABEL, value: true });
    else await invoke("plugin:window|set_fullscreen", { label: PROJECTION_LABEL, value: true });
    // No focus request: the console keeps the keyboard (F5, F10, typing).
    console.log("[projection] Janela fullscreen");
  }

  currentProjectionMonitor = target.name;
  await waitForReadyOrWarn(readyTimeout);

  if (prewarm) {
    const monitor = target.name;
    await sendToProjection({
      prepares: true,
      window: () => monitor,
      post: (used) =>
        invoke("project_slide", {
          monitor: used,
          title: "",
          content: "",
          background: "/backgrounds/bg-song.png",
          itemType: "empty",
          ...fonts,
        } satisfies ProjectSlideArgs),
      log: "[projection] prewarm: falha (não-crítico):",
      source: "projection.prewarm",
    });
    recheckSoon();
  }
}

let recheckTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * Checks the kept window's place again once it has stood still for RECHECK_DELAY_MS (just prepared, or
 * moved), off the key's path: the next slide, the session's first start's too, then goes out in the
 * key's own task. Records nothing when a change or a window operation overtakes it.
 */
function recheckSoon() {
  if (recheckTimer) clearTimeout(recheckTimer);
  recheckTimer = setTimeout(() => {
    recheckTimer = null;
    void recheck();
  }, RECHECK_DELAY_MS);
}

async function recheck() {
  const monitor = currentProjectionMonitor;
  if (monitor === "" || projectionWindowLock || !watchingChanges) return;
  const checking = changes;
  try {
    const [exists, monitors, pos] = await Promise.all([
      projectionWindowExists(),
      invoke<MonitorInfo[]>("get_monitors"),
      invoke<{ x: number; y: number }>("plugin:window|outer_position", { label: PROJECTION_LABEL }),
    ]);
    const target = (monitors ?? []).find((m) => m.name === monitor);
    if (!exists || !target || changes !== checking || projectionWindowLock || currentProjectionMonitor !== monitor) return;
    if (inPlace(pos, target)) checkedMonitor = monitor;
  } catch {
    // left unchecked: the next slide looks the window up itself
  }
}

// Runs `work` as the one window operation, after every operation in flight has finished.
// Waiting in a loop (not once) keeps two late callers from creating two windows at once.
async function runExclusive(monitor: string | null, prewarm: boolean, work: () => Promise<void>): Promise<void> {
  const promise = work();
  const operation: WindowOperation = { monitor, prewarm, promise };
  projectionWindowLock = operation;
  try {
    await promise;
  } finally {
    if (projectionWindowLock === operation) projectionWindowLock = null;
  }
}

/**
 * The monitor to send a slide with at once, in the same task as the key: the kept window was found
 * in place there, nothing has changed since, its page is ready and no window operation is in
 * flight. Null when the slide must go through ensureProjectionWindow.
 */
export function projectionWindowInPlace(monitorName: string): string | null {
  if (projectionWindowLock || !watchingChanges || !projectionReady.done) return null;
  return checkedMonitor === monitorName && currentProjectionMonitor === monitorName ? monitorName : null;
}

/**
 * Resolves to the name of the monitor the window is on: the requested one, or the first monitor
 * when that name is stale or empty. Callers send this name with their slide; the native side
 * replaces a window whose monitor differs from the one it is told.
 */
export async function ensureProjectionWindow(monitorName: string): Promise<string> {
  await ensureWindowOn(monitorName);
  return currentProjectionMonitor || monitorName;
}

async function ensureWindowOn(monitorName: string): Promise<void> {
  for (;;) {
    const inFlight = projectionWindowLock;
    if (!inFlight) break;
    // A caller for the same monitor shares the creation in flight and its outcome.
    if (!inFlight.prewarm && inFlight.monitor === monitorName) return inFlight.promise;
    await inFlight.promise.catch(() => {});
  }
  // No await between the check above and taking the lock.
  return runExclusive(monitorName, false, () => createOrReuseProjectionWindow(monitorName, false));
}

export async function prewarmProjectionWindow(monitorName?: string | null, fonts: BlankFonts = {}): Promise<void> {
  let waited = false;
  for (;;) {
    const inFlight = projectionWindowLock;
    if (!inFlight) {
      if (!waited) break;
      let exists = false;
      try {
        exists = await projectionWindowExists();
      } catch {
        // the prewarm below finds out for itself
      }
      if (exists) {
        console.log("[projection] prewarm: janela já existe após lock, ignorando");
        return;
      }
      if (!projectionWindowLock) break;
      continue;
    }
    waited = true;
    await inFlight.promise.catch(() => {});
  }
  await runExclusive(monitorName ?? null, true, async () => {
    try {
      registerListeners();
      const monitors = (await invoke<MonitorInfo[]>("get_monitors")) ?? [];
      const target = await targetMonitor(monitors, monitorName);
      if (!target) {
        console.log("[projection] prewarm: nenhum monitor disponível");
        return;
      }
      console.log("[projection] prewarm: criando janela oculta no monitor:", target.name);
      await createOrReuseProjectionWindow(target.name, true, fonts);
      console.log("[projection] prewarm: concluído no monitor:", target.name);
    } catch (error) {
      console.warn("[projection] prewarm: falha (não-crítico):", error);
      reportError("projection.prewarm", error);
    }
  });
}

export function resetProjectionMonitor(): void {
  currentProjectionMonitor = "";
  resetReady();
}
