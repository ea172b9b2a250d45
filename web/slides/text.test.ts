import { afterEach, describe, expect, it, vi } from "vitest";
import {
  buildSlides,
  buildSubtitleSlides,
  buildSubtitleSlidesFromApi,
  escapeHtml,
  foldDiacritics,
  formatSlideLine,
  getItemSlides,
  getSlideBackground,
  getSlideTitle,
  highlightSearchInHtml,
  highlightSearchMatches,
  isBibleItem,
  prepareItemSlides,
  type SlideItem,
} from ".";

const M = (html: string) => `<span class="text-yellow-400 font-bold italic">${html}</span>`;
const S = (html: string) => `<mark class="search-highlight">${html}</mark>`;

describe("formatSlideLine in a song", () => {
  it.each([
    ["Refrão:", M("REFRÃO:")],
    ["coro 2x", M("CORO 2X")],
    ["CORO :", M("CORO :")],
    ["Cantar 3x", M("CANTAR 3X")],
    ["final", M("FINAL")],
    ["Varões", M("VARÕES")],
    ["Coro 2 x", "CORO 2 X"],
    ["Cantar", "CANTAR"],
    ["Varões 2x", "VARÕES 2X"],
    ["Cantemos juntos (bis)", `CANTEMOS JUNTOS ${M("(BIS)")}`],
    ["(a (b) c)", `(A ${M("(B)")} C)`],
    ["(um) e (dois)", `${M("(UM)")} E ${M("(DOIS)")}`],
    ["\\  Aleluia", "<br />ALELUIA"],
    ["\\", ""],
    ["   ", ""],
    ["<b>Luz</b> & paz", "LUZ &AMP; PAZ"],
    ["a < b > c", "A &LT; B &GT; C"],
    ['Diz "sim" e d\'água', "DIZ &QUOT;SIM&QUOT; E D&#039;ÁGUA"],
    ["  ação de graças  ", "AÇÃO DE GRAÇAS"],
  ])("%j", (line, html) => {
    expect(formatSlideLine(line, false)).toBe(html);
  });
});

describe("formatSlideLine in a Bible item", () => {
  it.each([
    ["[João 3:16]", ""],
    ["16. Porque Deus amou o mundo (de tal maneira)", "Porque Deus amou o mundo (de tal maneira)"],
    ["16.Texto", "16.Texto"],
    ["\\ 3. Verso após quebra", "<br />Verso após quebra"],
    ["Coro", "Coro"],
  ])("%j", (line, html) => {
    expect(formatSlideLine(line, true)).toBe(html);
  });
});

describe("buildSlides", () => {
  it.each([
    ["two stanzas", "Um\nDois\n\nTrês", ["UM<br />DOIS", "TRÊS"]],
    ["four line feeds give an empty slide", "A\n\n\n\nB", ["A", "", "B"]],
    ["three line feeds start the slide with an empty line", "A\n\n\nB", ["A", "<br />B"]],
    ["a line of blanks keeps one slide", "A\n   \nB", ["A<br /><br />B"]],
    ["CRLF lyrics split into stanzas like LF lyrics", "Um\r\nDois\r\n\r\nTrês\r\n", ["UM<br />DOIS", "TRÊS<br />"]],
    ["lone carriage returns split like line feeds", "A\rB\r\rC", ["A<br />B", "C"]],
  ])("%s", (_name, content, slides) => {
    expect(buildSlides(content, "CIA")).toEqual(slides);
  });

  it("a Bible chapter gives one slide per verse block", () => {
    const content = "[João 3:16]\n16. Porque Deus amou\n\n[João 3:17]\n17. Porque Deus enviou";
    expect(buildSlides(content, "Bíblia")).toEqual(["<br />Porque Deus amou", "<br />Porque Deus enviou"]);
  });
});

describe("subtitle slides", () => {
  it.each([
    ["pairs drop the final punctuation of their last line", "Primeira linha,\nsegunda linha;\nterceira linha.", ["PRIMEIRA LINHA,<br />SEGUNDA LINHA", "TERCEIRA LINHA"]],
    ["stanza breaks are ignored", "Um\n\nDois\n\n\nTrês", ["UM<br />DOIS", "TRÊS"]],
    ["an \"&\" at the end of a pair stays whole", "Pão\nvinho &", ["PÃO<br />VINHO &AMP;"]],
    ["an escaped quote at the end stays", 'Ele disse\n"vem"', ["ELE DISSE<br />&QUOT;VEM&QUOT;"]],
    ["a full stop after a marker span is taken", "Um\nDois (bis).", [`UM<br />DOIS ${M("(BIS)")}`]],
    ["a full stop inside a marker is not the last character shown", "Um\nDois (bis.)", [`UM<br />DOIS ${M("(BIS.)")}`]],
    ["CRLF lines", "Um,\r\ndois.\r\n", ["UM,<br />DOIS"]],
  ])("%s", (_name, content, slides) => {
    expect(buildSubtitleSlides(content, "Avulsos")).toEqual(slides);
  });

  it("Bible reference lines are left out", () => {
    expect(buildSubtitleSlides("[Sl 23:1]\n1. O Senhor é o meu pastor;\n[Sl 23:2]\n2. Deitar-me faz.", "Bíblia")).toEqual([
      "O Senhor é o meu pastor;<br />Deitar-me faz",
    ]);
  });

  it("catalogue blocks keep their punctuation and drop empty blocks", () => {
    expect(buildSubtitleSlidesFromApi(["Santo, santo,\nsanto.", "  \n", "Aleluia!"], "Coletânea")).toEqual([
      "SANTO, SANTO,<br />SANTO.",
      "ALELUIA!",
    ]);
  });

  it.each([
    ["catalogue blocks of a catalogue song", { isOverride: false, apiId: "x9" }, ["BLOCO"]],
    ["content of an overridden song", { isOverride: true, apiId: "x9" }, ["LETRA"]],
    ["content of a song without apiId", { isOverride: false, apiId: null }, ["LETRA"]],
  ])("subtitle mode uses %s", (_name, extra, slides) => {
    const item = { title: "T", content: "Letra", collection: "CIA", subtitle: ["Bloco"], ...extra };
    expect(getItemSlides(item, "subtitle")).toEqual(slides);
    expect(getItemSlides(item, "default")).toEqual(["LETRA"]);
  });

  it("splits an item's text once: the same text gives the very same list, whatever record carries it", () => {
    const content = Array.from({ length: 400 }, (_, i) => `Linha ${i}\nOutra linha`).join("\n\n");
    const first = getItemSlides({ title: "A", content, collection: "CIA" }, "default");
    expect(first).toHaveLength(400);
    expect(getItemSlides({ title: "A", content: content.slice(0), collection: "CIA", number: 3 }, "default")).toBe(first);
    // What shapes the slides makes a new list: the text, the collection's Bible rules, the mode, the blocks.
    expect(getItemSlides({ title: "A", content: content + "!", collection: "CIA" }, "default")).not.toBe(first);
    expect(getItemSlides({ title: "A", content, collection: "Bíblia" }, "default")).not.toEqual(first);
    expect(getItemSlides({ title: "A", content, collection: "CIA" }, "subtitle")).toHaveLength(400);
    const api = { title: "A", content, collection: "CIA", apiId: "x", isOverride: false };
    expect(getItemSlides({ ...api, subtitle: ["Um", "Dois"] }, "subtitle")).toEqual(["UM", "DOIS"]);
    expect(getItemSlides({ ...api, subtitle: ["Um\u0000Dois"] }, "subtitle")).toHaveLength(1);
  });
});

describe("slides built ahead, in pieces", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  // A text of its own for each use, so that nothing built it before.
  const lines = (tag: string) => Array.from({ length: 1200 }, (_, i) => `Linha ${tag} ${i}, (bis)${i % 4 === 3 ? "\n" : ""}`);
  const cases: [string, string, (tag: string) => SlideItem, (item: SlideItem) => string[]][] = [
    ["stanzas", "default", (tag) => ({ title: "A", content: lines(tag).join("\n"), collection: "CIA" }), (i) => buildSlides(i.content, i.collection)],
    ["one stanza", "default", (tag) => ({ title: "A", content: lines(tag).map((l) => l.trim()).join("\n"), collection: "CIA" }), (i) => buildSlides(i.content, i.collection)],
    ["pairs of lines", "subtitle", (tag) => ({ title: "A", content: lines(tag).join("\n"), collection: "CIA" }), (i) => buildSubtitleSlides(i.content, i.collection)],
    [
      "catalogue blocks",
      "subtitle",
      (tag) => ({ title: "A", content: "", collection: "CIA", apiId: "x", isOverride: false, subtitle: lines(tag) }),
      (i) => buildSubtitleSlidesFromApi(i.subtitle!, i.collection),
    ],
  ];

  it.each(cases)("%s (%s mode): the list the text gives, found built; asked for halfway, the rest at once", (_name, mode, make, build) => {
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (now += 1000)); // a step a piece
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const item = make("a");
    prepareItemSlides(item, mode);
    let pieces = 0;
    while (vi.getTimerCount() > 0) {
      vi.advanceTimersToNextTimer();
      pieces++;
    }
    expect(pieces).toBeGreaterThan(2);
    const built = getItemSlides({ ...item, title: "Outro" }, mode);
    expect(built).toEqual(build(item));

    const other = make("b");
    prepareItemSlides(other, mode);
    vi.advanceTimersToNextTimer();
    const asked = getItemSlides(other, mode);
    expect(asked).toEqual(build(other));
    vi.runAllTimers();
    expect(getItemSlides(other, mode)).toBe(asked);
    expect(getItemSlides(item, mode)).toBe(built);
  });

  it("a new build stops the last one, which is then built in one piece when asked for", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const [first, second] = ["c", "d"].map((tag) => ({ title: "A", content: lines(tag).join("\n"), collection: "CIA" }));
    prepareItemSlides(first, "default");
    prepareItemSlides(second, "default");
    vi.runAllTimers();
    expect(getItemSlides(first, "default")).toEqual(buildSlides(first.content, "CIA"));
    expect(getItemSlides(second, "default")).toEqual(buildSlides(second.content, "CIA"));
  });
});

describe("slide title and background", () => {
  const songItem = { title: "Grande é o Senhor", content: "", collection: "CIA", number: 123 };
  const bibleItem = { title: "João 3", content: "[João 3:16]\n16. A\n\n17. B", collection: "Bíblia" };

  it.each([
    ["a song's first slide", songItem, 0, "123 - Grande é o Senhor"],
    ["a song without number", { ...songItem, number: null }, 0, "Grande é o Senhor"],
    ["a song numbered 0", { ...songItem, number: 0 }, 0, "Grande é o Senhor"],
    ["a song's second slide", songItem, 1, ""],
    ["a Bible block with its reference", bibleItem, 0, "João 3:16"],
    ["a Bible block without one", bibleItem, 1, "João 3"],
    ["a missing Bible block", bibleItem, 9, "João 3"],
    ["a Bible block with CR LF line ends", { ...bibleItem, content: "[Salmos 23:1]\r\n1. O Senhor" }, 0, "Salmos 23:1"],
    ["no item", null, 0, ""],
  ])("%s", (_name, item, index, title) => {
    expect(getSlideTitle(item, index)).toBe(title);
  });

  it("backgrounds by kind and index", () => {
    const bg = (item: Parameters<typeof getSlideBackground>[0], i: number) => getSlideBackground(item, i, "song", "body", "bible");
    expect([bg(songItem, 0), bg(songItem, 1), bg(bibleItem, 0)]).toEqual(["song", "body", "bible"]);
    expect([isBibleItem(bibleItem), isBibleItem(songItem), isBibleItem(null)]).toEqual([true, false, false]);
  });
});

describe("search highlighting", () => {
  it.each([
    ["accents and case are folded", "Jesus é o Senhor", "jesús", `${S("Jesus")} é o Senhor`],
    ["the marked text keeps its own form", "Oração", "ORACAO", S("Oração")],
    ["matches never overlap", "aaaa", "aa", S("aa") + S("aa")],
    ["text is escaped around marks", "a < b & c", "b", `a &lt; ${S("b")} &amp; c`],
    ["an empty query only escapes", "<i>", "  ", "&lt;i&gt;"],
    ["decomposed accents stay with their letter", "Jose\u0301 e", "jose", `${S("Jose\u0301")} e`],
  ])("plain text: %s", (_name, text, query, html) => {
    expect(highlightSearchMatches(text, query)).toBe(html);
  });

  it.each([
    ["ção on ORAÇÃO", "ORAÇÃO", "ção", `ORA${S("ÇÃO")}`],
    ["an empty query returns the HTML unchanged", "LUZ &AMP; PAZ", " ", "LUZ &AMP; PAZ"],
    ["\"amp\" does not match inside an escape", "LUZ &AMP; PAZ", "amp", "LUZ &amp; PAZ"],
    ["\"&\" matches the escaped character", "LUZ &AMP; PAZ", "&", `LUZ ${S("&amp;")} PAZ`],
    ["tags are kept and text on both sides searched", `SANTO<br />${M("(SANTO)")}`, "santo", `${S("SANTO")}<br /><span class="text-yellow-400 font-bold italic">(${S("SANTO")})</span>`],
    ["an escaped quotation mark still displays as one", "DIZ &QUOT;SIM&QUOT;", "sim", `DIZ &quot;${S("SIM")}&quot;`],
  ])("slide HTML: %s", (_name, html, query, out) => {
    expect(highlightSearchInHtml(html, query)).toBe(out);
  });

  it("helpers", () => {
    expect(foldDiacritics("Êxodo, Cânticos, ação")).toBe("Exodo, Canticos, acao");
    expect(escapeHtml(`&<>"'`)).toBe("&amp;&lt;&gt;&quot;&#039;");
  });
});

describe("character references past the last code point", () => {
  // A song may hold any text: a reference no character answers is shown as written, and nothing throws on
  // the way to the wall, the cards or the search marks.
  const song = (content: string): SlideItem => ({ title: "Hino", content, collection: "CIA" });
  it.each([
    ["&#x110000;", "&#x110000;"],
    ["&#1114112;", "&#1114112;"],
    ["&#x10FFFF;", "\u{10FFFF}"],
    ["&#65;&#x42;", "AB"],
  ])("%s", (reference, shown) => {
    const content = `Santo ${reference} santo\nDeus`;
    for (const mode of ["normal", "subtitle"]) expect(() => getItemSlides(song(content), mode)).not.toThrow();
    expect(buildSubtitleSlides(content, "CIA").join("")).toContain("SANTO");
    const marked = highlightSearchInHtml(`Santo ${reference} santo`, "santo");
    expect(marked.replace(/<[^>]*>/g, "")).toBe(escapeHtml(`Santo ${shown} santo`));
  });
});

// The native side bounds a slide's text at 21 bytes per byte of the song's title and lyrics (plus 64 KiB for
// paths and names, max_slide_text_bytes): the escapes, line breaks and marker spans of the slides made from
// any text must stay within that, or the console's own slides of a long song would be refused.
describe("how much longer a song's slides are than its text", () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  it.each([
    ["marked groups of one escaped quote", "(')"],
    ["marked groups of one letter that grows in upper case", "(ΰ)"],
    ["marker lines", "CORO\n"],
    ["one-letter lines", "a\n"],
    ["quotes", "'"],
    ["a line of a real song", "Santo, santo, santo (2x) é o Senhor\n"],
  ])("%s", (_name, unit) => {
    const lyrics = unit.repeat(2000);
    for (const collection of ["CIA", "Bíblia"]) {
      const made = buildSlides(lyrics, collection).join("");
      expect(bytes(made)).toBeLessThanOrEqual(21 * bytes(lyrics));
    }
  });
});
