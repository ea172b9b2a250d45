// Build-time source of the three Bible modules. The texts are read from the folder that
// TESSIVO_BIBLE_DIR names (the shared folder beside the repository by default) and never
// copied into the source tree; each becomes a chunk whose default export is the parsed books.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

export const BIBLE_MODULE_NAMES = ["pt_arc", "pt_acf", "pt_ara"] as const;

const PREFIX = "virtual:bible/";
const RESOLVED_PREFIX = "\0bible:";

export function bibleDir(): string {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const fromEnv = process.env.TESSIVO_BIBLE_DIR;
  return fromEnv && fromEnv.trim() !== "" ? path.resolve(fromEnv) : path.resolve(here, "../../../shared/bible");
}

interface Book {
  abbrev: string;
  chapters: string[][];
  name: string;
}

function isBook(value: unknown): value is Book {
  if (typeof value !== "object" || value === null) return false;
  const book = value as Record<string, unknown>;
  return (
    typeof book.abbrev === "string" &&
    typeof book.name === "string" &&
    Array.isArray(book.chapters) &&
    book.chapters.every((c) => Array.isArray(c) && c.every((v) => typeof v === "string"))
  );
}

// Reads and checks one translation; a wrong file stops the build instead of shipping a broken tab.
export function readBible(name: string, dir = bibleDir()): Book[] {
  const file = path.join(dir, `${name}.json`);
  let text: string;
  try {
    text = readFileSync(file, "utf8");
  } catch (err) {
    throw new Error(`Bible text ${file} cannot be read (set TESSIVO_BIBLE_DIR): ${(err as Error).message}`, { cause: err });
  }
  const books: unknown = JSON.parse(text.replace(/^\uFEFF/, ""));
  if (!Array.isArray(books) || books.length !== 66 || !books.every(isBook)) {
    throw new Error(`Bible text ${file} is not an array of 66 books {abbrev, chapters, name}`);
  }
  return books;
}

export function bibleChunkName(facadeModuleId: string | null | undefined): string | undefined {
  if (!facadeModuleId?.startsWith(RESOLVED_PREFIX)) return undefined;
  return facadeModuleId.slice(RESOLVED_PREFIX.length);
}

export function bibleModules(): Plugin {
  return {
    name: "tessivo-bible-modules",
    resolveId(id) {
      if (!id.startsWith(PREFIX)) return null;
      const name = id.slice(PREFIX.length);
      return (BIBLE_MODULE_NAMES as readonly string[]).includes(name) ? RESOLVED_PREFIX + name : null;
    },
    load(id) {
      const name = bibleChunkName(id);
      if (!name) return null;
      // Parsing one JSON text is much faster than evaluating the same data as a literal.
      const json = JSON.stringify(readBible(name));
      return `export default JSON.parse(${JSON.stringify(json)});\n`;
    },
  };
}
