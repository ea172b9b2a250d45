// How a font family or weight setting is applied to slide text (previews and projection alike).

const WEIGHTS: Record<string, number> = { normal: 400, medium: 500, semibold: 600, bold: 700, black: 900 };

/** The CSS family list for a setting; undefined leaves the inherited family. */
export function fontFamilyCss(setting: string | null | undefined): string | undefined {
  if (!setting) return undefined;
  if (setting === "Serif") return "serif";
  if (setting === "Sans-Serif") return "sans-serif";
  return `'${setting.replace(/\\/g, "\\\\").replace(/'/g, "\\'")}', sans-serif`;
}

/** The numeric weight for a setting word; the fallback when none (or an unknown word) is given. */
export function fontWeightCss(setting: string | null | undefined, fallback?: number): number | undefined {
  return (setting ? WEIGHTS[setting] : undefined) ?? fallback;
}
