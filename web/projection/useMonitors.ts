// The monitor list with the selection rules of every screen that offers a monitor picker.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, reportError } from "../bridge";
import { useUiStore } from "../stores/ui";
import { getMonitors, monitorScale, resetProjectionMonitor, type MonitorInfo } from "./window-manager";

export const MONITOR_POLL_MS = 3000;
export const FALLBACK_MONITOR_WIDTH = 1920;
export const FALLBACK_MONITOR_HEIGHT = 1080;
export const FALLBACK_ASPECT_RATIO = "16 / 9";

const namesOf = (list: MonitorInfo[]) => list.map((m) => m.name).join(",");

export function useMonitors() {
  const [monitors, setMonitors] = useState<MonitorInfo[]>([]);
  const selected = useUiStore((s) => s.selectedMonitor);
  const stored = useRef<MonitorInfo[]>([]);
  // The last projected monitor this hook has seen, and whether it was plugged in at the last look.
  const seen = useRef<{ last: string | null; present: boolean }>({ last: null, present: false });

  useEffect(() => {
    let gone = false;
    const keep = (list: MonitorInfo[]) => {
      stored.current = list;
      setMonitors(list);
    };

    void (async () => {
      try {
        const list = await getMonitors();
        if (gone) return;
        keep(list);
        if (list.length === 0) return;
        const ui = useUiStore.getState();
        const last = ui.lastProjectedMonitor;
        const lastPresent = !!last && list.some((m) => m.name === last);
        seen.current = { last, present: lastPresent };
        if (ui.selectedMonitor && list.some((m) => m.name === ui.selectedMonitor)) return;
        ui.setSelectedMonitor(lastPresent ? last : list[0].name);
      } catch (error) {
        console.error("Failed to get monitors:", error);
        reportError("monitors.get", error);
      }
    })();

    const poll = async () => {
      let list: MonitorInfo[];
      try {
        list = await getMonitors();
      } catch {
        return;
      }
      if (gone) return;
      if (namesOf(list) !== namesOf(stored.current)) keep(list);
      const has = (name: string) => list.some((m) => m.name === name);
      const ui = useUiStore.getState();
      if (ui.selectedMonitor && !has(ui.selectedMonitor)) {
        if (list.length > 0) ui.setSelectedMonitor(list[0].name);
        resetProjectionMonitor();
        invoke("reset_projection_window").catch(() => {});
      }
      const last = useUiStore.getState().lastProjectedMonitor;
      if (!last) return;
      if (last !== seen.current.last) {
        seen.current = { last, present: has(last) };
        return;
      }
      if (seen.current.present && !has(last)) {
        seen.current.present = false;
        useUiStore.getState().setHasManuallyChangedMonitor(false);
      } else if (!seen.current.present && has(last)) {
        seen.current.present = true;
        if (!useUiStore.getState().hasManuallyChangedMonitor) useUiStore.getState().setSelectedMonitor(last);
      }
    };
    const timer = setInterval(() => void poll(), MONITOR_POLL_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, []);

  const setSelectedMonitor = useCallback((name: string) => {
    const ui = useUiStore.getState();
    ui.setSelectedMonitor(name);
    if (ui.lastProjectedMonitor) ui.setHasManuallyChangedMonitor(name !== ui.lastProjectedMonitor);
  }, []);

  const record = monitors.find((m) => m.name === selected);
  const scale = record ? monitorScale(record) : 1;
  return {
    monitors,
    selectedMonitor: selected ?? "",
    setSelectedMonitor,
    monitorAspectRatio: record && record.width > 0 && record.height > 0 ? `${record.width} / ${record.height}` : FALLBACK_ASPECT_RATIO,
    monitorWidth: (record?.width ?? FALLBACK_MONITOR_WIDTH) / scale,
    monitorHeight: (record?.height ?? FALLBACK_MONITOR_HEIGHT) / scale,
  };
}
