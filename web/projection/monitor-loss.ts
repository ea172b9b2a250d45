// A projection whose monitor went away stops where it is: it never moves onto the operator's screen,
// and only the operator starts it again.
import { useEffect } from "react";
import { invoke, listen } from "../bridge";
import { useClockStore, useProjectionStore } from "../stores";
import { showProjectionNotice } from "./notice";

export function monitorLostText(monitor: string): string {
  const which = monitor ? ` (${monitor})` : "";
  return `O monitor da projeção${which} foi desconectado. A projeção foi encerrada; inicie-a de novo quando quiser.`;
}

/** Clears the projection flags (the clock stops with them) and tells the operator, when something was live. */
export function stopProjectionForLostMonitor(monitor: string): void {
  const projection = useProjectionStore.getState();
  const wasLive = projection.isProjecting || projection.isFrozen || useClockStore.getState().isProjectingClock;
  if (!wasLive) return;
  console.log("[projection] Monitor da projeção desconectado:", monitor);
  // Frozen or not: the screen it froze on is gone.
  projection.setIsFrozen(false);
  projection.setIsProjecting(false);
  invoke("close_projection").catch(() => {});
  showProjectionNotice(monitorLostText(monitor));
}

/** The console's watch on the native side's "monitor-removed" close; mounted once. */
export function useProjectionMonitorLoss(): void {
  useEffect(() => {
    let alive = true;
    let off: (() => Promise<void>) | null = null;
    listen<{ reason?: string; monitor?: string } | null>("projection-closed", (record) => {
      if (record.payload?.reason !== "monitor-removed") return;
      stopProjectionForLostMonitor(record.payload.monitor ?? "");
    })
      .then((stop) => {
        if (alive) off = stop;
        else stop().catch(() => {});
      })
      .catch((error: unknown) => console.error("[projection] Erro ao ouvir projection-closed:", error));
    return () => {
      alive = false;
      off?.().catch(() => {});
    };
  }, []);
}
