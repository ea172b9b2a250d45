#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/title_order.h"

using namespace tessivo;

namespace {
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(CompareTitles, PortugueseOrderCaseIgnoredAccentsAfterTheirLetters) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // of a against b
  } cases[] = {
      // Accented first letters with their letters, not after Z.
      {"ÁGUIA", "ESTER", -1},
      {"águas", "ÁGUIA", -1},
      {"Ó PAI", "OSÉIAS", -1},
      {"ÉDEN", "ZACARIAS", -1},
      {"Ó Deus Fiel", "Santo é o Senhor", -1},
      {"Coração", "Cordeiro", -1},
      // Case is ignored, also on accented letters: the same title.
      {"Águas do Céu", "ÁGUAS DO CÉU", 0},
      {"ação", "AÇÃO", 0},
      // An accent encoded as a combining mark is the same letter.
      {"A\u0301guas do Ce\u0301u", "Águas do Céu", 0},
      // Only accents differ: at the first letter that differs, the plain one first.
      {"Ester", "Éster", -1},
      {"Se", "Sé", -1},
      {"Sânto", "Santo", 1},
      {"Pão e Pao", "Pao e Pão", 1},
      // Letters decide before accents do.
      {"Éster", "Estes", -1},
      // A title before every longer title it begins.
      {"Luz", "Luz!", -1},
      {"Luz", "luz do mundo", -1},
      {"Água", "ÁGUA VIVA", -1},
      {"", "A", -1},
      // Blanks, punctuation and digits before letters, by code point.
      {"O Pai", "Obra", -1},
      {"Santo 2", "Santo A", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_titles(c.a, c.b)), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(sign(compare_titles(c.b, c.a)), -c.order) << c.b << " / " << c.a;
  }
}

TEST(CompareTitles, SortsTheListAsAReaderExpects) {
  std::vector<std::string> titles = {"ZACARIAS", "Ó PAI", "ESTER", "éden", "OSÉIAS", "ÁGUIA", "águas", "Estrela"};
  std::sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) { return compare_titles(a, b) < 0; });
  EXPECT_EQ(titles, (std::vector<std::string>{"águas", "ÁGUIA", "éden", "ESTER", "Estrela", "Ó PAI", "OSÉIAS",
                                              "ZACARIAS"}));
}
