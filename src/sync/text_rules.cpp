#include "sync/text_rules.h"

#include "db/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tessivo::sync {

namespace {

// Whether the code point at byte `i` is white space; `next` becomes the byte after it.
bool space_at(std::string_view text, int32_t i, int32_t& next) {
  UChar32 c;
  next = i;
  U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::unordered_set<std::string> lowercase_word_set(std::string_view text) {
  std::unordered_set<std::string> words;
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0, next = 0;
  while (i < length) {
    while (i < length && space_at(text, i, next)) i = next;
    int32_t start = i;
    while (i < length && !space_at(text, i, next)) i = next;
    if (i > start) words.insert(unicode_lower(text.substr(start, i - start)));
  }
  return words;
}

double word_jaccard_similarity(std::string_view a, std::string_view b) {
  auto first = lowercase_word_set(a);
  auto second = lowercase_word_set(b);
  if (first.empty() && second.empty()) return 1.0;
  if (first.empty() || second.empty()) return 0.0;
  size_t both = 0;
  for (const std::string& word : first) both += second.count(word);
  return static_cast<double>(both) / static_cast<double>(first.size() + second.size() - both);
}

std::string title_key(std::string_view title) { return unicode_lower(tessivo::trim_white_space(title)); }

}  // namespace tessivo::sync
