#pragma once
// Text rules shared by the catalogue sync and the setlist import (trimming is db/text.h's
// trim_white_space). White space is Unicode's White_Space property; lower-casing is Unicode's full default mapping (a final capital sigma becomes "ς").
#include <string>
#include <string_view>
#include <unordered_set>

namespace tessivo::sync {

// The words of a text (split at runs of white space), each lower-cased, a repeated word once.
std::unordered_set<std::string> lowercase_word_set(std::string_view text);
// Words in both texts over words in either; 1.0 for two texts without words, 0.0 when only one has none.
double word_jaccard_similarity(std::string_view a, std::string_view b);

// How setlist titles are matched on this side: trimmed, then lower-cased.
std::string title_key(std::string_view title);

}  // namespace tessivo::sync
