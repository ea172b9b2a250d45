// Right-hand working area of the songs and Bible tabs: slide cards, the miniature and the controls.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { ChevronLeft, ChevronRight, Command, CornerDownLeft, ExternalLink, Monitor, Play, Snowflake, Square } from "lucide-react";
import { invoke, reportError } from "../bridge";
import { getSlideTitle, highlightSearchMatches, isBibleItem, useSubtitleFontSizeAhead, type SlideItem } from "../slides";
import { useBibleSelectionStore, useProjectionStore, useSettingsStore, useSongsStore, useUiStore } from "../stores";
import { useMonitors, NO_MONITOR_CHOSEN } from "../projection/monitors";
import { isMacPlatform } from "../projection/window-manager";
import { SelectField } from "../components/SelectField";
import { useProjectionController } from "./controller";
import { SONG_SITE_ORIGIN, songPageUrl } from "./preview";
import { SlideCardList } from "./SlideCardList";
import { SlidePreview, songSubtitleBox } from "./SlidePreview";
import { FrozenPreview } from "./FrozenPreview";

function itemHeading(item: SlideItem): string {
  return [item.number, item.title].filter((part) => part !== undefined && part !== null && part !== "").join(" - ");
}

function openSongPage(apiId: string) {
  invoke("plugin:opener|open_url", { url: songPageUrl(apiId) }).catch((error: unknown) => {
    console.error("Erro ao abrir página do louvor:", error);
    reportError("livePanel.openUrl", error);
  });
}

/** How long after the console is up the cards' label font is laid out ahead, off the start-up's path. */
const LABEL_FONT_AHEAD_MS = 1000;

/**
 * True a while after mounting. The cards' label is the console's only monospaced text: the engine's first
 * layout in that family took 20 ms of a session's first pick.
 */
function useLabelFontAhead(): boolean {
  const [ahead, setAhead] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setAhead(true), LABEL_FONT_AHEAD_MS);
    return () => clearTimeout(timer);
  }, []);
  return ahead;
}

export function LivePanel() {
  const activeTab = useUiStore((s) => s.activeTab);
  const onBible = activeTab === "bible";
  const song = useSongsStore((s) => s.selectedSong);
  const bibleItem = useBibleSelectionStore((s) => s.selectedBibleSong);
  const picked: SlideItem | null = onBible ? bibleItem : song;
  const searchQuery = useSongsStore((s) => s.searchQuery);
  const addToBiblePlaylist = useBibleSelectionStore((s) => s.addToBiblePlaylist);
  const settings = useSettingsStore();
  const frozenContent = useProjectionStore((s) => s.frozenContent);
  const { monitors, selectedMonitor, setSelectedMonitor, monitorAspectRatio, monitorWidth, monitorHeight } = useMonitors();
  const c = useProjectionController(selectedMonitor);
  const mac = isMacPlatform();
  const labelFontAhead = useLabelFontAhead();
  // The click count of the press on "Projetar" that started the projection now live; 0 when none did.
  const startClicks = useRef(0);
  useEffect(() => {
    if (!c.isProjecting) startClicks.current = 0;
  }, [c.isProjecting]);

  // A newly picked item is drawn in a deferred render, which keys sent meanwhile interrupt: its render
  // creates or refills the slide cards and the preview (a session's first pick held the console's thread
  // about 180 ms). Steps and changes within the item shown are drawn at once. In subtitle mode a new pick
  // waits until its slides' common size is measured, in pieces between the keys, so that its render
  // finds it known.
  const current = useMemo(() => ({ item: picked, slides: c.slides, index: c.activeSlideIndex }), [picked, c.slides, c.activeSlideIndex]);
  const subtitleBox = songSubtitleBox(settings, monitorWidth, monitorHeight);
  const sizeKnown = useSubtitleFontSizeAhead(
    settings.projectionMode === "subtitle" && !isBibleItem(picked) ? c.slides : null,
    subtitleBox.width,
    subtitleBox.height,
    subtitleBox.fontFamily,
    subtitleBox.fontWeight,
    subtitleBox.padding,
  );
  const [drawable, setDrawable] = useState(current);
  const next = sizeKnown || drawable.item === current.item ? current : drawable;
  if (next !== drawable) setDrawable(next);
  const deferred = useDeferredValue(next);
  const { item, slides, index } = deferred.item === picked ? current : deferred;
  const count = slides.length;
  const inRange = index >= 0 && index < count;
  const share = count > 0 ? ((index + 1) / count) * 100 : 0;
  const monitorOptions =
    monitors.length > 0 ? monitors.map((m) => ({ value: m.name, label: m.label })) : [{ value: "", label: "Carregando..." }];
  const apiId = !onBible && item && "apiId" in item && item.apiId ? item.apiId : null;

  const addBlock = useCallback(
    (i: number) => {
      if (!item) return;
      const block = item.content.replace(/\r\n?/g, "\n").split("\n\n")[i] ?? "";
      if (block.trim() === "") return;
      addToBiblePlaylist({ title: getSlideTitle(item, i), content: block, collection: "Bíblia" });
    },
    [item, addToBiblePlaylist],
  );

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-between gap-4 border-b border-border px-5 py-3">
        <div className="flex min-w-0 items-center gap-3">
          <span className="shrink-0 text-xs font-semibold text-muted-foreground">Exibir em</span>
          <SelectField
            className="w-56 min-w-0"
            aria-label="Exibir em"
            value={selectedMonitor}
            options={monitorOptions}
            placeholder={NO_MONITOR_CHOSEN}
            onChange={setSelectedMonitor}
          />
        </div>
        <div className="flex shrink-0 items-center gap-2">
          {(c.isProjecting || c.isFrozen) && (
            <button
              type="button"
              aria-label={c.isFrozen ? "Descongelar projeção" : "Congelar slide atual no telão"}
              aria-pressed={c.isFrozen}
              onClick={c.toggleFreeze}
              className={`flex items-center gap-2 whitespace-nowrap rounded-lg px-3 py-2 text-sm font-semibold ${
                c.isFrozen ? "bg-info text-info-foreground" : "bg-secondary text-secondary-foreground"
              }`}
            >
              <Snowflake className={`h-4 w-4 ${c.isFrozen ? "animate-pulse" : ""}`} aria-hidden />
              {c.isFrozen ? "Congelado (F10)" : "Congelar (F10)"}
            </button>
          )}
          {c.isProjecting ? (
            <button
              type="button"
              onClick={(event) => {
                // "Parar" takes the place of "Projetar": the second press of a double click on it is the
                // operator's start, not a stop. The pointer's click count says so (the system's time and distance).
                const startedBy = startClicks.current;
                startClicks.current = 0;
                if (startedBy > 0 && event.detail === startedBy + 1) return;
                c.handleStopProjection();
              }}
              className="flex items-center gap-2 whitespace-nowrap rounded-lg bg-destructive px-4 py-2 text-sm font-semibold text-destructive-foreground"
            >
              <Square className="h-4 w-4" aria-hidden /> Parar (Esc)
            </button>
          ) : (
            <button
              type="button"
              disabled={!picked || c.isFrozen}
              aria-label={mac ? "Projetar (Comando+Enter)" : "Projetar (F5)"}
              onClick={(event) => {
                startClicks.current = event.detail;
                void c.handleStartProjection();
              }}
              className="flex items-center gap-2 whitespace-nowrap rounded-lg bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground disabled:opacity-40"
            >
              <Play className="h-4 w-4" aria-hidden />
              {mac ? (
                <span className="flex items-center">
                  Projetar (<Command className="h-3 w-3" aria-hidden />
                  <CornerDownLeft className="h-3 w-3" aria-hidden />)
                </span>
              ) : (
                "Projetar (F5)"
              )}
            </button>
          )}
        </div>
      </div>

      {!item ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 text-center">
          <div className="flex h-16 w-16 items-center justify-center rounded-2xl bg-muted text-muted-foreground">
            <Monitor className="h-8 w-8" aria-hidden />
          </div>
          <p className="text-sm font-semibold">Selecione um louvor do culto</p>
          <p className="text-xs text-muted-foreground">Adicione louvores pela lista à esquerda</p>
          {labelFontAhead && (
            <span aria-hidden className="invisible absolute font-mono text-[10px] uppercase">
              Estrofe 0123456789
            </span>
          )}
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 gap-5 p-5">
          <section className="flex min-h-0 min-w-0 flex-1 flex-col">
            {/* Too narrow for the title beside the step buttons, the buttons take a line of their own. */}
            <div className="mb-3 flex flex-wrap items-end justify-between gap-x-3 gap-y-2">
              <div data-testid="live-heading" className="min-w-[9rem] max-w-full flex-1 basis-[9rem]">
                <h2 className="truncate text-lg font-bold" dangerouslySetInnerHTML={{ __html: highlightSearchMatches(itemHeading(item), searchQuery) }} />
                <p className="truncate text-xs text-muted-foreground">
                  {count} {onBible ? "versículos" : "estrofes"}
                </p>
              </div>
              {c.isProjecting && (
                <div className="ml-auto flex shrink-0 gap-2">
                  <button type="button" disabled={index <= 0} onClick={c.goPrev} className="flex items-center gap-1 rounded-lg bg-secondary px-3 py-1.5 text-xs font-semibold disabled:opacity-40">
                    <ChevronLeft className="h-4 w-4" aria-hidden /> Anterior
                  </button>
                  <button type="button" disabled={index >= count - 1} onClick={c.goNext} className="flex items-center gap-1 rounded-lg bg-secondary px-3 py-1.5 text-xs font-semibold disabled:opacity-40">
                    Próximo <ChevronRight className="h-4 w-4" aria-hidden />
                  </button>
                </div>
              )}
            </div>
            <SlideCardList
              slides={slides}
              activeIndex={index}
              isProjecting={c.isProjecting}
              searchQuery={searchQuery}
              activeTab={activeTab}
              navFocusIntentRef={c.navFocusIntentRef}
              onSelect={c.handleSelectSlide}
              onAddToPlaylist={onBible && settings.projectionMode === "default" ? addBlock : undefined}
            />
          </section>

          <aside className="flex w-[340px] shrink-0 flex-col gap-3">
            {!onBible && (
              <div className="flex gap-2">
                {(["default", "subtitle"] as const).map((mode) => {
                  const current = settings.projectionMode === mode;
                  return (
                    <button
                      key={mode}
                      type="button"
                      aria-pressed={current}
                      disabled={c.isProjecting}
                      onClick={() => settings.setProjectionMode(mode)}
                      className={`flex-1 rounded-lg px-3 py-1.5 text-xs font-bold disabled:opacity-50 ${current ? "bg-primary text-primary-foreground" : "bg-secondary text-secondary-foreground"}`}
                    >
                      {mode === "default" ? "PADRÃO" : "LEGENDA"}
                    </button>
                  );
                })}
              </div>
            )}
            <div data-testid="live-status" className="flex items-center gap-2 text-xs font-bold">
              <Monitor className="h-4 w-4 text-muted-foreground" aria-hidden />
              {c.isFrozen ? (
                <span className="flex items-center gap-1 text-info">
                  <Snowflake className="h-3 w-3" aria-hidden /> CONGELADO
                </span>
              ) : c.isProjecting ? (
                <span className="flex items-center gap-1 text-primary">
                  <span className="h-2 w-2 rounded-full bg-primary" aria-hidden /> AO VIVO
                </span>
              ) : (
                <span className="text-muted-foreground">Preview</span>
              )}
            </div>
            {c.isFrozen && frozenContent ? (
              <FrozenPreview frozenContent={frozenContent} aspectRatio={monitorAspectRatio} monitorWidth={monitorWidth} monitorHeight={monitorHeight} />
            ) : (
              <SlidePreview
                item={item}
                index={index}
                slides={slides}
                isProjecting={c.isProjecting}
                isFrozen={c.isFrozen}
                projectionMode={settings.projectionMode}
                songBackground={settings.songBackground}
                songBodyBackground={settings.songBodyBackground}
                bibleBackground={settings.bibleBackground}
                songTitleColor={settings.songTitleColor}
                songLyricsColor={settings.songLyricsColor}
                bibleTitleColor={settings.bibleTitleColor}
                bibleLyricsColor={settings.bibleLyricsColor}
                aspectRatio={monitorAspectRatio}
                monitorWidth={monitorWidth}
                monitorHeight={monitorHeight}
              />
            )}
            {inRange && (
              <div data-testid="live-position" className="flex justify-between text-xs text-muted-foreground">
                <span>
                  {onBible ? "Versículo" : "Estrofe"} {index + 1} de {count}
                </span>
                <span>{Math.round(share)}%</span>
              </div>
            )}
            {count > 0 && (
              <div className="h-1 w-full overflow-hidden rounded-full bg-muted">
                <div
                  data-testid="live-progress"
                  className={`h-full rounded-full bg-gradient-to-r ${c.isProjecting ? "from-success to-[hsl(var(--chart-3))]" : "from-muted-foreground to-border"}`}
                  style={{ width: `${inRange ? share : 0}%` }}
                />
              </div>
            )}
            {apiId && (
              <button
                type="button"
                onClick={() => openSongPage(apiId)}
                className="mt-auto flex items-center justify-between gap-2 rounded-xl border border-border p-3 text-left hover:bg-foreground/5"
              >
                <span>
                  <span className="block text-xs font-semibold">Acessar no Tessivo</span>
                  <span className="block text-[11px] text-muted-foreground">
                    {new URL(SONG_SITE_ORIGIN).host}/louvores/{apiId}
                  </span>
                </span>
                <ExternalLink className="h-4 w-4 text-muted-foreground" aria-hidden />
              </button>
            )}
          </aside>
        </div>
      )}
    </div>
  );
}
