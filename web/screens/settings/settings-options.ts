// Choice lists of the settings screen and the small rules its preview and cards follow.
import type { CSSProperties } from "react";
import type { SyncResult } from "../../stores";
import type { SelectOption } from "../../components/SelectField";
import { MAX_SONG_TEXT_BYTES } from "../../stores/song-limit";

const same = (names: readonly string[]): SelectOption[] => names.map((name) => ({ value: name, label: name }));

export const FONT_FAMILIES = same(["Inter", "Montserrat", "Roboto", "Oswald", "Open Sans", "Lato", "Serif", "Sans-Serif"]);
export const FONT_WEIGHTS = same(["normal", "medium", "semibold", "bold", "black"]);

export const CLOCK_POSITIONS: SelectOption[] = [
  { value: "center", label: "Centro" },
  { value: "top", label: "Topo" },
  { value: "bottom", label: "Rodape" },
  { value: "top-left", label: "Topo Esquerda" },
  { value: "top-right", label: "Topo Direita" },
  { value: "bottom-left", label: "Rodape Esquerda" },
  { value: "bottom-right", label: "Rodape Direita" },
];

export type SectionId = "visual" | "system";
export const SETTINGS_SECTIONS: { id: SectionId; label: string; description: string }[] = [
  { id: "visual", label: "Visual", description: "Identidade visual da projeção" },
  { id: "system", label: "Sistema", description: "Atualizações e core" },
];

export type PreviewTab = "title" | "lyrics" | "bible" | "clock";
export const PREVIEW_TABS: { id: PreviewTab; label: string }[] = [
  { id: "title", label: "TÍTULO" },
  { id: "lyrics", label: "LOUVOR" },
  { id: "bible", label: "BÍBLIA" },
  { id: "clock", label: "RELÓGIO" },
];

export const SAMPLE_TITLE = "GRANDE É O SENHOR";
export const SAMPLE_STANZA = "Cantarei ao Senhor\nEnquanto eu viver\nSeu amor me sustenta\nA cada amanhecer";
export const SAMPLE_REFERENCE = "JOÃO 8:32";
export const SAMPLE_VERSE = "E conhecereis a verdade,\ne a verdade vos libertará.";
export const SAMPLE_TIME = "12:34:56";

export const SYNC_NOTICE_MS = 4000;
export const REDRAW_MS = 60_000;

/** A setting's size at the preview's proportion of the projection screen. */
export function scaledSize(size: number, previewWidth: number, monitorWidth: number): number {
  if (!(monitorWidth > 0)) return 0;
  return (size * previewWidth) / monitorWidth;
}

/** Where the clock stands in the preview; an unknown value stands in the middle. */
export function clockPositionStyle(position: string): CSSProperties {
  const centredX = { left: "50%", transform: "translateX(-50%)" };
  switch (position) {
    case "top":
      return { top: "8%", ...centredX };
    case "bottom":
      return { bottom: "8%", ...centredX };
    case "top-left":
      return { top: "8%", left: "5%" };
    case "top-right":
      return { top: "8%", right: "5%" };
    case "bottom-left":
      return { bottom: "8%", left: "5%" };
    case "bottom-right":
      return { bottom: "8%", right: "5%" };
    default:
      return { top: "50%", left: "50%", transform: "translate(-50%, -50%)" };
  }
}

export type SyncOutcome = { kind: "success"; message: string } | { kind: "error"; message: string };

/** What the sync button tells the operator; a failed sync is never "already up to date". */
export function syncOutcome(result: SyncResult): SyncOutcome {
  if (!result.success) return { kind: "error", message: `Não foi possível atualizar os louvores: ${result.error}` };
  const parts: string[] = [];
  if (result.added > 0) parts.push(`${result.added} adicionado(s)`);
  if (result.updated > 0) parts.push(`${result.updated} atualizado(s)`);
  if (result.removed > 0) parts.push(`${result.removed} removido(s)`);
  if (result.skipped) parts.push(`${result.skipped} ignorado(s) por passar(em) de ${MAX_SONG_TEXT_BYTES / 1024} KB`);
  return {
    kind: "success",
    message: parts.length ? `Sincronização concluída: ${parts.join(", ")}.` : "Louvores já estão atualizados.",
  };
}
