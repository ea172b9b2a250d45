// Drives the live projection of songs and passages: one slide live, start, stop, freeze,
// stepping from either window's keys, and re-sending whenever the live slide changes.
import { useCallback, useEffect, useMemo, useRef, type RefObject } from "react";
import { useShallow } from "zustand/react/shallow";
import { invoke, listen, reportError, trackEvent, type UnlistenFn } from "../bridge";
import { getItemSlides, isBibleItem, type SlideItem } from "../slides";
import { useBibleSelectionStore, useClockStore, useProjectionStore, useSettingsStore, useSongsStore, useUiStore } from "../stores";
import { ensureProjectionWindow, isMacPlatform, projectionWindowInPlace } from "../projection/window-manager";
import { showProjectionNotice } from "../projection/notice";
import { sendToProjection } from "../projection/send";
import { isSettlingClick, settlePendingClick } from "../components/click";
import { forgetNamed, prepareAfterStep, slidesAhead } from "./prepare";
import { stopClockProjection } from "../projection/clock";
import {
  buildSlideRequest,
  frozenSlideContent,
  projectSlideArgs,
  requestSettings,
  slideKey,
  type SlideRequest,
} from "./slide-request";

export interface ProjectionController {
  isProjecting: boolean;
  isFrozen: boolean;
  setIsFrozen: (flag: boolean) => void;
  setIsProjecting: (flag: boolean) => void;
  slides: string[];
  activeSlideIndex: number;
  handleSelectSlide: (index: number) => void;
  handleStartProjection: () => Promise<void>;
  handleStopProjection: () => void;
  toggleFreeze: () => void;
  goPrev: () => void;
  goNext: () => void;
  navFocusIntentRef: RefObject<boolean>;
}

/** A key as the handler sees it: from the console's window, or forwarded from the projection. */
export interface KeyInput {
  key: string;
  metaKey?: boolean;
  target?: EventTarget | null;
  preventDefault?: () => void;
}

/** Why F5 started nothing. */
export function nothingToProjectText(onBible: boolean, hasItem: boolean): string {
  if (hasItem) return onBible ? "Estes versículos não têm texto para projetar." : "Este louvor não tem estrofes para projetar.";
  return onBible ? "Nenhum versículo selecionado: escolha um versículo para projetar." : "Nenhum louvor selecionado: escolha um louvor para projetar.";
}

export function isTextField(target: EventTarget | null | undefined): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

export function useProjectionController(monitor: string): ProjectionController {
  const activeTab = useUiStore((s) => s.activeTab);
  const onBible = activeTab === "bible";
  const song = useSongsStore((s) => s.selectedSong);
  const songIndex = useSongsStore((s) => s.activeSlideIndex);
  const bibleItem = useBibleSelectionStore((s) => s.selectedBibleSong);
  const bibleIndex = useBibleSelectionStore((s) => s.activeBibleSlideIndex);
  const item: SlideItem | null = onBible ? bibleItem : song;
  const activeSlideIndex = onBible ? bibleIndex : songIndex;
  const settings = useSettingsStore(useShallow(requestSettings));
  const { isProjecting, isFrozen, setIsProjecting, setIsFrozen } = useProjectionStore(
    useShallow((s) => ({ isProjecting: s.isProjecting, isFrozen: s.isFrozen, setIsProjecting: s.setIsProjecting, setIsFrozen: s.setIsFrozen })),
  );
  const slides = useMemo(() => getItemSlides(item, settings.projectionMode), [item, settings.projectionMode]);

  const lastSentSlideKey = useRef("");
  /** Sends still waiting for the window: a later slide may not overtake them. */
  const unposted = useRef(0);
  const navFocusIntentRef = useRef(false);

  // Every handler below reads the state of the latest drawing pass.
  const latest = useRef({ monitor, item, slides, activeSlideIndex, settings, onBible });
  latest.current = { monitor, item, slides, activeSlideIndex, settings, onBible };

  /** True while the console's own step sets the index: that step sends its slide itself. */
  const stepping = useRef(false);
  const setIndex = useCallback((index: number) => {
    stepping.current = true;
    try {
      if (latest.current.onBible) useBibleSelectionStore.getState().setActiveBibleSlideIndex(index);
      else useSongsStore.getState().setActiveSlideIndex(index);
    } finally {
      stepping.current = false;
    }
  }, []);

  // The selection as the stores hold it now: a song picked just before a key may not be drawn yet.
  const selectionNow = useCallback(() => {
    const { onBible, item, slides, settings } = latest.current;
    const bible = useBibleSelectionStore.getState();
    const songs = useSongsStore.getState();
    const picked = onBible ? bible.selectedBibleSong : songs.selectedSong;
    const index = onBible ? bible.activeBibleSlideIndex : songs.activeSlideIndex;
    if (picked === item) return { item, slides, activeSlideIndex: index };
    return { item: picked, slides: getItemSlides(picked, settings.projectionMode), activeSlideIndex: index };
  }, []);

  const requestAt = useCallback((index: number): SlideRequest | null => {
    const { item, slides, settings } = latest.current;
    return buildSlideRequest(item, slides, index, settings);
  }, []);

  const send = useCallback(async (request: SlideRequest) => {
    if (useProjectionStore.getState().isFrozen) return;
    const { monitor, settings } = latest.current;
    lastSentSlideKey.current = slideKey(monitor, request);
    console.log("[projection] Enviando slide para projeção:", request.itemType, "monitor:", monitor);
    // With the window in place the slide is posted before this task ends, ahead of the console's own
    // render of the change (the projector first).
    const inPlace = unposted.current === 0 ? projectionWindowInPlace(monitor) : null;
    let posted = false;
    unposted.current++;
    try {
      const outcome = await sendToProjection({
        window: () => inPlace ?? ensureProjectionWindow(monitor),
        // Stopped while the window was being prepared: the stop stands.
        wanted: () => useProjectionStore.getState().isProjecting,
        post: (used) => {
          const answer = invoke("project_slide", projectSlideArgs(used, request, settings.projectionMode));
          unposted.current--;
          posted = true;
          return answer;
        },
        log: "[projection] Erro ao projetar:",
        source: "projection",
      });
      if (outcome === "failed") lastSentSlideKey.current = "";
      // The wall draws the slides a key, a click or a pick reaches next while this one stands.
      if (outcome === "posted")
        prepareAfterStep(() => {
          const projection = useProjectionStore.getState();
          if (!projection.isProjecting || projection.isFrozen) return [];
          const now = selectionNow();
          return slidesAhead(now.item, now.slides, now.activeSlideIndex, latest.current.settings);
        }, latest.current.settings.projectionMode);
    } finally {
      if (!posted) unposted.current--;
    }
  }, [selectionNow]);

  const handleSelectSlide = useCallback(
    (index: number) => {
      setIndex(index);
      if (!useProjectionStore.getState().isProjecting) return;
      const request = requestAt(index);
      if (request) void send(request);
    },
    [setIndex, requestAt, send],
  );

  const handleStartProjection = useCallback(async () => {
    const { monitor, settings, onBible } = latest.current;
    const { item, slides, activeSlideIndex } = selectionNow();
    if (!item || slides.length === 0) {
      showProjectionNotice(nothingToProjectText(onBible, item !== null));
      return;
    }
    console.log("[projection] Iniciando projeção — música:", item.title, "slides:", slides.length, "monitor:", monitor);
    useProjectionStore.getState().setIsProjecting(true);
    const start = activeSlideIndex >= 0 ? activeSlideIndex : 0;
    setIndex(start);
    const request = buildSlideRequest(item, slides, start, settings);
    if (request) await send(request);
    console.log("[projection] Projeção iniciada com sucesso");
    trackEvent(isBibleItem(item) ? "bible_used" : "song_projected", { title: item.title, collection: item.collection });
  }, [setIndex, selectionNow, send]);

  const handleStopProjection = useCallback(() => {
    console.log("[projection] Parando projeção");
    if (useClockStore.getState().isProjectingClock) {
      stopClockProjection();
      return;
    }
    const projection = useProjectionStore.getState();
    if (projection.isFrozen) return;
    projection.setIsProjecting(false);
    projection.setIsFrozen(false);
    lastSentSlideKey.current = "";
    forgetNamed();
    invoke("close_projection").catch((error: unknown) => {
      console.error("[projection] Erro ao fechar projeção:", error);
      reportError("projection.close", error);
    });
  }, []);

  const toggleFreeze = useCallback(() => {
    const projection = useProjectionStore.getState();
    const { item, slides, activeSlideIndex, settings } = latest.current;
    if (!projection.isFrozen && item && activeSlideIndex >= 0) {
      projection.setFrozenContent(frozenSlideContent(item, slides, activeSlideIndex, settings));
    }
    projection.setIsFrozen(!projection.isFrozen);
  }, []);

  const goPrev = useCallback(() => {
    const { item, slides, activeSlideIndex: index } = selectionNow();
    if (index <= 0) return;
    navFocusIntentRef.current = true;
    setIndex(index - 1);
    const request = buildSlideRequest(item, slides, index - 1, latest.current.settings);
    if (request) void send(request);
  }, [setIndex, selectionNow, send]);

  const goNext = useCallback(() => {
    const { item, slides, activeSlideIndex: index } = selectionNow();
    if (index >= slides.length - 1) {
      handleStopProjection();
      return;
    }
    navFocusIntentRef.current = true;
    setIndex(index + 1);
    const request = buildSlideRequest(item, slides, index + 1, latest.current.settings);
    if (request) void send(request);
  }, [setIndex, selectionNow, send, handleStopProjection]);

  const handleKey = useCallback(
    (event: KeyInput) => {
      const { key } = event;
      const inField = isTextField(event.target);
      const mac = isMacPlatform();
      // The click on a song that waits to tell itself from a double click counts now: F5 pressed right
      // after it starts that song.
      const startOrStop = () => {
        settlePendingClick();
        if (useProjectionStore.getState().isProjecting) handleStopProjection();
        else void handleStartProjection();
      };
      if (key === "F5") {
        event.preventDefault?.();
        if (!mac) startOrStop();
        return;
      }
      if (mac && key === "Enter" && event.metaKey) {
        startOrStop();
        return;
      }
      const { isProjecting } = useProjectionStore.getState();
      // A text field keeps Escape, F10 and the arrows for itself; only F5 acts from inside one.
      if (inField) return;
      if (key === "F10") {
        event.preventDefault?.();
        toggleFreeze();
      } else if (key === "Escape") {
        if (isProjecting) handleStopProjection();
      } else if (isProjecting && ["ArrowRight", "ArrowDown", "ArrowLeft", "ArrowUp"].includes(key)) {
        // A click still waiting out its window counts first: the key steps what was clicked, never the
        // song the operator has just left.
        settlePendingClick();
        if (selectionNow().item === null) return;
        if (key === "ArrowRight" || key === "ArrowDown") goNext();
        else goPrev();
      }
    },
    [handleStartProjection, handleStopProjection, toggleFreeze, goNext, goPrev, selectionNow],
  );

  // The console's keys and the keys forwarded by the projection window; projection-closed.
  useEffect(() => {
    // A key already taken (Escape closing a dialog) is not a projection key. A page that was reloaded can
    // still run its last effects, and its `window` is then the new page's: its listener would take F5 with
    // a selection the console no longer shows, and the new page would leave the key alone.
    const page = document;
    const onKeyDown = (event: KeyboardEvent) => {
      if (window.document !== page) return;
      if (!event.defaultPrevented) handleKey(event);
    };
    window.addEventListener("keydown", onKeyDown);
    let alive = true;
    const offs: UnlistenFn[] = [];
    const keep = (registration: Promise<UnlistenFn>, what: string) =>
      registration.then(
        (off) => {
          if (alive) offs.push(off);
          else off().catch(() => {});
        },
        (error: unknown) => console.error(`[projection] Erro ao ouvir ${what}:`, error),
      );
    keep(
      listen<{ key?: string }>("projection-key-press", (record) => {
        const key = record.payload?.key;
        if (typeof key !== "string") return;
        console.log("[projection] Tecla recebida da projeção:", key);
        handleKey({ key });
      }),
      "projection-key-press",
    );
    keep(
      listen("projection-closed", () => {
        console.log("[projection] Evento projection-closed recebido");
        const projection = useProjectionStore.getState();
        projection.setIsProjecting(false);
        projection.setIsFrozen(false);
        lastSentSlideKey.current = "";
        forgetNamed();
      }),
      "projection-closed",
    );
    return () => {
      alive = false;
      window.removeEventListener("keydown", onKeyDown);
      for (const off of offs) off().catch(() => {});
    };
  }, [handleKey]);

  // A song picked while live (a click whose window has passed, a playlist row) goes to the wall in the task
  // that picks it, ahead of the console's own render of the pick (the projector first); the effect below then
  // finds it sent.
  useEffect(
    () =>
      useSongsStore.subscribe((now, before) => {
        if (now.selectedSong === before.selectedSong || !now.selectedSong) return;
        const { monitor, settings, onBible } = latest.current;
        const projection = useProjectionStore.getState();
        if (onBible || !projection.isProjecting || projection.isFrozen || isSettlingClick()) return;
        const request = buildSlideRequest(now.selectedSong, getItemSlides(now.selectedSong, settings.projectionMode), now.activeSlideIndex, settings);
        if (request && request.content !== "" && slideKey(monitor, request) !== lastSentSlideKey.current) void send(request);
      }),
    [send],
  );

  // The same for a passage or verse picked while live on the Bible tab (a verse of the live chapter changes
  // only the index); the console's own steps send theirs.
  useEffect(
    () =>
      useBibleSelectionStore.subscribe((now, before) => {
        if (now.selectedBibleSong === before.selectedBibleSong && now.activeBibleSlideIndex === before.activeBibleSlideIndex) return;
        const { monitor, settings, onBible } = latest.current;
        const projection = useProjectionStore.getState();
        if (!onBible || stepping.current || !projection.isProjecting || projection.isFrozen || isSettlingClick()) return;
        const item = now.selectedBibleSong;
        const request = buildSlideRequest(item, getItemSlides(item, settings.projectionMode), now.activeBibleSlideIndex, settings);
        if (request && request.content !== "" && slideKey(monitor, request) !== lastSentSlideKey.current) void send(request);
      }),
    [send],
  );

  // Keeping the projection current: each distinct live slide goes out once.
  const liveRequest = isProjecting && !isFrozen ? buildSlideRequest(item, slides, activeSlideIndex, settings) : null;
  const liveKey = liveRequest && liveRequest.content !== "" ? slideKey(monitor, liveRequest) : "";
  useEffect(() => {
    if (!liveKey || !liveRequest || liveKey === lastSentSlideKey.current) return;
    void send(liveRequest);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for the whole request
  }, [liveKey, send]);

  // A freeze that ends on another tab hands the projection to the tab in view.
  const wasFrozen = useRef(isFrozen);
  useEffect(() => {
    if (wasFrozen.current && !isFrozen) {
      const projection = useProjectionStore.getState();
      const tab = useUiStore.getState().activeTab;
      if (projection.isProjecting && projection.projectingTab !== tab) projection.setProjectingTab(tab);
    }
    wasFrozen.current = isFrozen;
  }, [isFrozen]);

  // A new monitor: the native side drops the window, and a running projection follows.
  // An empty name means the monitor list is still loading, not a move.
  const rememberedMonitor = useRef<string | null>(null);
  useEffect(() => {
    if (monitor === "" && rememberedMonitor.current === null) return;
    if (rememberedMonitor.current === null) {
      rememberedMonitor.current = monitor;
      return;
    }
    if (monitor === rememberedMonitor.current) return;
    rememberedMonitor.current = monitor;
    const projection = useProjectionStore.getState();
    if (projection.isFrozen) return;
    const wasProjecting = projection.isProjecting;
    // Another window, with nothing drawn ahead.
    forgetNamed();
    invoke("reset_projection_window")
      .then(() => {
        if (!wasProjecting || useProjectionStore.getState().isFrozen) return;
        lastSentSlideKey.current = "";
        const request = requestAt(latest.current.activeSlideIndex);
        if (request) void send(request);
      })
      .catch((error: unknown) => console.error("[projection] Erro ao migrar janela de projeção:", error));
  }, [monitor, requestAt, send]);

  return {
    isProjecting,
    isFrozen,
    setIsFrozen,
    setIsProjecting,
    slides,
    activeSlideIndex,
    handleSelectSlide,
    handleStartProjection,
    handleStopProjection,
    toggleFreeze,
    goPrev,
    goNext,
    navFocusIntentRef,
  };
}
