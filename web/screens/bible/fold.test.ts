import { expect, it } from "vitest";
import { foldSearchText } from "./fold";

// The library's own cases for its search folding: the page must agree with it.
it.each([
  ["Santo, Santo!", "santo santo"],
  ["  santo   santo  ", "santo santo"],
  ["Graça", "graca"],
  ["ÁGUA VIVA", "agua viva"],
  ["Ó Deus, Tu És Fiel!", "o deus tu es fiel"],
  ["d'Água (ao vivo) - Ministério: Louvai; Já? Sim.", "dagua ao vivo ministerio louvai ja sim"],
  ["ÀÁÂÃÄ ÇÑ ÈÉÊË ÌÍÎÏ ÒÓÔÕÖ ÙÚÛÜ", "aaaaa cn eeee iiii ooooo uuuu"],
  ["Åse Ýr Ÿ Œuvre", "åse ýr ÿ œuvre"],
  ["a*b/c 1º 2ª #3", "a*b/c 1º 2ª #3"],
  ["Cafe\u0301", "cafe\u0301"],
  ["\u00A0Coração\u00A0Valente\u2003e\u3000fiel\u2028\tsim\n", "coracao valente e fiel sim"],
  ["İMÃ", "i\u0307ma"],
  ["ΟΔΟΣ ΣΟΣ", "οδος σος"],
  ["ẞ", "ß"],
  ["", ""],
  ["!!! - . ,", ""],
  ["GRA\uD800", "gra\uFFFD"],
])("folds %j to %j", (text, folded) => {
  expect(foldSearchText(text)).toBe(folded);
});
