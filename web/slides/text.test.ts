import { describe, expect, it } from "vitest";
import { song } from "../test/songs";
import {
  buildSlides,
  buildSubtitleSlides,
  buildSubtitleSlidesFromApi,
  escapeHtml,
  foldDiacritics,
  formatSlideLine,
  getSlideBackground,
  getSlideTitle,
  slidesForItem,
} from ".";

const m = (html: string) => `<span class="text-yellow-400 font-bold italic">${html}</span>`;
const bible = (content: string, title = "João 3") => ({ title, content, collection: "Bíblia" });

describe("formatSlideLine", () => {
  it.each([
    ["Refrão:", false, m("REFRÃO:")],
    ["  coro 2x  ", false, m("CORO 2X")],
    ["CORO :", false, m("CORO :")],
    ["Coro 2 x", false, "CORO 2 X"],
    ["cantar 3x", false, m("CANTAR 3X")],
    ["Cantar", false, "CANTAR"],
    ["Varões", false, m("VARÕES")],
    ["Varões 2x", false, "VARÕES 2X"],
    ["final", false, m("FINAL")],
    ["Bis:", false, m("BIS:")],
    ["Cantemos juntos (bis)", false, `CANTEMOS JUNTOS ${m("(BIS)")}`],
    ["(a (b) c)", false, `(A ${m("(B)")} C)`],
    ["(um) e (dois)", false, `${m("(UM)")} E ${m("(DOIS)")}`],
    ["\\  Aleluia", false, "<br />ALELUIA"],
    ["\\", false, ""],
    ["   ", false, ""],
    ["<b>Luz</b> & paz", false, "LUZ &AMP; PAZ"],
    ["a < b", false, "A &LT; B"],
    ['Diga "sim" e d\'Ele', false, "DIGA &QUOT;SIM&QUOT; E D&#039;ELE"],
    ["straße", false, "STRASSE"],
    ["[João 3:16]", true, ""],
    ["16. Texto do versículo", true, "Texto do versículo"],
    ["16.Texto colado", true, "16.Texto colado"],
    ["Deus (é) amor & luz", true, "Deus (é) amor &amp; luz"],
    ["\\ 3. Verso quebrado", true, "<br />Verso quebrado"],
  ])("%j (Bible: %s) gives %j", (line, isBible, expected) => {
    expect(formatSlideLine(line, isBible)).toBe(expected);
  });
});

describe("escaping and folding", () => {
  it.each([
    ["a < b > c", "a &lt; b &gt; c"],
    ["&lt;", "&amp;lt;"],
    [`"'`, "&quot;&#039;"],
  ])("escapeHtml(%j) is %j", (text, expected) => {
    expect(escapeHtml(text)).toBe(expected);
  });

  it("foldDiacritics removes the accents of composed and decomposed text", () => {
    expect(foldDiacritics("Ação Jesu\u0301s Ñ")).toBe("Acao Jesus N");
  });
});

describe("buildSlides", () => {
  it.each([
    ["two stanzas", "Luz do mundo\nGraça\n\nFim", "CIA", ["LUZ DO MUNDO<br />GRAÇA", "FIM"]],
    ["CRLF lyrics", "Luz do mundo\r\nGraça\r\n\r\nFim\r\n", "CIA", ["LUZ DO MUNDO<br />GRAÇA", "FIM<br />"]],
    ["four line feeds", "A\n\n\n\nB", "CIA", ["A", "", "B"]],
    ["three line feeds", "A\n\n\nB", "CIA", ["A", "<br />B"]],
    ["a line of blanks", "A\n   \nB", "CIA", ["A<br /><br />B"]],
    ["markers", "Coro:\nSanto (bis)", "CIA", [`${m("CORO:")}<br />SANTO ${m("(BIS)")}`]],
    [
      "Bible blocks",
      "[João 3:16]\n16. Porque Deus amou\n\n[João 3:17]\n17. Porque Deus enviou",
      "Bíblia",
      ["<br />Porque Deus amou", "<br />Porque Deus enviou"],
    ],
  ])("%s", (_name, content, collection, expected) => {
    expect(buildSlides(content, collection)).toEqual(expected);
  });
});

describe("subtitle slides", () => {
  it.each([
    ["pairs, closing punctuation off", "Primeira linha,\nsegunda linha;\n\nterceira linha.", ["PRIMEIRA LINHA,<br />SEGUNDA LINHA", "TERCEIRA LINHA"]],
    ["CRLF and blank lines", "Um,\r\n\r\n  \r\nDois,\r\n", ["UM,<br />DOIS"]],
    ["\"&\" at the end of a pair", "Luz &\nfé &", ["LUZ &AMP;<br />FÉ &AMP;"]],
    ["an escaped quote at the end", 'Ele disse "vem"', ["ELE DISSE &QUOT;VEM&QUOT;"]],
    ["full stop after a marker span", "Santo\nSanto (bis).", [`SANTO<br />SANTO ${m("(BIS)")}`]],
    ["full stop inside a marker span stays", "Santo\nSanto (bis.)", [`SANTO<br />SANTO ${m("(BIS.)")}`]],
    ["forced break line", "Um\n\\ Dois.", ["UM<br /><br />DOIS"]],
  ])("%s", (_name, content, expected) => {
    expect(buildSubtitleSlides(content, "CIA")).toEqual(expected);
  });

  it("Bible subtitles drop the reference lines and the verse numbers", () => {
    const content = "[João 3:16]\n16. Porque Deus amou o mundo,\n\n[João 3:17]\n17. Porque Deus enviou.";
    expect(buildSubtitleSlides(content, "Bíblia")).toEqual(["Porque Deus amou o mundo,<br />Porque Deus enviou"]);
  });

  it("catalogue blocks keep their punctuation and lose empty lines and blocks", () => {
    expect(buildSubtitleSlidesFromApi(["Linha um,\n\nlinha dois.", "", "  \n ", "Fim;"], "CIA")).toEqual([
      "LINHA UM,<br />LINHA DOIS.",
      "FIM;",
    ]);
  });

  it.each([
    ["catalogue blocks", { subtitle: ["Bloco um", "Bloco dois"], apiId: "a1" }, "subtitle", ["BLOCO UM", "BLOCO DOIS"]],
    ["overridden song", { subtitle: ["Bloco"], apiId: "a1", isOverride: true }, "subtitle", ["UM,<br />DOIS"]],
    ["song without catalogue id", { subtitle: ["Bloco"] }, "subtitle", ["UM,<br />DOIS"]],
    ["empty block list", { subtitle: [], apiId: "a1" }, "subtitle", ["UM,<br />DOIS"]],
    ["default mode", { subtitle: ["Bloco"], apiId: "a1" }, "default", ["UM,<br />DOIS."]],
  ])("slides of an item: %s", (_name, extra, mode, expected) => {
    expect(slidesForItem(song(1, { content: "Um,\nDois.", ...extra }), mode)).toEqual(expected);
  });

  it("no item has no slides", () => {
    expect(slidesForItem(null, "default")).toEqual([]);
  });
});

describe("slide title and background", () => {
  const block = "[João 3:16]\n16. Porque Deus amou\n\n17. Sem referência";
  it.each([
    ["song with number, slide 0", song(1, { number: 123, title: "Título do louvor" }), 0, "123 - Título do louvor"],
    ["song with number, slide 1", song(1, { number: 123 }), 1, ""],
    ["song without number", song(1, { number: null, title: "Só título" }), 0, "Só título"],
    ["song number 0", song(1, { number: 0, title: "Zero" }), 0, "Zero"],
    ["song without title", song(1, { number: 7, title: "" }), 0, "7"],
    ["Bible block with reference", bible(block), 0, "João 3:16"],
    ["Bible block without reference", bible(block), 1, "João 3"],
    ["Bible block past the end", bible(block), 5, "João 3"],
    ["Bible CRLF block", bible("[Salmos 23:1]\r\n1. O Senhor"), 0, "Salmos 23:1"],
    ["no item", null, 0, ""],
  ])("%s", (_name, item, index, expected) => {
    expect(getSlideTitle(item, index)).toBe(expected);
  });

  it.each([
    [song(1), 0, "song"],
    [song(1), 2, "body"],
    [bible("x"), 0, "bible"],
    [bible("x"), 3, "bible"],
  ])("background of slide %#", (item, index, expected) => {
    expect(getSlideBackground(item, index, "song", "body", "bible")).toBe(expected);
  });
});
