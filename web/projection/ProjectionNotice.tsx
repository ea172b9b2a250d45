import { useEffect } from "react";
import { TriangleAlert, X } from "lucide-react";
import { useProjectionStore } from "../stores";
import { clearProjectionNotice, useProjectionNotice } from "./notice";

/** The console's line about the projection; it stays until dismissed or until a projection starts. */
export function ProjectionNotice() {
  const message = useProjectionNotice((s) => s.message);
  const isProjecting = useProjectionStore((s) => s.isProjecting);
  useEffect(() => {
    if (isProjecting) clearProjectionNotice();
  }, [isProjecting]);
  if (!message) return null;
  return (
    // At the foot of the window: the monitor picker and the projection buttons at the top stay free.
    <div className="fixed bottom-4 left-1/2 z-50 w-[min(36rem,calc(100vw-2rem))] -translate-x-1/2">
      <div
        role="alert"
        className="flex items-start gap-2.5 rounded-xl border border-destructive/30 bg-popover px-4 py-3 text-[13px] text-popover-foreground shadow-lg"
      >
        <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-destructive" aria-hidden />
        <span className="flex-1 font-medium">{message}</span>
        <button type="button" aria-label="Fechar aviso" onClick={clearProjectionNotice} className="shrink-0 rounded p-0.5 opacity-60 hover:opacity-100">
          <X className="h-4 w-4" aria-hidden />
        </button>
      </div>
    </div>
  );
}
