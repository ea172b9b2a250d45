import { useEffect } from "react";
import { getSlideBackground, getSlideTitle, isBibleItem, useSubtitleFontSize, type SlideItem, type SubtitleBox } from "../slides";
import { useSettingsStore, type SettingsValues } from "../stores";
import { useActiveAreas, useQuietSince } from "./preview";
import { PreviewStage } from "./PreviewStage";

const NO_SLIDES: string[] = [];

export interface SlidePreviewProps {
  item: SlideItem | null;
  index: number;
  slides: string[];
  isProjecting: boolean;
  isFrozen: boolean;
  projectionMode: string;
  songBackground: string;
  songBodyBackground: string;
  bibleBackground: string;
  songTitleColor: string;
  songLyricsColor: string;
  bibleTitleColor: string;
  bibleLyricsColor: string;
  aspectRatio: string;
  monitorWidth: number;
  monitorHeight: number;
}

/** Where a song's subtitle slides are measured for their common size: the screen's lyrics area, in its px. */
export function songSubtitleBox(
  s: Pick<SettingsValues, "lyricsArea" | "songLyricsFont" | "songLyricsWeight">,
  monitorWidth: number,
  monitorHeight: number,
): SubtitleBox {
  return {
    width: (monitorWidth * s.lyricsArea.width) / 100,
    height: (monitorHeight * s.lyricsArea.height) / 100,
    padding: monitorWidth * 0.02,
    fontFamily: s.songLyricsFont,
    fontWeight: s.songLyricsWeight,
  };
}

export function SlidePreview(p: SlidePreviewProps) {
  const s = useSettingsStore();
  const isBible = isBibleItem(p.item);
  const subtitle = p.projectionMode === "subtitle" && !isBible;
  const hasSlide = p.index >= 0 && p.index < p.slides.length;
  const showTitle = hasSlide && !subtitle && (isBible || p.index === 0);
  const { activeTitleArea, activeContentArea } = useActiveAreas(isBible, showTitle);
  const subtitleArea = isBible ? s.bibleContentArea : s.lyricsArea;
  const lyricsFont = isBible ? s.bibleLyricsFont : s.songLyricsFont;
  const lyricsWeight = isBible ? s.bibleLyricsWeight : s.songLyricsWeight;

  const box = songSubtitleBox(s, p.monitorWidth, p.monitorHeight);
  const commonSize = useSubtitleFontSize(subtitle ? p.slides : NO_SLIDES, box.width, box.height, box.fontFamily, box.fontWeight, box.padding);
  const setSubtitleFontSize = s.setSubtitleFontSize;
  useEffect(() => {
    if (subtitle) setSubtitleFontSize(commonSize);
  }, [subtitle, commonSize, setSubtitleFontSize]);

  // A new pick is drawn at once, its shadows once the keys sent after it have been answered.
  const shadows = useQuietSince(p.item);
  const glow = p.isProjecting || p.isFrozen ? "glow-brand border-primary/40" : "border-border";
  return (
    <div data-testid="slide-preview" className={`relative w-full overflow-hidden rounded-xl border ${glow}`} style={{ aspectRatio: p.aspectRatio }}>
      <PreviewStage
        monitorWidth={p.monitorWidth}
        monitorHeight={p.monitorHeight}
        subtitle={subtitle}
        isBible={isBible}
        background={hasSlide ? getSlideBackground(p.item, p.index, p.songBackground, p.songBodyBackground, p.bibleBackground) : null}
        title={showTitle ? getSlideTitle(p.item, p.index) : null}
        titleArea={activeTitleArea}
        contentArea={subtitle ? subtitleArea : activeContentArea}
        titleLook={{
          color: isBible ? p.bibleTitleColor : p.songTitleColor,
          size: isBible ? s.bibleTitleSize : s.songTitleSize,
          font: isBible ? s.bibleTitleFont : s.songTitleFont,
          weight: isBible ? s.bibleTitleWeight : s.songTitleWeight,
        }}
        lyricsLook={{
          color: isBible ? p.bibleLyricsColor : p.songLyricsColor,
          size: isBible ? s.bibleLyricsSize : s.songLyricsSize,
          font: lyricsFont,
          weight: lyricsWeight,
        }}
        content={hasSlide ? p.slides[p.index] : null}
        subtitleSize={commonSize}
        shadows={shadows}
        fitKey={[p.item, p.index]}
      >
        {!hasSlide && (
          <div className="absolute inset-0 flex items-center justify-center text-[40px] font-medium text-white/30">Tela Preta</div>
        )}
      </PreviewStage>
    </div>
  );
}
