/*
 * Pins the text rules used to compare songs: trimming, splitting lyrics into lower-case word sets,
 * scoring two sets by Jaccard similarity, and building title keys. The score rests on the word
 * sets, so their handling of case and punctuation decides which lyrics count as alike.
 */
#include <gtest/gtest.h>

#include "db/text.h"
#include "sync/text_rules.h"

namespace tessivo::sync {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\n Graça \u00A0\u2003"), "Graça");
  EXPECT_EQ(trim_white_space("a  b"), "a  b");
  EXPECT_EQ(trim_white_space("\u3000"), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
}

TEST(TextRules, WordSetsLowerCaseAndKeepPunctuationAndAccents) {
  EXPECT_EQ(lowercase_word_set("Amor, amor\nAMOR é E"),
            (std::unordered_set<std::string>{"amor,", "amor", "é", "e"}));
  // The last Σ becomes the final form ς, so lower-casing depends on a letter's place in the word.
  EXPECT_EQ(lowercase_word_set("ΟΔΟΣ"), (std::unordered_set<std::string>{"οδος"}));
  EXPECT_EQ(lowercase_word_set("ÇÃO"), (std::unordered_set<std::string>{"ção"}));
  EXPECT_TRUE(lowercase_word_set(" \n\t ").empty());
}

// Shared words divided by distinct words in either text; two texts without words score 1.0 instead
// of dividing by zero.
TEST(TextRules, JaccardSimilarity) {
  struct Case {
    const char* a;
    const char* b;
    double similarity;
  };
  const Case cases[] = {
      {"Santo santo\nSANTO", "santo", 1.0},
      {"a b c", "c  b\n\na", 1.0},
      {"", "  \n", 1.0},
      {"", "palavra", 0.0},
      {"a b c d e f g h i", "a b c d e f g h i j", 0.9},  // ten in either, nine in both
      {"a b c d e f g h", "a b c d e f g h i j", 0.8},
      {"amor,", "amor", 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(word_jaccard_similarity(c.a, c.b), c.similarity) << c.a;
  // EXPECT_DOUBLE_EQ tolerates a few rounding steps; this checks that 9/10 does not fall just
  // below 0.9.
  EXPECT_GE(word_jaccard_similarity("a b c d e f g h i", "a b c d e f g h i j"), 0.9);
}

TEST(TextRules, TitleKeyTrimsAndLowerCasesEverything) {
  EXPECT_EQ(title_key("  GRAÇA Sublime\t"), "graça sublime");
  EXPECT_EQ(title_key("Ó Senhor"), title_key("ó senhor"));
}

}  // namespace
}  // namespace tessivo::sync
