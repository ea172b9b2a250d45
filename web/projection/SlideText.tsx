// The title and text of a slide as the projection draws them, each fitted to its box. The projection window
// draws them for the audience and, off the screen, for the slides it prepares ahead.
import type { CSSProperties } from "react";
import {
  DEFAULT_BIBLE_CONTENT_AREA,
  DEFAULT_BIBLE_TITLE_AREA,
  DEFAULT_CONTENT_AREA,
  DEFAULT_LYRICS_AREA,
  DEFAULT_TITLE_AREA,
  type AreaRect,
} from "../stores/settings-model";
import { SLIDE_LINE_HEIGHT, fontFamilyCss, fontWeightCss, useFitSlideText, useFitText } from "../slides";
import type { SlidePayload } from "./payload";

export const SUBTITLE_TEXT_SHADOW =
  "2px 2px 0 #000, -2px -2px 0 #000, 2px -2px 0 #000, -2px 2px 0 #000, 0px 2px 0 #000, 2px 0px 0 #000, 0px -2px 0 #000, -2px 0px 0 #000, 2px 2px 5px rgba(0,0,0,0.5)";

const areaStyle = (area: AreaRect): CSSProperties => ({
  position: "absolute",
  top: `${area.top}%`,
  left: `${area.left}%`,
  width: `${area.width}%`,
  height: `${area.height}%`,
});
const areaKey = (area: AreaRect) => `${area.top}/${area.left}/${area.width}/${area.height}`;

/** Where a slide's title and text go, and how they are drawn. */
export function slideAreas(payload: SlidePayload) {
  const isBible = payload.item_type === "bible";
  const subtitle = payload.projection_mode === "subtitle" && !isBible;
  const showTitle = !!payload.title && payload.item_type !== "empty" && !subtitle;
  const titleArea = isBible ? (payload.bible_title_area ?? DEFAULT_BIBLE_TITLE_AREA) : (payload.title_area ?? DEFAULT_TITLE_AREA);
  const textArea = isBible
    ? (payload.bible_content_area ?? DEFAULT_BIBLE_CONTENT_AREA)
    : showTitle
      ? (payload.content_area ?? DEFAULT_CONTENT_AREA)
      : (payload.lyrics_area ?? DEFAULT_LYRICS_AREA);
  return { isBible, subtitle, showTitle, titleArea, textArea };
}

// `faces` counts the font faces loaded so far: a face that came in after a fit changes the text's measures.
interface BoxProps {
  payload: SlidePayload;
  area: AreaRect;
  faces: number;
  /** Only the slide on the screen is named for the tests and the benches. */
  id?: string;
}

function TitleBox({ payload, area, faces, id }: BoxProps) {
  const ref = useFitText([payload.title, areaKey(area), payload.item_type, faces], payload.title_size ?? undefined);
  return (
    <div ref={ref} data-testid={id && `${id}-title`} className="z-10 flex items-center justify-center overflow-hidden" style={areaStyle(area)}>
      <div
        className="projection-shadow-drop w-full truncate px-4 text-center uppercase tracking-[0.1em]"
        style={{
          color: payload.title_color || "#ffffff",
          fontFamily: fontFamilyCss(payload.title_font),
          fontWeight: fontWeightCss(payload.title_weight) ?? 700,
        }}
      >
        {payload.title}
      </div>
    </div>
  );
}

function SubtitleBox({ payload, area, id }: Omit<BoxProps, "faces">) {
  return (
    <div
      data-testid={id && `${id}-text`}
      className="flex flex-col items-center justify-end overflow-hidden"
      style={{ ...areaStyle(area), padding: "2%", fontSize: `${payload.lyrics_size ?? 66}px` }}
    >
      <div
        className="text-center whitespace-nowrap"
        style={{
          lineHeight: 1.3,
          color: payload.lyrics_color || "#ffffff",
          fontWeight: fontWeightCss(payload.lyrics_weight) ?? 700,
          fontFamily: fontFamilyCss(payload.lyrics_font),
          textShadow: SUBTITLE_TEXT_SHADOW,
        }}
        dangerouslySetInnerHTML={{ __html: payload.content ?? "" }}
      />
    </div>
  );
}

function TextBox({ payload, area, isBible, faces, id }: BoxProps & { isBible: boolean }) {
  const { box, text } = useFitSlideText(payload.content ?? "", [areaKey(area), payload.item_type, faces], payload.lyrics_size ?? undefined);
  return (
    <div ref={box} data-testid={id && `${id}-text`} className="flex items-center justify-center overflow-hidden" style={{ ...areaStyle(area), padding: "2%" }}>
      <div className="flex w-full justify-center">
        <div
          ref={text}
          className={`projection-shadow-drop inline-block tracking-wide text-balance ${isBible ? "text-center italic" : "text-left uppercase"}`}
          style={{
            lineHeight: SLIDE_LINE_HEIGHT,
            color: payload.lyrics_color || "#ffffff",
            fontFamily: fontFamilyCss(payload.lyrics_font),
            fontWeight: fontWeightCss(payload.lyrics_weight) ?? (isBible ? 500 : 700),
          }}
        />
      </div>
    </div>
  );
}

/** A slide's title and text, over whatever background its parent draws; `id` names their boxes. */
export function SlideText({ payload, faces, id }: { payload: SlidePayload; faces: number; id?: string }) {
  const { isBible, subtitle, showTitle, titleArea, textArea } = slideAreas(payload);
  return (
    <>
      {showTitle && <TitleBox payload={payload} area={titleArea} faces={faces} id={id} />}
      {subtitle ? <SubtitleBox payload={payload} area={textArea} id={id} /> : <TextBox payload={payload} area={textArea} isBible={isBible} faces={faces} id={id} />}
    </>
  );
}
