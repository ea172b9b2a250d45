// Tells the projection window which slides may come next, so it draws them ahead of the key. A hint: the
// window never shows them for it, and a lost hint only costs the next slide its head start.
import { invoke } from "../bridge";
import { getItemSlides, type SlideItem } from "../slides";
import { useProjectionStore, useSettingsStore } from "../stores";
import { buildSlideRequest, projectSlideArgs, requestSettings, type RequestSettings, type SlideRequest } from "./slide-request";

// The window in place takes them, whatever its monitor: no monitor is named.
export function prepareOnWall(requests: (SlideRequest | null)[], projectionMode: string): void {
  const slides = requests.filter((r): r is SlideRequest => r !== null).map((r) => projectSlideArgs("", r, projectionMode));
  if (slides.length === 0) return;
  invoke("prepare_slides", { slides }).catch((error: unknown) => console.error("[projection] Erro ao preparar slides:", error));
}

/** The slides around `index` that a key or a click reaches next: the next first. */
export function neighbours(item: SlideItem | null, slides: readonly string[], index: number, settings: RequestSettings): (SlideRequest | null)[] {
  return [buildSlideRequest(item, slides, index + 1, settings), buildSlideRequest(item, slides, index - 1, settings)];
}

/**
 * While a slide is live, the first slide of an item the operator is picking (its click still waiting out the
 * double click's window). After the click's own task, so its feedback is drawn first.
 */
export function prepareFirstSlide(item: SlideItem): void {
  const { isProjecting, isFrozen } = useProjectionStore.getState();
  if (!isProjecting || isFrozen) return;
  setTimeout(() => {
    const settings = requestSettings(useSettingsStore.getState());
    const slides = getItemSlides(item, settings.projectionMode);
    prepareOnWall([buildSlideRequest(item, slides, 0, settings)], settings.projectionMode);
  });
}
