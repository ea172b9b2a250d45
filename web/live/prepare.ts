// Tells the projection window which slides may come next, so it draws them ahead of the key, the click or the
// pick. A hint: the window never shows them for it, and a lost hint only costs a slide its head start. The
// list is ordered, most wanted first; the window keeps what it can afford from its head.
import { invoke } from "../bridge";
import { buildItemSlides, getItemSlides, isBibleItem, type SlideItem } from "../slides";
import { useProjectionStore, useSettingsStore, useSongsStore } from "../stores";
import { buildSlideRequest, projectSlideArgs, requestSettings, slideKey, type RequestSettings, type SlideRequest } from "./slide-request";

/** Slides a hint names at most (the native side's bound). */
export const MAX_AHEAD = 32;
/** Of them, the live item's: a chapter of 176 verses leaves room for the picks. */
export const MAX_AHEAD_OF_LIVE = 24;

/**
 * After a step the list waits until the wall has stood still this long: a burst of keys names once, and the
 * list never reaches the window while it draws the key's slide.
 */
export const NAME_AFTER_STEP_MS = 120;

/** The list last sent, so that an unchanged one is not sent again (each costs the window a pass over it). */
let named: { key: string; requests: SlideRequest[] } = { key: "", requests: [] };
/** The list a step asked for, still waiting for the wall to stand still. */
let waiting: { timer: ReturnType<typeof setTimeout>; list: () => (SlideRequest | null)[] } | null = null;

function stopWaiting(): void {
  if (waiting) clearTimeout(waiting.timer);
  waiting = null;
}

/** The window may have lost what it was told: the next list goes out whatever it holds. */
export function forgetNamed(): void {
  stopWaiting();
  named = { key: "", requests: [] };
}

/** After a step: the list `list` gives then, once no other step came for `NAME_AFTER_STEP_MS`. */
export function prepareAfterStep(list: () => (SlideRequest | null)[], projectionMode: string): void {
  stopWaiting();
  const timer = setTimeout(() => {
    waiting = null;
    prepareOnWall(list(), projectionMode);
  }, NAME_AFTER_STEP_MS);
  waiting = { timer, list };
}

// The window in place takes them, whatever its monitor: no monitor is named.
export function prepareOnWall(requests: (SlideRequest | null)[], projectionMode: string): void {
  const list = distinct(requests.filter((r): r is SlideRequest => r !== null)).slice(0, MAX_AHEAD);
  if (list.length === 0) return;
  const key = list.map((r) => slideKey("", r)).join("\n");
  if (key === named.key) return;
  named = { key, requests: list };
  const slides = list.map((r) => projectSlideArgs("", r, projectionMode));
  invoke("prepare_slides", { slides }).catch((error: unknown) => console.error("[projection] Erro ao preparar slides:", error));
}

function distinct(requests: SlideRequest[]): SlideRequest[] {
  const seen = new Set<string>();
  return requests.filter((r) => {
    const key = slideKey("", r);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/**
 * The indexes of an item's slides in the order a hint names them around `index`: the next, the previous,
 * the live one (the previous once a key steps on), then the rest nearest first, forward before back.
 */
export function aheadOrder(count: number, index: number): number[] {
  const order = [index + 1, index - 1, index];
  for (let d = 2; d < count; d++) order.push(index + d, index - d);
  return order.filter((i) => i >= 0 && i < count);
}

/** The slides around `index` that a key or a click reaches next, in the order named. */
export function neighbours(item: SlideItem | null, slides: readonly string[], index: number, settings: RequestSettings): (SlideRequest | null)[] {
  return aheadOrder(slides.length, index)
    .slice(0, MAX_AHEAD_OF_LIVE)
    .map((i) => buildSlideRequest(item, slides, i, settings));
}

/** Songs whose rows the operator sees in the list now; set by the list as it scrolls. */
let rowsInView: readonly SlideItem[] = [];
export function setRowsInView(items: readonly SlideItem[]): void {
  rowsInView = items;
}

// The first slide of an item only looked at, built once per item and mode.
const firstSlides = new WeakMap<SlideItem, { mode: string; slides: string[] }>();
function firstSlideOf(item: SlideItem, projectionMode: string): string[] {
  const held = firstSlides.get(item);
  if (held?.mode === projectionMode) return held.slides;
  const slides = buildItemSlides(item, projectionMode).slice(0, 1);
  firstSlides.set(item, { mode: projectionMode, slides });
  return slides;
}

/**
 * The songs a pick may put live next, beside a live song: the service's songs after the live one, the rest
 * of the service, then the rows in view. A passage's picks are named at their click.
 */
export function pickCandidates(live: SlideItem | null): SlideItem[] {
  if (!live || isBibleItem(live)) return [];
  const liveId = "id" in live ? live.id : undefined;
  const playlist = useSongsStore.getState().playlist;
  const at = playlist.findIndex((s) => s.id === liveId);
  const service = at < 0 ? playlist : [...playlist.slice(at + 1), ...playlist.slice(0, at)];
  return [...service, ...rowsInView].filter((s) => !("id" in s) || s.id !== liveId);
}

/** Everything named after a slide reached the wall: the live item's slides around it, then each pick's first. */
export function slidesAhead(item: SlideItem | null, slides: readonly string[], index: number, settings: RequestSettings): (SlideRequest | null)[] {
  const picks = pickCandidates(item).map((pick) => buildSlideRequest(pick, firstSlideOf(pick, settings.projectionMode), 0, settings));
  return [...neighbours(item, slides, index, settings), ...picks];
}

/**
 * While a slide is live, the slide `index` of an item the operator is picking (its click still waiting out
 * the double click's window), ahead of what was named before. After the click's own task, so its feedback is
 * drawn first.
 */
export function prepareSlide(item: SlideItem, index = 0): void {
  const { isProjecting, isFrozen } = useProjectionStore.getState();
  if (!isProjecting || isFrozen) return;
  setTimeout(() => {
    if (!useProjectionStore.getState().isProjecting || useProjectionStore.getState().isFrozen) return;
    const settings = requestSettings(useSettingsStore.getState());
    const slides = getItemSlides(item, settings.projectionMode);
    // A step's list still waiting goes with it now, behind the pick.
    const rest = waiting ? waiting.list() : named.requests;
    stopWaiting();
    prepareOnWall([buildSlideRequest(item, slides, index, settings), ...rest], settings.projectionMode);
  });
}
