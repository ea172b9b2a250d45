// The console creates the projection window: on the chosen monitor, with its page ready
// before slides go out, replaced when its monitor is gone or it was moved away.
import { errorText, invoke, listen, reportError } from "../bridge";

export const PROJECTION_LABEL = "projection";
export const PROJECTION_URL = "index.html#/projection";
export const PROJECTION_TITLE = "Tessivo — Projeção";
export const REUSE_TOLERANCE_PX = 50;
export const DESTROY_PAUSE_MS = 200;
export const READY_TIMEOUT_MS = 5000;
export const PREWARM_READY_TIMEOUT_MS = 8000;
export const NO_MONITOR_ERROR = "[projection] Nenhum monitor disponível";

export interface MonitorInfo {
  name: string;
  label: string;
  width: number;
  height: number;
  scale_factor: number;
  position_x: number;
  position_y: number;
}

// Page-global state, one copy per page load.
let currentProjectionMonitor = "";
// The name asked for when the window was last created or kept: a stale or empty name that
// resolved to another monitor still counts as served by this window.
let currentProjectionRequest: string | null = null;
let projectionWindowLock: Promise<void> | null = null;
let projectionReady!: Promise<void>;
let resolveProjectionReady!: () => void;
let projectionReadyFulfilled = false;
let listenersRegistration: Promise<void> | null = null;

function resetProjectionReady() {
  projectionReadyFulfilled = false;
  projectionReady = new Promise<void>((resolve) => {
    resolveProjectionReady = () => {
      projectionReadyFulfilled = true;
      resolve();
    };
  });
}
resetProjectionReady();

export function isMacPlatform(): boolean {
  return typeof navigator !== "undefined" && (navigator.platform ?? "").toUpperCase().includes("MAC");
}

/** The monitor's scale factor, 1 when the system gives none. */
export function monitorScale(monitor: Pick<MonitorInfo, "scale_factor">): number {
  return monitor.scale_factor || 1;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function registerProjectionListeners(): Promise<void> {
  listenersRegistration ??= (async () => {
    resetProjectionReady();
    try {
      await listen("projection-ready", () => {
        console.log("[projection] projection-ready recebido");
        resolveProjectionReady();
      });
      await listen<{ reason?: string } | null>("projection-closed", (event) => {
        if (event.payload?.reason === "destroyed") {
          console.log("[projection] projection-closed (destroyed): resetando ready promise");
          resetProjectionReady();
        } else {
          // A hidden window keeps its page running: it stays ready and is reused.
          console.log("[projection] projection-closed (hidden): mantendo ready state");
        }
      });
    } catch (error) {
      console.error("[projection] Erro ao ouvir eventos da projeção:", error);
    }
  })();
  return listenersRegistration;
}

export async function waitForProjectionReady(timeoutMs = READY_TIMEOUT_MS): Promise<void> {
  await registerProjectionListeners();
  if (projectionReadyFulfilled) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("projection ready timeout")), timeoutMs);
  });
  try {
    await Promise.race([projectionReady, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function waitReadyOrWarn(timeoutMs: number) {
  try {
    await waitForProjectionReady(timeoutMs);
  } catch (error) {
    console.warn("[projection] timeout aguardando ready, prosseguindo:", error);
  }
}

export async function getMonitors(): Promise<MonitorInfo[]> {
  return (await invoke<MonitorInfo[] | null>("get_monitors")) ?? [];
}

/** The monitor of that name, else the first one the system lists. */
function pickMonitor(monitors: MonitorInfo[], name: string | null | undefined): MonitorInfo | undefined {
  return monitors.find((m) => m.name === name) ?? monitors[0];
}

async function projectionWindowExists(): Promise<boolean> {
  const windows = (await invoke<unknown[] | null>("plugin:window|get_all_windows")) ?? [];
  return windows.some((w) => w === PROJECTION_LABEL || (typeof w === "object" && w !== null && (w as { label?: unknown }).label === PROJECTION_LABEL));
}

const destroyProjectionWindow = () => invoke("plugin:window|destroy", { label: PROJECTION_LABEL });

/** Keeps a window that stands where its monitor is; destroys one the system moved away. */
async function keepIfInPlace(target: MonitorInfo): Promise<boolean> {
  try {
    const pos = await invoke<{ x: number; y: number }>("plugin:window|outer_position", { label: PROJECTION_LABEL });
    if (Math.abs(pos.x - target.position_x) <= REUSE_TOLERANCE_PX && Math.abs(pos.y - target.position_y) <= REUSE_TOLERANCE_PX) {
      console.log("[projection] Janela já existe no monitor correto:", target.name);
      return true;
    }
    console.log(
      "[projection] Cache coerente mas janela foi movida pelo SO — recriando",
      `pos=(${pos.x},${pos.y}) target=(${target.position_x},${target.position_y})`,
    );
    resetProjectionReady();
    await destroyProjectionWindow();
    await sleep(DESTROY_PAUSE_MS);
  } catch {
    console.log("[projection] outerPosition falhou — recriando janela");
    resetProjectionReady();
    await destroyProjectionWindow().catch(() => {});
    await sleep(DESTROY_PAUSE_MS);
  }
  return false;
}

async function replaceProjectionWindow(line: string) {
  console.log(line);
  resetProjectionReady();
  await destroyProjectionWindow();
  await sleep(DESTROY_PAUSE_MS);
}

/** Answers the name of the monitor the window stands on. */
async function createOrReuseProjectionWindow(requested: string, prewarm: boolean): Promise<string> {
  const readyTimeout = prewarm ? PREWARM_READY_TIMEOUT_MS : READY_TIMEOUT_MS;
  // Before any window is created, so the ready signal of its page is never missed.
  await registerProjectionListeners();
  if (await projectionWindowExists()) {
    // The request is resolved to the monitor it would be created on before it is compared
    // with the recorded one, so a stale or empty name does not replace the window each time.
    const monitors = await getMonitors();
    const target = pickMonitor(monitors, requested);
    if (target && target.name === currentProjectionMonitor) {
      if (await keepIfInPlace(target)) {
        currentProjectionRequest = requested;
        await waitReadyOrWarn(readyTimeout);
        return target.name;
      }
    } else if (currentProjectionMonitor && !monitors.some((m) => m.name === currentProjectionMonitor)) {
      await replaceProjectionWindow("[projection] Monitor alvo não encontrado na lista — recriando janela");
    } else {
      await replaceProjectionWindow("[projection] Monitor mudou, destruindo janela antiga");
    }
  }

  const monitor = pickMonitor(await getMonitors(), requested);
  if (!monitor) throw new Error(NO_MONITOR_ERROR);
  const scale = monitorScale(monitor);
  console.log(
    `[projection] Criando janela (prewarm=${prewarm}) no monitor:`,
    monitor.name,
    `pos=(${monitor.position_x},${monitor.position_y})`,
    `size=${monitor.width}x${monitor.height}`,
    `scale=${monitor.scale_factor}`,
  );
  const mac = isMacPlatform();
  const options = {
    label: PROJECTION_LABEL,
    url: PROJECTION_URL,
    title: PROJECTION_TITLE,
    decorations: false,
    ...(mac ? { resizable: false } : {}),
    alwaysOnTop: true,
    x: monitor.position_x / scale,
    y: monitor.position_y / scale,
    width: monitor.width / scale,
    height: monitor.height / scale,
    ...(prewarm ? { visible: false } : {}),
  };
  try {
    await invoke("plugin:webview|create_webview_window", { options });
  } catch (error) {
    console.error("[projection] Erro ao criar janela:", error);
    reportError("projection.createWindow", error);
    throw new Error(`Falha ao criar janela de projeção: ${errorText(error)}`);
  }
  console.log(`[projection] Janela criada com sucesso (prewarm=${prewarm})`);
  if (!prewarm) {
    await invoke(mac ? "plugin:window|set_simple_fullscreen" : "plugin:window|set_fullscreen", { label: PROJECTION_LABEL, value: true });
    await invoke("plugin:window|set_focus", { label: PROJECTION_LABEL });
    console.log("[projection] Janela fullscreen e focada");
  }
  currentProjectionMonitor = monitor.name;
  currentProjectionRequest = requested;
  await waitReadyOrWarn(readyTimeout);
  if (prewarm) {
    await invoke("project_slide", { monitor: monitor.name, title: "", content: "", background: "/backgrounds/bg-song.png", itemType: "empty" });
  }
  return monitor.name;
}

async function waitForWindowLock() {
  while (projectionWindowLock) await projectionWindowLock;
}

// One window operation at a time: the check and the taking of the lock happen in the same
// turn, so callers that woke together never start two creations.
async function withProjectionWindowLock<T>(operation: () => Promise<T>): Promise<T> {
  while (projectionWindowLock) await projectionWindowLock;
  let release!: () => void;
  projectionWindowLock = new Promise<void>((resolve) => (release = resolve));
  try {
    return await operation();
  } finally {
    projectionWindowLock = null;
    release();
  }
}

/**
 * Makes sure the projection window stands on that monitor and its page is ready (5 s at most).
 * Answers the name of the monitor used, which differs from the request when that one is gone.
 */
export async function ensureProjectionWindow(monitorName: string): Promise<string> {
  if (projectionWindowLock) {
    await waitForWindowLock();
    const served = monitorName === currentProjectionMonitor || monitorName === currentProjectionRequest;
    if (served && currentProjectionMonitor && (await projectionWindowExists())) return currentProjectionMonitor;
  }
  return withProjectionWindowLock(() => createOrReuseProjectionWindow(monitorName, false));
}

/** Creates the window hidden at start-up and sends it an empty slide. Never rejects. */
export async function prewarmProjectionWindow(monitorName?: string | null): Promise<void> {
  const fail = (error: unknown) => {
    console.warn("[projection] prewarm: falha (não-crítico):", error);
    reportError("projection.prewarm", error);
  };
  try {
    if (projectionWindowLock) {
      await waitForWindowLock();
      if (await projectionWindowExists()) {
        console.log("[projection] prewarm: janela já existe após lock, ignorando");
        return;
      }
    }
    await withProjectionWindowLock(async () => {
      try {
        await registerProjectionListeners();
        const monitor = pickMonitor(await getMonitors(), monitorName);
        if (!monitor) {
          console.log("[projection] prewarm: nenhum monitor disponível");
          return;
        }
        console.log("[projection] prewarm: criando janela oculta no monitor:", monitor.name);
        await createOrReuseProjectionWindow(monitor.name, true);
        console.log("[projection] prewarm: concluído no monitor:", monitor.name);
      } catch (error) {
        fail(error);
      }
    });
  } catch (error) {
    fail(error);
  }
}

/** Forgets the monitor: the next ensure replaces any existing window. */
export function resetProjectionMonitor() {
  currentProjectionMonitor = "";
  currentProjectionRequest = null;
  resetProjectionReady();
}
