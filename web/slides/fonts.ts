// Font rules shared by the projection view and the previews.

const WEIGHTS: Record<string, number> = { normal: 400, medium: 500, semibold: 600, bold: 700, black: 900 };

/** CSS family for a family setting; undefined leaves the inherited family. */
export function fontFamilyCss(family: string | null | undefined): string | undefined {
  if (!family) return undefined;
  if (family === "Serif") return "serif";
  if (family === "Sans-Serif") return "sans-serif";
  return `'${family.replace(/'/g, "\\'")}', sans-serif`;
}

/** CSS weight for a weight word; undefined for none or an unknown word. */
export function fontWeightCss(weight: string | null | undefined): number | undefined {
  return weight ? WEIGHTS[weight] : undefined;
}
