// A picture of the library put on the wall.
import { errorText, invoke, logAction, reportError, trackEvent } from "../bridge";
import { useGalleryStore, type ImageInfo } from "../stores";
import { beginProjectionSend, projectionSendFailed, projectionSendRefused } from "./notice";
import { ensureProjectionWindow } from "./window-manager";

/**
 * "shown": handed to the projection. "refused": the picture cannot be shown and nothing changed on
 * the wall. "failed": the projection itself failed, and the console no longer says it is live.
 */
export type ProjectImageOutcome = "shown" | "refused" | "failed";

export async function projectImage(image: ImageInfo, monitor: string): Promise<ProjectImageOutcome> {
  const mine = beginProjectionSend();
  let used: string;
  try {
    used = await ensureProjectionWindow(monitor);
  } catch (error) {
    console.error("Erro ao projetar imagem:", error);
    reportError("store.projectImage", error);
    projectionSendFailed(mine, error);
    return "failed";
  }
  try {
    await invoke("project_image", { path: image.path, monitor: used });
  } catch (error) {
    // Refused before anything reached the window: what the audience sees stays as it was.
    console.error("Erro ao projetar imagem:", error);
    reportError("store.projectImage", error);
    const reason = errorText(error);
    useGalleryStore.setState((s) => ({ unreadableImages: { ...s.unreadableImages, [image.filename]: reason } }));
    projectionSendRefused(mine, reason);
    return "refused";
  }
  trackEvent("image_projected", { filename: image.filename });
  logAction("project_image", { filename: image.filename });
  return "shown";
}
