// The monitor list with the selection rules every screen with a monitor picker uses.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke, reportError } from "../bridge";
import { useUiStore } from "../stores/ui";
import { preferredProjectionMonitor, resetProjectionMonitor, scaleOf, type MonitorInfo } from "./window-manager";
import { stopProjectionForLostMonitor } from "./monitor-loss";

export const MONITOR_POLL_MS = 3000;
/** The monitor pickers' text while no monitor is selected. */
export const NO_MONITOR_CHOSEN = "Nenhum monitor de projeção";
const FALLBACK_WIDTH = 1920;
const FALLBACK_HEIGHT = 1080;
const FALLBACK_ASPECT = "16 / 9";

export interface MonitorsView {
  monitors: MonitorInfo[];
  selectedMonitor: string;
  setSelectedMonitor: (name: string) => void;
  monitorAspectRatio: string;
  monitorWidth: number;
  monitorHeight: number;
}

const namesOf = (list: readonly MonitorInfo[]) => list.map((m) => m.name).join(",");
const has = (list: readonly MonitorInfo[], name: string | null) => name !== null && list.some((m) => m.name === name);

export function useMonitors(): MonitorsView {
  const [monitors, setMonitors] = useState<MonitorInfo[]>([]);
  const listRef = useRef<MonitorInfo[]>([]);
  // The last projected monitor this hook has seen, and whether it was listed at the last look.
  const lastSeen = useRef<{ name: string | null; present: boolean }>({ name: null, present: false });
  // A selected monitor that was unplugged, and the one put in its place: when it comes back and the
  // selection is still that stand-in (often the console's own monitor), it is selected again.
  const displaced = useRef<{ name: string; replacement: string | null } | null>(null);
  const selectedMonitor = useUiStore((s) => s.selectedMonitor);

  useEffect(() => {
    let alive = true;
    let polling = false;

    const store = (list: MonitorInfo[]) => {
      listRef.current = list;
      setMonitors(list);
    };

    (async () => {
      try {
        const list = (await invoke<MonitorInfo[]>("get_monitors")) ?? [];
        if (!alive) return;
        store(list);
        if (list.length === 0) return;
        const ui = useUiStore.getState();
        const last = ui.lastProjectedMonitor;
        lastSeen.current = { name: last, present: has(list, last) };
        if (!(ui.selectedMonitor && has(list, ui.selectedMonitor))) {
          const preferred = lastSeen.current.present ? null : await preferredProjectionMonitor(list);
          if (!alive) return;
          const now = useUiStore.getState().selectedMonitor;
          // Chosen meanwhile (by the operator or another picker): that choice stands. Never the
          // console's own monitor by itself: with only that one, nothing is selected.
          if (!(now && has(list, now))) ui.setSelectedMonitor(lastSeen.current.present ? last : (preferred?.name ?? null));
        }
      } catch (error) {
        console.error("Failed to get monitors:", error);
        reportError("monitors.get", error);
      }
    })();

    const poll = async () => {
      if (polling) return;
      polling = true;
      try {
        const list = (await invoke<MonitorInfo[]>("get_monitors")) ?? [];
        if (!alive) return;
        // A change of size or position alone keeps the old records.
        if (namesOf(list) !== namesOf(listRef.current)) store(list);
        const current = listRef.current;
        const ui = useUiStore.getState();
        if (ui.selectedMonitor && !has(current, ui.selectedMonitor)) {
          const gone = ui.selectedMonitor;
          // A projection on the vanished monitor ends here; it never follows onto another one.
          stopProjectionForLostMonitor(gone);
          const next = await preferredProjectionMonitor(current);
          if (!alive) return;
          // Only the console's monitor left: nothing is selected until the projector returns or the
          // operator chooses, so F5 says why instead of covering the console.
          ui.setSelectedMonitor(next?.name ?? null);
          displaced.current = { name: gone, replacement: next?.name ?? null };
          resetProjectionMonitor();
          invoke("reset_projection_window").catch(() => {});
        } else if (displaced.current && has(current, displaced.current.name)) {
          const back = displaced.current;
          displaced.current = null;
          if (useUiStore.getState().selectedMonitor === back.replacement) ui.setSelectedMonitor(back.name);
        } else if (!ui.selectedMonitor && current.length > 1) {
          // Nothing selected and a monitor beside the console's was plugged in: that one, as at a start.
          const next = await preferredProjectionMonitor(current);
          if (!alive) return;
          if (next && !useUiStore.getState().selectedMonitor) ui.setSelectedMonitor(next.name);
        }
        const last = ui.lastProjectedMonitor;
        if (!last) return;
        if (last !== lastSeen.current.name) {
          lastSeen.current = { name: last, present: has(current, last) };
          return;
        }
        const present = has(current, last);
        if (lastSeen.current.present && !present) {
          lastSeen.current.present = false;
          ui.setHasManuallyChangedMonitor(false);
        } else if (!lastSeen.current.present && present) {
          lastSeen.current.present = true;
          if (!useUiStore.getState().hasManuallyChangedMonitor) ui.setSelectedMonitor(last);
        }
      } catch {
        // a failed poll is tried again at the next tick
      } finally {
        polling = false;
      }
    };
    const timer = setInterval(poll, MONITOR_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  const setSelectedMonitor = useCallback((name: string) => {
    const ui = useUiStore.getState();
    ui.setSelectedMonitor(name);
    if (lastSeen.current.name) ui.setHasManuallyChangedMonitor(name !== lastSeen.current.name);
  }, []);

  return useMemo(() => {
    const record = monitors.find((m) => m.name === selectedMonitor);
    const scale = record ? scaleOf(record) : 1;
    return {
      monitors,
      selectedMonitor: selectedMonitor ?? "",
      setSelectedMonitor,
      monitorAspectRatio: record && record.width > 0 && record.height > 0 ? `${record.width} / ${record.height}` : FALLBACK_ASPECT,
      monitorWidth: (record?.width ?? FALLBACK_WIDTH) / scale,
      monitorHeight: (record?.height ?? FALLBACK_HEIGHT) / scale,
    };
  }, [monitors, selectedMonitor, setSelectedMonitor]);
}
