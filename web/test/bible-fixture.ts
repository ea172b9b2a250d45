// A small stand-in for the three translations: the real 66 names and abbreviations, three short
// chapters per book (more where a test needs them), and the few verse counts that the tests look at.
import type { BibleBook } from "../screens/bible/modules";

export const BOOK_NAMES = [
  "Gênesis", "Êxodo", "Levítico", "Números", "Deuteronômio", "Josué", "Juízes", "Rute", "1 Samuel", "2 Samuel",
  "1 Reis", "2 Reis", "1 Crônicas", "2 Crônicas", "Esdras", "Neemias", "Ester", "Jó", "Salmos", "Provérbios",
  "Eclesiastes", "Cânticos", "Isaías", "Jeremias", "Lamentações de Jeremias", "Ezequiel", "Daniel", "Oséias", "Joel",
  "Amós", "Obadias", "Jonas", "Miquéias", "Naum", "Habacuque", "Sofonias", "Ageu", "Zacarias", "Malaquias", "Mateus",
  "Marcos", "Lucas", "João", "Atos", "Romanos", "1 Coríntios", "2 Coríntios", "Gálatas", "Efésios", "Filipenses",
  "Colossenses", "1 Tessalonicenses", "2 Tessalonicenses", "1 Timóteo", "2 Timóteo", "Tito", "Filemom", "Hebreus",
  "Tiago", "1 Pedro", "2 Pedro", "1 João", "2 João", "3 João", "Judas", "Apocalipse",
];

const ABBREVS = (
  "gn ex lv nm dt js jz rt 1sm 2sm 1rs 2rs 1cr 2cr ed ne et jó sl pv ec ct is jr lm ez dn os jl am ob jn mq na hc sf ag zc ml " +
  "mt mc lc jo atos rm 1co 2co gl ef fp cl 1ts 2ts 1tm 2tm tt fm hb tg 1pe 2pe 1jo 2jo 3jo jd ap"
).split(" ");

function arcAbbrev(abbrev: string): string {
  const special: Record<string, string> = { ex: "Êx", atos: "At", "1tm": "1Tn" };
  if (special[abbrev]) return special[abbrev];
  const at = abbrev.search(/[a-zà-ú]/);
  return abbrev.slice(0, at) + abbrev[at].toUpperCase() + abbrev.slice(at + 1);
}

// Verse counts that differ from the default five: [book, chapter, verses per version].
const COUNTS: [string, number, Record<string, number>][] = [
  ["Gênesis", 2, { ARC: 40, ACF: 40, ARA: 40 }],
  ["Mateus", 2, { ARC: 23, ACF: 23, ARA: 22 }],
  ["João", 3, { ARC: 36, ACF: 36, ARA: 36 }],
  ["1 João", 4, { ARC: 21, ACF: 21, ARA: 21 }],
];

export function verseText(name: string, chapter: number, verse: number, version: string): string {
  return `Texto de ${name} ${chapter}:${verse} na ${version}`;
}

export function fixtureBible(version: string): BibleBook[] {
  return BOOK_NAMES.map((name, i) => {
    const count = Math.max(3, ...COUNTS.filter(([book]) => book === name).map(([, chapter]) => chapter));
    const chapters = Array.from({ length: count }, (_, i) => i + 1).map((c) => {
      const count = COUNTS.find(([book, chapter]) => book === name && chapter === c)?.[2][version] ?? 5;
      return Array.from({ length: count }, (_, v) => verseText(name, c, v + 1, version));
    });
    return { abbrev: version === "ARC" ? arcAbbrev(ABBREVS[i]) : ABBREVS[i], chapters, name };
  });
}
