/*
 * Compares texts by their words and builds the key for matching titles, both after Unicode
 * lower-casing, so differences in case do not count.
 */
#include "sync/text_rules.h"

#include "db/search_text.h"
#include "db/text.h"

namespace tessivo::sync {

std::unordered_set<std::string> lowercase_word_set(std::string_view text) {
  std::unordered_set<std::string> words;
  for (const std::string& word : split_unicode_space(text)) words.insert(tessivo::unicode_lower(word));
  return words;
}

double word_jaccard_similarity(std::string_view a, std::string_view b) {
  auto first = lowercase_word_set(a);
  auto second = lowercase_word_set(b);
  // Without these two checks, a pair of wordless texts would divide 0 by 0.
  if (first.empty() && second.empty()) return 1.0;
  if (first.empty() || second.empty()) return 0.0;
  size_t both = 0;
  for (const std::string& word : first) both += second.count(word);
  // "a b c" against "b c d" shares 2 words: 2 / (3 + 3 - 2) = 0.5.
  return static_cast<double>(both) / static_cast<double>(first.size() + second.size() - both);
}

std::string title_key(std::string_view title) { return tessivo::unicode_lower(tessivo::trim_white_space(title)); }

}  // namespace tessivo::sync
