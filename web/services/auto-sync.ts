// The catalogue sync triggers of the console: once at start and on every reconnection.
// One mounted caller owns the triggers; every other caller only reads the status.
import { useCallback, useEffect, useRef } from "react";
import { trackEvent } from "../bridge";
import { useAppInitStore, useSyncStore, type SyncResult } from "../stores";
import { useOnlineStatus } from "./online";

export const SYNC_RUNNING = "Sincronização já em andamento";

let running: Promise<SyncResult> | null = null;
let startSyncDone = false;
let owner: object | null = null;

/**
 * Starts a sync unless one is running: a second sync at the same time would fetch and merge
 * the whole catalogue twice. A caller during a running sync shares its outcome.
 */
export function runSync(): Promise<SyncResult> {
  if (running) return running;
  if (useSyncStore.getState().isSyncing) return Promise.resolve({ success: false, error: SYNC_RUNNING });
  const work = useSyncStore.getState().triggerSync();
  running = work;
  const clear = () => {
    if (running === work) running = null;
  };
  work.then(clear, clear);
  return work;
}

function startTrigger() {
  if (startSyncDone || !useAppInitStore.getState().isInitialized) return;
  startSyncDone = true;
  const { autoSyncEnabled, isOnline } = useSyncStore.getState();
  if (autoSyncEnabled && isOnline) void runSync();
}

export interface AutoSync {
  syncNow: () => Promise<SyncResult>;
  isSyncing: boolean;
  lastSyncAt: string | null;
  isOnline: boolean;
}

export function useAutoSync(): AutoSync {
  const isSyncing = useSyncStore((s) => s.isSyncing);
  const lastSyncAt = useSyncStore((s) => s.lastSyncAt);
  const { isOnline } = useOnlineStatus();
  const me = useRef({});

  useEffect(() => {
    if (owner) return;
    const self = me.current;
    owner = self;
    startTrigger();
    const offInit = useAppInitStore.subscribe((s, prev) => {
      if (s.isInitialized && !prev.isInitialized) startTrigger();
    });
    const offOnline = useSyncStore.subscribe((s, prev) => {
      if (s.isOnline && !prev.isOnline && s.autoSyncEnabled) void runSync();
    });
    return () => {
      offInit();
      offOnline();
      if (owner === self) owner = null;
    };
  }, []);

  const syncNow = useCallback(() => {
    trackEvent("sync_triggered");
    return runSync();
  }, []);

  return { syncNow, isSyncing, lastSyncAt, isOnline };
}

/** For tests: forget that the start sync ran and who owns the triggers. */
export function resetAutoSyncForTests() {
  running = null;
  startSyncDone = false;
  owner = null;
}
