/*
 * Turns a bare extension into a dialog glob one character at a time: "mp3" gives "*.[mM][pP]3",
 * since only ASCII letters become a pair, lower case first.
 */
#include "lib/file_patterns.h"

namespace tessivo {

std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      const char other = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
      pattern += {'[', lower ? c : other, lower ? other : c, ']'};
    } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
      pattern += {'\\', c};
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace tessivo
