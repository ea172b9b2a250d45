// A picture of the library put on the wall.
import { errorText, invoke, logAction, trackEvent } from "../bridge";
import { useGalleryStore, type ImageInfo } from "../stores";
import { sendToProjection } from "./send";
import { ensureProjectionWindow } from "./window-manager";

/**
 * "shown": handed to the projection. "refused": the picture cannot be shown and nothing changed on
 * the wall. "failed": the projection itself failed, and the console no longer says it is live.
 */
export type ProjectImageOutcome = "shown" | "refused" | "failed";

export async function projectImage(image: ImageInfo, monitor: string): Promise<ProjectImageOutcome> {
  const outcome = await sendToProjection({
    window: () => ensureProjectionWindow(monitor),
    post: (used) => invoke("project_image", { path: image.path, monitor: used }),
    // Refused before anything reached the window: what the audience sees stays as it was.
    refusal: (error) => {
      const reason = errorText(error);
      useGalleryStore.setState((s) => ({ unreadableImages: { ...s.unreadableImages, [image.filename]: reason } }));
      return reason;
    },
    log: "Erro ao projetar imagem:",
    source: "store.projectImage",
  });
  if (outcome === "refused") return "refused";
  if (outcome !== "posted") return "failed";
  trackEvent("image_projected", { filename: image.filename });
  logAction("project_image", { filename: image.filename });
  return "shown";
}
