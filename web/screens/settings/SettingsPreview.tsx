// The live preview box: every text at the size it will have on the projection screen.
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { backgroundSrc } from "../../bridge";
import { useSettingsStore, type AreaRect } from "../../stores";
import { fontFamilyCss, fontWeightCss } from "../../slides/fonts";
import {
  SAMPLE_REFERENCE,
  SAMPLE_STANZA,
  SAMPLE_TIME,
  SAMPLE_TITLE,
  SAMPLE_VERSE,
  clockPositionStyle,
  scaledSize,
  type PreviewTab,
} from "./settings-options";

const SHADOW = "0 4px 12px rgba(0,0,0,0.8)";

/** The element's content width, followed as it changes; 0 until first measured. */
export function useContentWidth<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) setWidth(entry.contentRect.width);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width] as const;
}

function Area({ area, children, padded }: { area: AreaRect; children: ReactNode; padded?: boolean }) {
  return (
    <div
      className="absolute flex items-center justify-center overflow-hidden"
      style={{
        top: `${area.top}%`,
        left: `${area.left}%`,
        width: `${area.width}%`,
        height: `${area.height}%`,
        ...(padded ? { paddingLeft: "2%", paddingRight: "2%" } : {}),
      }}
    >
      {children}
    </div>
  );
}

export interface SettingsPreviewProps {
  tab: PreviewTab;
  aspectRatio: string;
  monitorWidth: number;
  clockImage: string;
}

export function SettingsPreview({ tab, aspectRatio, monitorWidth, clockImage }: SettingsPreviewProps) {
  const s = useSettingsStore();
  const [boxRef, previewWidth] = useContentWidth<HTMLDivElement>();
  const px = (size: number) => `${scaledSize(size, previewWidth, monitorWidth)}px`;
  const text = (color: string, font: string, size: number, weight: string | undefined, extra: CSSProperties = {}): CSSProperties => ({
    color,
    fontFamily: fontFamilyCss(font),
    fontSize: px(size),
    fontWeight: weight === undefined ? undefined : fontWeightCss(weight),
    ...extra,
  });
  const lyrics = text(s.songLyricsColor, s.songLyricsFont, s.songLyricsSize, s.songLyricsWeight, {
    lineHeight: 1.3,
    whiteSpace: "pre-line",
    textAlign: "left",
    textTransform: "uppercase",
    textShadow: SHADOW,
  });
  const background = tab === "title" ? s.songBackground : tab === "lyrics" ? s.songBodyBackground : s.bibleBackground;

  return (
    <div
      ref={boxRef}
      data-testid="settings-preview"
      className="relative w-full max-w-[64rem] overflow-hidden rounded-2xl bg-black shadow-2xl"
      style={{ aspectRatio }}
    >
      {tab !== "clock" && (
        <>
          <img src={backgroundSrc(background)} alt="" className="absolute inset-0 h-full w-full object-fill" />
          <div className="absolute inset-0 bg-black/30" />
        </>
      )}
      {tab === "title" && (
        <>
          <Area area={s.titleArea}>
            <span
              data-testid="preview-title"
              style={text(s.songTitleColor, s.songTitleFont, s.songTitleSize, s.songTitleWeight, {
                lineHeight: 1.2,
                textTransform: "uppercase",
                textShadow: SHADOW,
              })}
            >
              {SAMPLE_TITLE}
            </span>
          </Area>
          <Area area={s.contentArea} padded>
            <p data-testid="preview-lyrics" style={lyrics}>
              {SAMPLE_STANZA}
            </p>
          </Area>
        </>
      )}
      {tab === "lyrics" && (
        <Area area={s.lyricsArea} padded>
          <p data-testid="preview-lyrics" style={lyrics}>
            {SAMPLE_STANZA}
          </p>
        </Area>
      )}
      {tab === "bible" && (
        <>
          <Area area={s.bibleTitleArea}>
            <span
              data-testid="preview-bible-title"
              className="rounded-[0.6rem] border border-white/10 backdrop-blur-[12px]"
              style={text(s.bibleTitleColor, s.bibleTitleFont, s.bibleTitleSize, s.bibleTitleWeight, {
                background: "rgba(0,0,0,0.4)",
                padding: "1% 2.5%",
                textShadow: "0 2px 8px rgba(0,0,0,0.5)",
              })}
            >
              {SAMPLE_REFERENCE}
            </span>
          </Area>
          <Area area={s.bibleContentArea} padded>
            <p
              data-testid="preview-bible-verse"
              style={text(s.bibleLyricsColor, s.bibleLyricsFont, s.bibleLyricsSize, s.bibleLyricsWeight, {
                lineHeight: 1.3,
                whiteSpace: "pre-line",
                textAlign: "center",
                fontStyle: "italic",
                textShadow: SHADOW,
              })}
            >
              {SAMPLE_VERSE}
            </p>
          </Area>
        </>
      )}
      {tab === "clock" && (
        <div className="absolute inset-0 transition-colors duration-1000" style={{ backgroundColor: s.clockBgColor }}>
          {clockImage && (
            <>
              <img src={clockImage} alt="" className="absolute inset-0 h-full w-full object-fill" />
              <div className="absolute inset-0 bg-black/30" />
            </>
          )}
          <span
            data-testid="preview-clock"
            className="absolute whitespace-nowrap"
            style={{
              ...text(s.clockColor, s.clockFont, s.clockSize, "bold", {
                fontVariantNumeric: "tabular-nums",
                textShadow: "0 4px 20px rgba(0,0,0,0.5)",
              }),
              ...clockPositionStyle(s.clockPosition),
            }}
          >
            {SAMPLE_TIME}
          </span>
        </div>
      )}
    </div>
  );
}
