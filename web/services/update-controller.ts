// The page's half of the self-update: when to check, the download road per platform, and how
// progress and failures reach the update store.
import { useCallback, useEffect, useRef } from "react";
import { errorText, invoke, listen, reportError, type UnlistenFn } from "../bridge";
import { useUpdateStore, type UpdateProgress } from "../stores";
import { RELEASES_PREFIX, SITE_BASE } from "../bridge/site-links";
import { checkConnectivity } from "./connectivity";

export { checkConnectivity };

export const UPDATE_FIRST_CHECK_DELAY_MS = 5000;
export const UPDATE_CHECK_INTERVAL_MS = 1800 * 1000;

// Downloads begin with the prefix the native download commands accept (the same build setting).
export const WINDOWS_UPDATE_URL = `${RELEASES_PREFIX}download/Tessivo-Windows-update.exe`;
export const WINDOWS_UPDATE_SIGNATURE_URL = `${WINDOWS_UPDATE_URL}.sig`;
export const MAC_UPDATE_URL = `${RELEASES_PREFIX}download/Tessivo-macOS.dmg`;
export const MAC_UPDATE_SIGNATURE_URL = `${MAC_UPDATE_URL}.sig`;
export const MANUAL_UPDATE_URL = `${SITE_BASE}/projecao-app`;

export const INSTALL_FAILED = "Erro desconhecido na atualização";
export const RESTART_FAILED = "A atualização foi instalada, mas o Tessivo não reiniciou. Feche e abra o app.";
export const RELAUNCH_DELAY_MS = 2000;
export const MAC_EXIT_DELAY_MS = 5000;

export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export interface UpdateDescription {
  rid: number;
  currentVersion?: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export interface PendingUpdate extends UpdateDescription {
  downloadAndInstall: (onEvent: (event: DownloadEvent) => void) => Promise<void>;
}

let pendingUpdate: PendingUpdate | null = null;
let platformCache = "";
let channelSeq = 0;

export function getPendingUpdate(): PendingUpdate | null {
  return pendingUpdate;
}

/** The platform text of the native side, asked once per page. */
export async function getPlatform(): Promise<string> {
  if (platformCache) return platformCache;
  const platform = await invoke<string>("get_platform");
  platformCache = platform;
  return platform;
}

// The shell's updater sends the download's messages as events named by the channel text.
function withInstaller(description: UpdateDescription): PendingUpdate {
  return {
    ...description,
    downloadAndInstall: async (onEvent) => {
      const channel = `updater-download-${Date.now()}-${++channelSeq}`;
      const unlisten = await listen<DownloadEvent>(channel, (record) => onEvent(record.payload));
      try {
        await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: description.rid });
      } finally {
        await unlisten().catch(() => {});
      }
    },
  };
}

/** The shell updater's check: a release newer than this one, or null. */
export async function checkUpdate(): Promise<PendingUpdate | null> {
  const answer = await invoke<UpdateDescription | null>("plugin:updater|check");
  return answer ? withInstaller(answer) : null;
}

/** The check shared by the scheduler and the settings screen; `running` is the caller's own flag. */
async function runCheck(running: { current: boolean }, onNone?: () => void): Promise<void> {
  if (!(await checkConnectivity()) || running.current) return;
  running.current = true;
  const store = useUpdateStore.getState();
  store.setUpdateStatus("checking");
  try {
    const update = await checkUpdate();
    if (update) {
      pendingUpdate = update;
      store.setUpdateVersion(update.version);
      store.setUpdateStatus("available");
    } else {
      pendingUpdate = null;
      store.setUpdateStatus("idle");
      onNone?.();
    }
  } catch (failure) {
    console.error("[Updater] Falha ao verificar atualização:", failure);
    reportError("updater.check", failure);
    // The native text says why in Portuguese (the server could not be reached, timed out, ...).
    store.setUpdateError(errorText(failure));
    store.setUpdateStatus("error");
  } finally {
    running.current = false;
  }
}

export function useUpdateScheduler(): void {
  const running = useRef(false);
  useEffect(() => {
    const check = () => void runCheck(running);
    const first = setTimeout(check, UPDATE_FIRST_CHECK_DELAY_MS);
    const every = setInterval(check, UPDATE_CHECK_INTERVAL_MS);
    window.addEventListener("online", check);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener("online", check);
    };
  }, []);
}

// The pause before the new version takes over is awaited by nobody; a failure must not leave
// the banner on "installing" for ever.
function afterPause(ms: number, step: () => Promise<unknown>) {
  setTimeout(() => {
    step().catch((failure: unknown) => {
      console.error("[Updater] Falha ao reiniciar após a atualização:", failure);
      reportError("updater.install", failure);
      const store = useUpdateStore.getState();
      store.setUpdateError(RESTART_FAILED);
      store.setUpdateStatus("error");
    });
  }, ms);
}

export interface UseUpdaterOptions {
  showSuccess?: (message: string) => void;
}

export function useUpdater(options: UseUpdaterOptions = {}) {
  const showSuccessRef = useRef(options.showSuccess);
  showSuccessRef.current = options.showSuccess;
  const checking = useRef(false);
  const installing = useRef(false);
  const unlistenSlot = useRef<UnlistenFn | null>(null);

  useEffect(
    () => () => {
      const unlisten = unlistenSlot.current;
      unlistenSlot.current = null;
      void unlisten?.().catch(() => {});
    },
    [],
  );

  const checkForUpdate = useCallback(
    () => runCheck(checking, () => showSuccessRef.current?.("Versão atualizada!")),
    [],
  );

  const downloadAndInstall = useCallback(async () => {
    if (!(await checkConnectivity())) return;
    const status = useUpdateStore.getState().updateStatus;
    if (status === "downloading" || status === "installing" || status === "opening" || installing.current) return;
    installing.current = true;
    const store = useUpdateStore.getState();
    store.setUpdateError(null);
    store.setUpdateStatus("downloading");

    const followProgress = async () => {
      unlistenSlot.current = await listen<UpdateProgress>("update-download-progress", (record) => {
        const { downloaded, total } = record.payload;
        useUpdateStore.getState().setUpdateProgress({ downloaded, total });
      });
    };
    const stopProgress = async () => {
      const unlisten = unlistenSlot.current;
      unlistenSlot.current = null;
      await unlisten?.().catch(() => {});
      useUpdateStore.getState().setUpdateProgress(null);
    };

    try {
      const platform = await getPlatform();
      if (platform.startsWith("macos")) {
        try {
          await followProgress();
          const path = await invoke<string>("download_dmg", { url: MAC_UPDATE_URL, signatureUrl: MAC_UPDATE_SIGNATURE_URL });
          await stopProgress();
          await invoke("mount_and_open_dmg", { path });
        } finally {
          await stopProgress();
        }
        store.setUpdateStatus("opening");
        showSuccessRef.current?.("Arraste o app para a pasta Aplicativos. Fechando em breve...");
        afterPause(MAC_EXIT_DELAY_MS, () => invoke("plugin:process|exit", { code: 0 }));
      } else if (platform.startsWith("windows")) {
        let exePath: string;
        try {
          await followProgress();
          exePath = await invoke<string>("download_and_replace_exe", { url: WINDOWS_UPDATE_URL, signatureUrl: WINDOWS_UPDATE_SIGNATURE_URL });
        } finally {
          await stopProgress();
        }
        pendingUpdate = null;
        store.setUpdateStatus("installing");
        showSuccessRef.current?.("Atualização baixada. Reiniciando...");
        afterPause(RELAUNCH_DELAY_MS, () => invoke("launch_and_exit", { exePath }));
      } else {
        const update = pendingUpdate;
        if (!update) {
          store.setUpdateStatus("idle");
          return;
        }
        let downloaded = 0;
        let total = 0;
        await update.downloadAndInstall((event) => {
          const progress = useUpdateStore.getState().setUpdateProgress;
          if (event.event === "Started") {
            total = event.data?.contentLength ?? 0;
            progress({ downloaded: 0, total });
          } else if (event.event === "Progress") {
            downloaded += event.data.chunkLength;
            progress({ downloaded, total });
          } else if (event.event === "Finished") {
            progress(null);
          }
        });
        pendingUpdate = null;
        store.setUpdateStatus("installing");
        showSuccessRef.current?.("Atualização instalada. Reiniciando...");
        afterPause(RELAUNCH_DELAY_MS, () => invoke("plugin:process|restart"));
      }
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : INSTALL_FAILED;
      console.error("[Updater] Falha na atualização:", message);
      reportError("updater.install", failure);
      store.setUpdateError(message);
      store.setUpdateProgress(null);
      store.setUpdateStatus("error");
    } finally {
      installing.current = false;
    }
  }, []);

  return { checkForUpdate, downloadAndInstall };
}

/** For tests: forget the page-wide release and platform. */
export function resetUpdaterForTests() {
  pendingUpdate = null;
  platformCache = "";
}
