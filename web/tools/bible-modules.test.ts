import { afterAll, describe, expect, it } from "vitest";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { bibleModules, readBible } from "./bible-modules";

const fixture = mkdtempSync(path.join(tmpdir(), "tessivo-bible-"));
afterAll(() => rmSync(fixture, { recursive: true, force: true }));

const book = (abbrev: string) => ({ abbrev, chapters: [["No princípio."]], name: abbrev.toUpperCase() });

describe("readBible", () => {
  it.each([
    ["a file that is not 66 books", JSON.stringify([book("gn")]), /not an array of 66 books/],
    ["a book without chapters", JSON.stringify(Array.from({ length: 66 }, () => ({ abbrev: "x", name: "X" }))), /not an array of 66 books/],
    ["broken JSON", "[{", /JSON/],
  ])("refuses %s", (_name, text, error) => {
    writeFileSync(path.join(fixture, "pt_arc.json"), text);
    expect(() => readBible("pt_arc", fixture)).toThrow(error);
  });

  it("names the folder setting when the file is missing", () => {
    expect(() => readBible("pt_ara", fixture)).toThrow(/TESSIVO_BIBLE_DIR/);
  });

  it("turns a file into a module whose default export is the books, a BOM dropped", () => {
    const books = Array.from({ length: 66 }, (_, i) => book(`b${i}`));
    writeFileSync(path.join(fixture, "pt_acf.json"), "\uFEFF" + JSON.stringify(books));
    const before = process.env.TESSIVO_BIBLE_DIR;
    process.env.TESSIVO_BIBLE_DIR = fixture;
    try {
      const plugin = bibleModules() as unknown as { resolveId: (id: string) => string | null; load: (id: string) => string | null };
      const id = plugin.resolveId("virtual:bible/pt_acf");
      expect(plugin.resolveId("virtual:bible/pt_xyz")).toBeNull();
      const code = plugin.load(id!)!;
      const exported = new Function(code.replace("export default", "return"))();
      expect(exported).toEqual(books);
    } finally {
      if (before === undefined) delete process.env.TESSIVO_BIBLE_DIR;
      else process.env.TESSIVO_BIBLE_DIR = before;
    }
  });
});

// The one check on the real texts: their shape and counts.
it.each([
  ["pt_arc", 31105, "Gn"],
  ["pt_acf", 31106, "gn"],
  ["pt_ara", 31104, "gn"],
])("%s has 66 books, 1,189 chapters and %i verses", (name, verses, firstAbbrev) => {
  const books = readBible(name);
  expect(books[0]).toMatchObject({ abbrev: firstAbbrev, name: "Gênesis" });
  expect(Object.keys(books[0])).toEqual(["abbrev", "chapters", "name"]);
  expect(books.reduce((n, b) => n + b.chapters.length, 0)).toBe(1189);
  expect(books.reduce((n, b) => n + b.chapters.reduce((m, c) => m + c.length, 0), 0)).toBe(verses);
});
