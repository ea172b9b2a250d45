// What the console tells the operator about the projection itself: it stopped, or it could not start.
import { create } from "zustand";
import { invoke, reportError } from "../bridge";
import { useProjectionStore } from "../stores/projection";

interface ProjectionNoticeState {
  message: string | null;
}

export const useProjectionNotice = create<ProjectionNoticeState>()(() => ({ message: null }));

export const showProjectionNotice = (message: string) => useProjectionNotice.setState({ message });
export const clearProjectionNotice = () => useProjectionNotice.setState({ message: null });

/** The shell's and the window manager's texts, without their "[area]" prefix. */
export function projectionFailureText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return `Erro ao projetar: ${text.replace(/^\[[^\]]*\]\s*/, "")}. Nada está sendo projetado.`;
}

// Every road to the wall (songs and passages, pictures, the clock) counts its sends here: sends
// overlap, and only the failure of the latest one says the wall is empty.
let latestSend = 0;

/** Numbers a send about to go out; hand the number to `projectionSendFailed` when it fails. */
export const beginProjectionSend = (): number => ++latestSend;

/**
 * A send that did not reach the wall. Unless a later send went out, the console must not say
 * "AO VIVO": the live state goes off, the projection is closed and the operator is told.
 * Answers whether the failure counted.
 */
export function projectionSendFailed(send: number, error: unknown): boolean {
  if (send !== latestSend) return false;
  const projection = useProjectionStore.getState();
  if (projection.isProjecting) {
    projection.setIsProjecting(false);
    invoke("close_projection").catch((closeError: unknown) => {
      console.error("[projection] Erro ao fechar projeção:", closeError);
      reportError("projection.close", closeError);
    });
  }
  showProjectionNotice(projectionFailureText(error));
  return true;
}

/**
 * A send the native side refused before anything changed (a picture it cannot show): the wall
 * keeps what it had, and the operator reads why. Answers whether it counted.
 */
export function projectionSendRefused(send: number, reason: string): boolean {
  if (send !== latestSend) return false;
  showProjectionNotice(reason);
  return true;
}
