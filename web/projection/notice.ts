// What the console tells the operator about the projection itself: it stopped, or it could not start.
import { create } from "zustand";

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
