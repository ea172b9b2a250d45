// The three translations, each loaded on demand as its own script asset.
export interface BibleBook {
  abbrev: string;
  chapters: string[][];
  name: string;
}

export type BibleVersion = "ARC" | "ACF" | "ARA";

export async function loadBibleModule(version: string): Promise<BibleBook[]> {
  let mod: { default?: BibleBook[] };
  switch (version) {
    case "ACF":
      mod = await import("virtual:bible/pt_acf");
      break;
    case "ARA":
      mod = await import("virtual:bible/pt_ara");
      break;
    default:
      mod = await import("virtual:bible/pt_arc");
  }
  return mod.default ?? [];
}
