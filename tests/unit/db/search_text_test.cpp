#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/search_text.h"

using namespace tessivo;
using Words = std::vector<std::string>;

TEST(PtNormalizeText, LowersFoldsAndCollapsesWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Santo, Santo!", "santo santo"},
      {"  santo   santo  ", "santo santo"},
      {"Graça", "graca"},
      {"ÁGUA VIVA", "agua viva"},
      {"Ó Deus, Tu És Fiel!", "o deus tu es fiel"},
      {"d'Água (ao vivo) - Ministério: Louvai; Já? Sim.", "dagua ao vivo ministerio louvai ja sim"},
      {"ÀÁÂÃÄ ÇÑ ÈÉÊË ÌÍÎÏ ÒÓÔÕÖ ÙÚÛÜ", "aaaaa cn eeee iiii ooooo uuuu"},
      // Letters outside the table, other punctuation and digits stay.
      {"Åse Ýr Ÿ Œuvre", "åse ýr ÿ œuvre"},
      {"a*b/c 1º 2ª #3", "a*b/c 1º 2ª #3"},
      // Decomposed accents are not in the table: the combining mark stays.
      {"Cafe\u0301", "cafe\u0301"},
      // Unicode white space, not only ASCII: no-break, em, ideographic, line separator, tab, newline.
      {"\u00A0Coração\u00A0Valente\u2003e\u3000fiel\u2028\tsim\n", "coracao valente e fiel sim"},
      // The full lower-case mapping: one letter may become two, final sigma depends on context.
      {"İMÃ", "i\u0307ma"},
      {"ΟΔΟΣ ΣΟΣ", "οδος σος"},
      {"ẞ", "ß"},
      {"", ""},
      {"!!! - . ,", ""},
      {"GRA\xC3", "gra\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(pt_normalize_text(c.in), c.out) << c.in;
}

TEST(PtNormalizeFold, MapsCharacterByCharacterWithoutLowerCasing) {
  EXPECT_EQ(pt_normalize_fold("àáâãä ç èéêë ìíîï ñ òóôõö ùúûü"), "aaaaa c eeee iiii n ooooo uuuu");
  EXPECT_EQ(pt_normalize_fold("Ação, já!"), "Acao ja");
  // Upper-case letters are the lower-casing's business, and white space is kept as it is.
  EXPECT_EQ(pt_normalize_fold("ÁGUA  viva\t"), "ÁGUA  viva\t");
  EXPECT_EQ(pt_normalize_fold("å ý ÿ œ * / _ ~"), "å ý ÿ œ * / _ ~");
  EXPECT_EQ(pt_normalize_fold("\"x\"'y'(z)"), "xyz");
  EXPECT_EQ(pt_normalize_fold(std::string_view("san\0to", 6)), std::string("san\0to", 6)) << "a NUL is kept";
}

TEST(SanitizeFtsQuery, RemovesTheNineSyntaxCharactersAndControlCharacters) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\"santo\"", "santo"},
      {"title:(graça)*", "titlegraça"},
      {"a\\b^c{d}e", "abcde"},
      {"  \"santo\"   é  ", "  santo   é  "},
      {"12a +12 -x NEAR/2 AND OR NOT . , ! ?", "12a +12 -x NEAR/2 AND OR NOT . , ! ?"},
      {"\"()*:\\^{}", ""},
      // Control characters go; the white space among them stays to separate words.
      {"san\0to\x01\x1f\x7f"s, "santo"},
      {"santo\u0080\u009f senhor", "santo senhor"},
      {"santo\tsenhor\n\u0085graça\r", "santo\tsenhor\n\u0085graça\r"},
      // Ill-formed UTF-8 passes unchanged, as before.
      {"gra\xc3", "gra\xc3"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_fts_query(c.in), c.out) << c.in;
}

TEST(FilterStopwords, DropsStopWordsByLowerCaseKeepingSpelling) {
  struct Case {
    Words in;
    Words out;
  } cases[] = {
      {{"Santo", "é", "o", "Senhor"}, {"Santo", "Senhor"}},
      {{"De", "A", "À", "ÀS", "É", "PRA", "Pelo"}, {}},
      {{"Pará", "para", "Sé", "se", "Um", "Uma", "ao", "AOS"}, {"Pará", "Sé"}},
      // Only whole words count: punctuation left in a word keeps it.
      {{"e,", "o!", "dos"}, {"e,", "o!"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_stopwords(c.in), c.out);
}

TEST(FtsPrefixTerms, QuotesEachWordAsPrefixPhrase) {
  EXPECT_EQ(fts_prefix_terms({"Santo", "é", "12a"}), (Words{"\"Santo\"*", "\"é\"*", "\"12a\"*"}));
  EXPECT_EQ(fts_prefix_terms({}), Words{});
}

TEST(UnicodeSpace, TrimAndSplitUseUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_space("\u00A0 12\u00A0"), "12");
  EXPECT_EQ(trim_unicode_space("\u2003\u3000"), "");
  EXPECT_EQ(trim_unicode_space("\tsanto é\n"), "santo é");
  EXPECT_EQ(split_unicode_space(" santo\u00A0é\u2028o  senhor "), (Words{"santo", "é", "o", "senhor"}));
  EXPECT_EQ(split_unicode_space("\u00A0"), Words{});
}

TEST(IsValidUtf8, RejectsIllFormedSequences) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("Graça 🙏"));
  EXPECT_FALSE(is_valid_utf8("Gra\xC3"));          // cut short
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));         // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));     // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xFF"));
}
