// What the projection screen draws for one payload: the clock, a gallery picture or a slide.
import type { CSSProperties } from "react";
import { backgroundSrc } from "../bridge";
import { fontFamilyCss, fontWeightCss, useFitText } from "../slides";
import {
  DEFAULT_BIBLE_CONTENT_AREA,
  DEFAULT_BIBLE_TITLE_AREA,
  DEFAULT_CONTENT_AREA,
  DEFAULT_LYRICS_AREA,
  DEFAULT_TITLE_AREA,
  type AreaRect,
} from "../stores/settings-model";
import type { SlidePayload } from "./payload";

export const DEFAULT_BACKGROUND_COLOR = "#000000";
export const SUBTITLE_BACKGROUND_COLOR = "#00ff00";
export const SUBTITLE_TEXT_SHADOW =
  "2px 2px 0 #000, -2px -2px 0 #000, 2px -2px 0 #000, -2px 2px 0 #000, 0px 2px 0 #000, 2px 0px 0 #000, 0px -2px 0 #000, -2px 0px 0 #000, 2px 2px 5px rgba(0,0,0,0.5)";
export const SUBTITLE_FALLBACK_SIZE = 66;
export const CLOCK_FALLBACK_SIZE = "120px";
export const CLOCK_TEXT_SHADOW = "0 4px 20px rgba(0,0,0,0.5)";
const DROP_SHADOW = "drop-shadow(0 25px 25px rgb(0 0 0 / 0.15))";

const screen: CSSProperties = { position: "relative", width: "100vw", height: "100vh", overflow: "hidden", color: "#ffffff" };
const fill: CSSProperties = { position: "absolute", inset: 0, width: "100%", height: "100%" };
const overlay = <div data-testid="overlay" style={{ ...fill, backgroundColor: "rgb(0 0 0 / 0.3)" }} />;

const px = (size: number | null | undefined) => (typeof size === "number" ? `${size}px` : undefined);

function placed(area: AreaRect): CSSProperties {
  return { position: "absolute", top: `${area.top}%`, left: `${area.left}%`, width: `${area.width}%`, height: `${area.height}%` };
}

// Vertical place, horizontal place and padding (percent of the screen's width) of the clock.
const CLOCK_PLACES: Record<string, [string, string, CSSProperties]> = {
  center: ["center", "center", {}],
  top: ["flex-start", "center", { paddingTop: "8%" }],
  bottom: ["flex-end", "center", { paddingBottom: "8%" }],
  "top-left": ["flex-start", "flex-start", { paddingTop: "8%", paddingLeft: "5%" }],
  "top-right": ["flex-start", "flex-end", { paddingTop: "8%", paddingRight: "5%" }],
  "bottom-left": ["flex-end", "flex-start", { paddingBottom: "8%", paddingLeft: "5%" }],
  "bottom-right": ["flex-end", "flex-end", { paddingBottom: "8%", paddingRight: "5%" }],
};

export function ClockScreen({ payload, picture }: { payload: SlidePayload; picture: string | null }) {
  const [alignItems, justifyContent, padding] = CLOCK_PLACES[payload.clock_position ?? ""] ?? CLOCK_PLACES.center;
  return (
    <div data-screen="clock" style={{ ...screen, backgroundColor: payload.clock_bg_color || DEFAULT_BACKGROUND_COLOR }}>
      {picture && (
        <>
          <img src={picture} alt="" style={{ ...fill, objectFit: "fill" }} />
          {overlay}
        </>
      )}
      <div data-testid="clock-place" style={{ ...fill, display: "flex", alignItems, justifyContent, ...padding }}>
        <span
          className={payload.is_finished ? "clock-pulse" : undefined}
          style={{
            color: payload.lyrics_color || "#ffffff",
            fontFamily: fontFamilyCss(payload.lyrics_font),
            fontSize: px(payload.lyrics_size) ?? CLOCK_FALLBACK_SIZE,
            fontWeight: fontWeightCss(payload.lyrics_weight) ?? 700,
            fontVariantNumeric: "tabular-nums",
            textShadow: CLOCK_TEXT_SHADOW,
          }}
        >
          {payload.content ?? ""}
        </span>
      </div>
    </div>
  );
}

export function PictureScreen({ picture }: { picture: string }) {
  return (
    <div data-screen="image" style={{ ...screen, backgroundColor: DEFAULT_BACKGROUND_COLOR }}>
      <img src={picture} alt="" style={{ ...fill, objectFit: "fill" }} />
    </div>
  );
}

const areaKey = (a: AreaRect) => `${a.top}/${a.left}/${a.width}/${a.height}`;

function TitleBox({ payload, area }: { payload: SlidePayload; area: AreaRect }) {
  const title = payload.title ?? "";
  const ref = useFitText([title, areaKey(area), payload.item_type], payload.title_size ?? undefined);
  return (
    <div
      ref={ref}
      data-testid="title-box"
      style={{ ...placed(area), zIndex: 2, display: "flex", alignItems: "center", justifyContent: "center", overflow: "hidden" }}
    >
      <div
        className="projection-shadow"
        style={{
          maxWidth: "100%",
          whiteSpace: "nowrap",
          overflow: "hidden",
          textOverflow: "ellipsis",
          textTransform: "uppercase",
          letterSpacing: "0.1em",
          textAlign: "center",
          paddingLeft: "1rem",
          paddingRight: "1rem",
          filter: DROP_SHADOW,
          color: payload.title_color ?? undefined,
          fontFamily: fontFamilyCss(payload.title_font),
          fontWeight: fontWeightCss(payload.title_weight) ?? 700,
        }}
      >
        {title}
      </div>
    </div>
  );
}

function SubtitleBox({ payload, area }: { payload: SlidePayload; area: AreaRect }) {
  return (
    <div
      data-testid="text-box"
      style={{
        ...placed(area),
        padding: "2%",
        display: "flex",
        flexDirection: "column",
        justifyContent: "flex-end",
        alignItems: "center",
        overflow: "hidden",
        fontSize: px(payload.lyrics_size) ?? `${SUBTITLE_FALLBACK_SIZE}px`,
      }}
    >
      <div
        style={{
          textAlign: "center",
          whiteSpace: "nowrap",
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

function TextBox({ payload, area, isBible }: { payload: SlidePayload; area: AreaRect; isBible: boolean }) {
  const content = payload.content ?? "";
  const ref = useFitText([content, areaKey(area), payload.item_type], payload.lyrics_size ?? undefined);
  return (
    <div
      ref={ref}
      data-testid="text-box"
      style={{ ...placed(area), padding: "2%", display: "flex", alignItems: "center", justifyContent: "center", overflow: "hidden" }}
    >
      <div style={{ width: "100%", display: "flex", justifyContent: "center" }}>
        <div
          className="projection-shadow"
          style={{
            display: "inline-block",
            lineHeight: 1.375,
            letterSpacing: "0.025em",
            textWrap: "balance",
            filter: DROP_SHADOW,
            color: payload.lyrics_color ?? undefined,
            fontFamily: fontFamilyCss(payload.lyrics_font),
            fontWeight: fontWeightCss(payload.lyrics_weight) ?? (isBible ? 500 : 700),
            ...(isBible ? { fontStyle: "italic", textAlign: "center" } : { textTransform: "uppercase", textAlign: "left" }),
          }}
          dangerouslySetInnerHTML={{ __html: content }}
        />
      </div>
    </div>
  );
}

export function SlideScreen({ payload }: { payload: SlidePayload }) {
  const isBible = payload.item_type === "bible";
  const subtitle = payload.projection_mode === "subtitle" && !isBible;
  const titleShown = !!payload.title && payload.item_type !== "empty" && !subtitle;
  const titleArea = (isBible ? payload.bible_title_area : payload.title_area) ?? (isBible ? DEFAULT_BIBLE_TITLE_AREA : DEFAULT_TITLE_AREA);
  const textArea = isBible
    ? (payload.bible_content_area ?? DEFAULT_BIBLE_CONTENT_AREA)
    : titleShown
      ? (payload.content_area ?? DEFAULT_CONTENT_AREA)
      : (payload.lyrics_area ?? DEFAULT_LYRICS_AREA);
  const picture = subtitle ? "" : backgroundSrc(payload.background);
  return (
    <div
      data-screen={subtitle ? "subtitle" : "slide"}
      style={{ ...screen, backgroundColor: subtitle ? SUBTITLE_BACKGROUND_COLOR : DEFAULT_BACKGROUND_COLOR }}
    >
      {!subtitle && (
        <>
          {picture && (
            <div
              data-testid="background"
              style={{
                ...fill,
                backgroundImage: `url("${picture.replace(/["\\]/g, "\\$&")}")`,
                backgroundSize: "100% 100%",
                backgroundPosition: "center",
                backgroundRepeat: "no-repeat",
              }}
            />
          )}
          {overlay}
        </>
      )}
      {titleShown && <TitleBox payload={payload} area={titleArea} />}
      {subtitle ? <SubtitleBox payload={payload} area={textArea} /> : <TextBox payload={payload} area={textArea} isBible={isBible} />}
    </div>
  );
}
