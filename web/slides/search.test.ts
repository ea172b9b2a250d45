import { describe, expect, it } from "vitest";
import { highlightSearchInHtml, highlightSearchMatches } from ".";

const mark = (text: string) => `<mark class="search-highlight">${text}</mark>`;

/** What the HTML displays once the search marks are taken away. */
function shown(html: string): string {
  const div = document.createElement("div");
  div.innerHTML = html;
  return div.textContent ?? "";
}

describe("highlightSearchMatches", () => {
  it.each([
    ["Jesus", "jesús", mark("Jesus")],
    ["Jesus", "JESUS", mark("Jesus")],
    ["Coração e ação", "cao", `Cora${mark("ção")} e a${mark("ção")}`],
    ["Jesu\u0301s", "jesu", mark("Jesu\u0301") + "s"],
    ["aaa", "aa", `${mark("aa")}a`],
    ["a < b > c", "b", `a &lt; ${mark("b")} &gt; c`],
    ["a < b > c", "lt", "a &lt; b &gt; c"],
    ["Tom & Jerry", "&", `Tom ${mark("&amp;")} Jerry`],
    ["Oração", "   ", "Oração"],
    ["<b>", "", "&lt;b&gt;"],
    ["Nada aqui", "xyz", "Nada aqui"],
  ])("%j searched for %j", (text, query, expected) => {
    expect(highlightSearchMatches(text, query)).toBe(expected);
  });
});

describe("highlightSearchInHtml", () => {
  const span = (html: string) => `<span class="text-yellow-400 font-bold italic">${html}</span>`;
  it.each([
    ["ORAÇÃO", "ção", `ORA${mark("ÇÃO")}`],
    ["ORAÇÃO", "", "ORAÇÃO"],
    ["LUZ &AMP; PAZ", "amp", "LUZ &AMP; PAZ"],
    ["LUZ &AMP; PAZ", "paz", `LUZ &amp; ${mark("PAZ")}`],
    ["LUZ &AMP; PAZ", "&", `LUZ ${mark("&amp;")} PAZ`],
    ["DIGA &QUOT;SIM&QUOT;", "sim", `DIGA &quot;${mark("SIM")}&quot;`],
    ["A &LT; B &GT; C", "b", `A &lt; ${mark("B")} &gt; C`],
    ["A &LT; B &GT; C", "lt", "A &LT; B &GT; C"],
    [`SANTO ${span("(BIS)")}<br />FIM`, "bis", `SANTO ${span(`(${mark("BIS")})`)}<br />FIM`],
    [`SANTO ${span("(BIS)")}`, "yellow", `SANTO ${span("(BIS)")}`],
    ["LINHA<br />OUTRA LINHA", "linha", `${mark("LINHA")}<br />OUTRA ${mark("LINHA")}`],
  ])("%j searched for %j", (html, query, expected) => {
    const out = highlightSearchInHtml(html, query);
    expect(out).toBe(expected);
    expect(shown(out)).toBe(shown(html));
  });
});
