// The miniature of the projection screen: laid out at the screen's logical size, then scaled
// to the frame, so areas in percent and sizes in px match what the audience sees.
import type { CSSProperties, DependencyList } from "react";
import { backgroundSrc } from "../bridge";
import { SLIDE_LINE_HEIGHT, fontFamilyCss, fontWeightCss, useFitSlideText, useFitText } from "../slides";
import type { AreaRect } from "../stores";
import { SUBTITLE_KEY_COLOR, SUBTITLE_TEXT_SHADOW, areaStyle, usePreviewScale } from "./preview";

export interface TextLook {
  color: string;
  size: number;
  font: string;
  weight: string;
}

export interface StageProps {
  monitorWidth: number;
  monitorHeight: number;
  subtitle: boolean;
  isBible: boolean;
  background: string | null;
  title: string | null;
  titleArea: AreaRect;
  contentArea: AreaRect;
  titleLook: TextLook;
  lyricsLook: TextLook;
  content: string | null;
  subtitleSize: number;
  fitKey: DependencyList;
  /** The text's shadows, as the projector draws them; off leaves the text bare (see `useQuietSince`). */
  shadows?: boolean;
  /** Where the key colour goes: the frame (live preview) or the stage (frozen preview). */
  keyOnStage?: boolean;
  children?: React.ReactNode;
}

function look(l: TextLook, fallbackWeight?: number): CSSProperties {
  return { color: l.color || undefined, fontFamily: fontFamilyCss(l.font), fontWeight: fontWeightCss(l.weight) ?? fallbackWeight };
}

export function PreviewStage(p: StageProps) {
  const { ref, scale } = usePreviewScale<HTMLDivElement>(p.monitorWidth);
  const titleRef = useFitText<HTMLDivElement>([...p.fitKey, p.title, p.titleArea, p.monitorWidth], p.titleLook.size);
  const content = useFitSlideText<HTMLDivElement>(p.subtitle ? "" : (p.content ?? ""), [...p.fitKey, p.contentArea, p.monitorWidth], p.lyricsLook.size);
  const src = p.background ? backgroundSrc(p.background) : "";
  const shadow = p.shadows === false ? "" : "projection-shadow-drop";
  return (
    <div
      ref={ref}
      className="absolute inset-0 overflow-hidden"
      style={{ background: p.subtitle && !p.keyOnStage ? SUBTITLE_KEY_COLOR : "#000" }}
    >
      <div
        data-testid="preview-stage"
        className="absolute left-0 top-0 overflow-hidden"
        style={{
          width: p.monitorWidth,
          height: p.monitorHeight,
          transform: `scale(${scale})`,
          transformOrigin: "top left",
          background: p.subtitle && p.keyOnStage ? SUBTITLE_KEY_COLOR : undefined,
        }}
      >
        {!p.subtitle && src && (
          <div className="absolute inset-0" style={{ backgroundImage: `url("${src}")`, backgroundSize: "100% 100%", backgroundPosition: "center", backgroundRepeat: "no-repeat" }} />
        )}
        {!p.subtitle && <div className="absolute inset-0 bg-black/30" />}
        {p.title !== null && (
          <div ref={titleRef} className="absolute flex items-center justify-center overflow-hidden" style={{ ...areaStyle(p.titleArea), fontSize: p.titleLook.size }}>
            <h2
              className={`${shadow} w-full truncate px-4 text-center font-bold uppercase tracking-[0.1em]`}
              style={look(p.titleLook)}
            >
              {p.title}
            </h2>
          </div>
        )}
        {p.content !== null && p.subtitle && (
          <div
            className="absolute flex flex-col items-center justify-end overflow-hidden"
            style={{ ...areaStyle(p.contentArea), padding: "2%", fontSize: p.subtitleSize }}
          >
            <div
              className="text-center font-bold whitespace-nowrap"
              style={{ ...look(p.lyricsLook, 700), color: p.lyricsLook.color || "#ffffff", lineHeight: 1.3, textShadow: p.shadows === false ? undefined : SUBTITLE_TEXT_SHADOW }}
              dangerouslySetInnerHTML={{ __html: p.content }}
            />
          </div>
        )}
        {p.content !== null && !p.subtitle && (
          <div
            ref={content.box}
            className="absolute flex items-center justify-center overflow-hidden"
            style={{ ...areaStyle(p.contentArea), padding: "2%", fontSize: p.lyricsLook.size }}
          >
            <div className="flex w-full justify-center">
              <div
                ref={content.text}
                data-testid="preview-content"
                className={`${shadow} inline-block font-bold tracking-[0.025em] text-balance ${
                  p.isBible ? "text-center font-medium italic" : "text-left uppercase"
                }`}
                style={{ ...look(p.lyricsLook), lineHeight: SLIDE_LINE_HEIGHT }}
              />
            </div>
          </div>
        )}
        {p.children}
      </div>
    </div>
  );
}
