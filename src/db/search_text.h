#pragma once
// Text rules of the song search: the Portuguese normalisation behind `pt_normalize`, the FTS5 query
// sanitiser, the stop words and the prefix terms. Pure functions over UTF-8 text.
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

// Removes the punctuation of the fold table and strips Portuguese accents, one character at a time;
// ill-formed UTF-8 becomes U+FFFD and every other character is kept. Expects lower-case input.
std::string pt_normalize_fold(std::string_view text);

// Full Unicode lower case, then the fold and runs of white space collapsed to one blank (in one pass, not
// through pt_normalize_fold).
std::string pt_normalize_text(std::string_view text);

// pt_normalize_text(text) == normalized, without normalising a text whose ASCII letters and digits cannot
// be those of `normalized` (lower-casing, the fold and the blank collapse keep each of them, lower-cased,
// in order). `text` must be valid UTF-8.
bool pt_normalizes_to(std::string_view text, std::string_view normalized);

// Drops the nine characters that carry meaning in FTS5 query syntax: " ( ) * : \ ^ { }, and the control
// characters that are not white space (NUL, U+0001…U+0008, U+007F, most of U+0080…U+009F).
std::string sanitize_fts_query(std::string_view text);

// The words whose lower-case form is not one of the Portuguese stop words, spelled as typed.
std::vector<std::string> filter_stopwords(const std::vector<std::string>& words);

// Each word as the FTS5 prefix phrase "word"*. The words must hold no double quote (sanitised).
std::vector<std::string> fts_prefix_terms(const std::vector<std::string>& words);

// Unicode helpers shared by the search. Ill-formed UTF-8 is never white space; the lower-casing passes it
// through and the normalisation above turns it into U+FFFD.
std::string unicode_lower(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);
std::vector<std::string> split_unicode_space(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace tessivo
