import { LocalImage } from "../components/LocalImage";
import { useSettingsStore, type FrozenContent } from "../stores";
import { useActiveAreas } from "./preview";
import { PreviewStage } from "./PreviewStage";

export interface FrozenPreviewProps {
  frozenContent: FrozenContent;
  aspectRatio: string;
  monitorWidth: number;
  monitorHeight: number;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function FrozenPreview({ frozenContent: f, aspectRatio, monitorWidth, monitorHeight }: FrozenPreviewProps) {
  const s = useSettingsStore();
  const isBible = f.itemType === "bible";
  const subtitle = f.projectionMode === "subtitle" && !isBible;
  const title = text(f.title);
  const showTitle = title !== "" && !subtitle;
  const { activeTitleArea, activeContentArea } = useActiveAreas(isBible, showTitle);
  const frame = "relative w-full overflow-hidden rounded-xl border border-info/30 glow-brand";

  if (f.type === "image" && typeof f.imagePath === "string" && f.imagePath) {
    return (
      <div data-testid="frozen-preview" className={frame} style={{ aspectRatio }}>
        <LocalImage path={f.imagePath} alt="Congelado" className="absolute inset-0 h-full w-full bg-black object-contain" />
      </div>
    );
  }
  return (
    <div data-testid="frozen-preview" className={frame} style={{ aspectRatio }}>
      <PreviewStage
        monitorWidth={monitorWidth}
        monitorHeight={monitorHeight}
        subtitle={subtitle}
        keyOnStage
        isBible={isBible}
        background={text(f.background) || null}
        title={showTitle ? title : null}
        titleArea={activeTitleArea}
        contentArea={subtitle ? (isBible ? s.bibleContentArea : s.lyricsArea) : activeContentArea}
        titleLook={{
          color: text(f.titleColor),
          size: isBible ? s.bibleTitleSize : s.songTitleSize,
          font: isBible ? s.bibleTitleFont : s.songTitleFont,
          weight: isBible ? s.bibleTitleWeight : s.songTitleWeight,
        }}
        lyricsLook={{
          color: text(f.lyricsColor),
          size: isBible ? s.bibleLyricsSize : s.songLyricsSize,
          font: isBible ? s.bibleLyricsFont : s.songLyricsFont,
          weight: isBible ? s.bibleLyricsWeight : s.songLyricsWeight,
        }}
        content={text(f.content)}
        subtitleSize={typeof f.subtitleFontSize === "number" ? f.subtitleFontSize : 66}
        fitKey={[]}
      />
    </div>
  );
}
