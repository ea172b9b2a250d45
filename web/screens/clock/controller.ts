// Ends a clock or timer projection. The clock screen's own tick and settings watch join this
// file with that screen; until then nothing else runs while the clock projects.
import { invoke, reportError } from "../../bridge";
import { useClockStore, useProjectionStore } from "../../stores";

export function stopClockProjection(): void {
  useClockStore.setState({ isProjectingClock: false, timerRunning: false, timerPaused: false });
  useProjectionStore.setState({ isProjecting: false });
  invoke("close_projection").catch((error: unknown) => {
    console.error("Erro ao fechar projeção:", error);
    reportError("clock.closeProjection", error);
  });
}
