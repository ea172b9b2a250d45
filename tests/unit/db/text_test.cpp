#include <gtest/gtest.h>

#include "db/text.h"

using tessivo::trim_white_space;

TEST(TrimWhiteSpace, UnicodeSpacesAtBothEndsOnly) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"  Santo \t\n", "Santo"},
      {"\u00a0Olá\u3000", "Olá"},        // no-break and ideographic spaces; a two-byte letter at the end
      {"\u2003Ação\u2028", "Ação"},
      {"Santo  Santo", "Santo  Santo"},  // inner blanks stay
      {" \r\n\v\f ", ""},
      {"", ""},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {" \xff ", "\xff"},                  // a stray byte is kept, not cut
      {"\xe3\x80", "\xe3\x80"},            // a truncated sequence likewise
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
}
