// The side panel of the "Visual" section: the controls of the current preview tab.
import type { ReactNode } from "react";
import { ImagePlus, X } from "lucide-react";
import { backgroundSrc } from "../../bridge";
import { useSettingsStore, type AreaRect, type SettingsState } from "../../stores";
import { ColorPicker } from "../../components/ColorPicker";
import { SelectField } from "../../components/SelectField";
import { NumberField, parseSize } from "../../components/NumberField";
import { SearchableSelect } from "../../components/SearchableSelect";
import { AreaPreview } from "../../components/AreaPreview";
import { CLOCK_POSITIONS, FONT_FAMILIES, FONT_WEIGHTS, type PreviewTab } from "./settings-options";
import { pickClockBackground, pickProjectionBackground, removeClockBackground } from "./backgrounds";

export type EditedArea = "title" | "content" | "lyrics" | "bibleTitle" | "bibleContent";

const LABEL = "mb-1.5 block text-[11px] font-semibold uppercase tracking-wide text-muted-foreground";
const CARD = "space-y-4 rounded-2xl border border-border bg-card p-4";

function Heading({ title, caption, action }: { title: string; caption: string; action: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3">
      <div>
        <h3 className="text-base font-bold">{title}</h3>
        <p className="text-[11px] text-muted-foreground">{caption}</p>
      </div>
      <div className="flex gap-2">{action}</div>
    </div>
  );
}

function ChangeImageButton({ onClick, title, label }: { onClick: () => void; title?: string; label?: string }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={label ?? title ?? "Trocar imagem"}
      onClick={onClick}
      className="rounded-lg border border-border p-2 text-muted-foreground hover:bg-primary/10 hover:text-primary"
    >
      <ImagePlus className="h-4 w-4" aria-hidden />
    </button>
  );
}

function ColorField({ label, id, value, onChange }: { label: string; id?: string; value: string; onChange: (v: string) => void }) {
  return (
    <div>
      <label htmlFor={id} className={LABEL}>
        {label}
      </label>
      <ColorPicker id={id} value={value} onChange={onChange} trailing={<span className="font-mono text-sm">{value.toUpperCase()}</span>} />
    </div>
  );
}

interface TypographyProps {
  heading: string;
  fontId: string;
  font: string;
  onFont: (v: string) => void;
  size: number;
  onSize: (v: number) => void;
  sizeName: string;
  weight?: string;
  onWeight?: (v: string) => void;
  weightName?: string;
}

function Typography({ heading, fontId, font, onFont, size, onSize, sizeName, weight, onWeight, weightName }: TypographyProps) {
  return (
    <div className={CARD}>
      <h4 className="text-sm font-bold">{heading}</h4>
      <div>
        <label htmlFor={fontId} className={LABEL}>
          Família da Fonte
        </label>
        <SearchableSelect id={fontId} value={font} onChange={onFont} options={FONT_FAMILIES} searchPlaceholder="Buscar fonte..." />
      </div>
      <div className="grid grid-cols-2 gap-3">
        <label className="block">
          <span className={LABEL}>Tamanho (PX)</span>
          <NumberField
            aria-label={sizeName}
            value={size}
            // Each accepted size is stored at once; an emptied field keeps the last one.
            parse={parseSize}
            onChange={onSize}
            className="w-full rounded-lg border border-border bg-card px-3 py-3 text-sm outline-none focus:border-primary/50"
          />
        </label>
        {weight !== undefined && onWeight && (
          <div>
            <span className={LABEL}>Peso Visual</span>
            <SelectField value={weight} onChange={onWeight} options={FONT_WEIGHTS} aria-label={weightName} />
          </div>
        )}
      </div>
    </div>
  );
}

type StyledText = "songTitle" | "songLyrics" | "bibleTitle" | "bibleLyrics";

// The colour and typography controls of each projected text; the store names its members after the text.
const STYLED_TEXTS: Record<StyledText, { colorLabel: string; id: string; heading: string; sizeName: string; weightName: string }> = {
  songTitle: { colorLabel: "Cor do Texto", id: "song-title", heading: "Tipografia do Título", sizeName: "Tamanho da fonte do título (px)", weightName: "Peso da fonte do título" },
  songLyrics: { colorLabel: "Cor das Letras", id: "song-lyrics", heading: "Tipografia do Louvor", sizeName: "Tamanho da fonte das letras (px)", weightName: "Peso da fonte das letras" },
  bibleTitle: { colorLabel: "Referência (Livro/Capítulo)", id: "bible-title", heading: "Tipografia da Referência", sizeName: "Tamanho da fonte da referência (px)", weightName: "Peso da fonte da referência" },
  bibleLyrics: { colorLabel: "Texto do Versículo", id: "bible-lyrics", heading: "Tipografia do Versículo", sizeName: "Tamanho da fonte do versículo (px)", weightName: "Peso da fonte do versículo" },
};

function TextStyleFields({ s, text }: { s: SettingsState; text: StyledText }) {
  const t = STYLED_TEXTS[text];
  const name = (text[0].toUpperCase() + text.slice(1)) as Capitalize<StyledText>;
  return (
    <>
      <ColorField label={t.colorLabel} id={`${t.id}-color`} value={s[`${text}Color`]} onChange={s[`set${name}Color`]} />
      <Typography
        heading={t.heading}
        fontId={`${t.id}-font`}
        font={s[`${text}Font`]}
        onFont={s[`set${name}Font`]}
        size={s[`${text}Size`]}
        onSize={s[`set${name}Size`]}
        sizeName={t.sizeName}
        weight={s[`${text}Weight`]}
        onWeight={s[`set${name}Weight`]}
        weightName={t.weightName}
      />
    </>
  );
}

function AreaField(props: { heading: string; label: string; button: string; area: AreaRect; background: string; aspectRatio: string; onEdit: () => void }) {
  return (
    <div className={CARD}>
      <h4 className="text-sm font-bold">{props.heading}</h4>
      <AreaPreview backgroundSrc={backgroundSrc(props.background)} area={props.area} label={props.label} aspectRatio={props.aspectRatio} />
      <button type="button" onClick={props.onEdit} className="w-full rounded-lg border border-primary/40 px-3 py-2 text-sm font-semibold text-primary hover:bg-primary/10">
        {props.button}
      </button>
    </div>
  );
}

export interface VisualPanelProps {
  tab: PreviewTab;
  aspectRatio: string;
  onEditArea: (area: EditedArea) => void;
}

export function VisualPanel({ tab, aspectRatio, onEditArea }: VisualPanelProps) {
  const s = useSettingsStore() as SettingsState;
  const area = (heading: string, label: string, button: string, rect: AreaRect, background: string, edited: EditedArea) => (
    <AreaField heading={heading} label={label} button={button} area={rect} background={background} aspectRatio={aspectRatio} onEdit={() => onEditArea(edited)} />
  );

  if (tab === "title")
    return (
      <div className="space-y-4">
        <Heading
          title="Fundo de Título"
          caption="Configuração do Slide Inicial"
          action={<ChangeImageButton title="Trocar imagem" onClick={() => void pickProjectionBackground(s.setSongBackground)} />}
        />
        <TextStyleFields s={s} text="songTitle" />
        {area("Área de Exibição do Título", "Título", "Selecionar área do título", s.titleArea, s.songBackground, "title")}
        {area("Área de Exibição das Letras", "Letras", "Selecionar área das letras", s.contentArea, s.songBackground, "content")}
      </div>
    );

  if (tab === "lyrics")
    return (
      <div className="space-y-4">
        <Heading
          title="Fundo de Louvor"
          caption="Letras e Refrãos das Músicas"
          action={<ChangeImageButton label="Trocar imagem de fundo" onClick={() => void pickProjectionBackground(s.setSongBodyBackground)} />}
        />
        <TextStyleFields s={s} text="songLyrics" />
        {area("Área de Exibição das Letras", "Letras", "Selecionar área das letras", s.lyricsArea, s.songBodyBackground, "lyrics")}
      </div>
    );

  if (tab === "bible")
    return (
      <div className="space-y-4">
        <Heading
          title="Fundo da Bíblia"
          caption="Escrituras e Versículos"
          action={<ChangeImageButton onClick={() => void pickProjectionBackground(s.setBibleBackground)} />}
        />
        <TextStyleFields s={s} text="bibleTitle" />
        <TextStyleFields s={s} text="bibleLyrics" />
        {area("Área de Exibição da Referência", "Referência", "Selecionar área da referência", s.bibleTitleArea, s.bibleBackground, "bibleTitle")}
        {area("Área de Exibição do Versículo", "Versículo", "Selecionar área do versículo", s.bibleContentArea, s.bibleBackground, "bibleContent")}
      </div>
    );

  return (
    <div className="space-y-4">
      <Heading
        title="Visual do Relógio"
        caption="Relógio e Timer na Projeção"
        action={
          <>
            <ChangeImageButton title="Trocar imagem de fundo" onClick={() => void pickClockBackground(s.setClockBackground)} />
            {s.clockBackground && (
              <button
                type="button"
                title="Remover imagem de fundo"
                aria-label="Remover imagem de fundo"
                onClick={() => void removeClockBackground(s.setClockBackground)}
                className="rounded-lg border border-border p-2 text-muted-foreground hover:bg-destructive/10 hover:text-destructive"
              >
                <X className="h-4 w-4" aria-hidden />
              </button>
            )}
          </>
        }
      />
      <div>
        <label htmlFor="clock-position" className={LABEL}>
          Posição na Tela
        </label>
        <SelectField id="clock-position" value={s.clockPosition} onChange={s.setClockPosition} options={CLOCK_POSITIONS} />
      </div>
      <ColorField label="Cor do Texto" id="clock-text-color" value={s.clockColor} onChange={s.setClockColor} />
      <ColorField label="Cor de Fundo" id="clock-bg-color" value={s.clockBgColor} onChange={s.setClockBgColor} />
      <Typography
        heading="Tipografia"
        fontId="clock-font"
        font={s.clockFont}
        onFont={s.setClockFont}
        size={s.clockSize}
        onSize={s.setClockSize}
        sizeName="Tamanho da fonte do relógio (px)"
      />
    </div>
  );
}
