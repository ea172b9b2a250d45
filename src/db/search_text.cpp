/*
 * Turns typed and stored text into the forms the search compares, and words into FTS5 query terms.
 * Most functions walk the text through for_each_code_point, which reports ill-formed bytes instead
 * of stopping, so each caller decides whether to keep, replace or reject them. Order matters in
 * two places: fold_char knows only lower-case letters, so unicode_lower has to run before it, and
 * words need their quotes removed before fts_prefix_terms wraps them. The only lasting state is
 * the case map that unicode_lower opens on first use.
 */
#include "db/search_text.h"

#include <array>
#include <cstdint>
#include <new>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace tessivo {
namespace {

// begin and end are byte offsets into the walked text, end exclusive, so callers can copy the
// original bytes without encoding them again.
struct CodePoint {
  UChar32 c;    // U_SENTINEL (negative) for an ill-formed sequence
  size_t begin;
  size_t end;
};

// Walks UTF-8 text one code point at a time.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t length = static_cast<int64_t>(text.size());
  int64_t i = 0;
  while (i < length) {
    const int64_t begin = i;
    UChar32 c;
    // Moves i by at least one byte even on ill-formed input, so the loop always ends.
    U8_NEXT(s, i, length, c);
    f(CodePoint{c, static_cast<size_t>(begin), static_cast<size_t>(i)});
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, U8_MAX_LENGTH, c, error);
  (void)error;  // the buffer always fits one code point
  out.append(buf, static_cast<size_t>(n));
}

// Ill-formed sequences are negative and so count as something other than a space.
bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// The fold: kRemove removes the character, any other value replaces it (a NUL is kept, as any other).
constexpr UChar32 kRemove = -1;

// Expects lower-case, precomposed letters: an upper-case accented letter, or a separate combining
// accent, passes through unchanged.
UChar32 fold_char(UChar32 c) {
  switch (c) {
    case '!': case '"': case '\'': case '(': case ')': case ',': case '-': case '.': case ':': case ';': case '?':
      return kRemove;
    case U'à': case U'á': case U'â': case U'ã': case U'ä':
      return 'a';
    case U'ç':
      return 'c';
    case U'è': case U'é': case U'ê': case U'ë':
      return 'e';
    case U'ì': case U'í': case U'î': case U'ï':
      return 'i';
    case U'ñ':
      return 'n';
    case U'ò': case U'ó': case U'ô': case U'õ': case U'ö':
      return 'o';
    case U'ù': case U'ú': case U'û': case U'ü':
      return 'u';
    default:
      return c;
  }
}

// Compared with the lower-cased word, accents intact, which is why "à", "às" and "é" stand here
// beside "a", "as" and "e".
constexpr std::array<std::string_view, 35> kStopWords = {
    "a",   "o",   "os",  "as",   "de",   "do",   "da",  "dos",  "das",  "em",  "no",  "na",
    "nos", "nas", "com", "para", "por",  "um",   "uma", "uns",  "umas", "e",   "ou",  "que",
    "se",  "à",   "às",  "é",    "num",  "numa", "pra", "pelo", "pela", "ao",  "aos",
};

}  // namespace

// Folds only: case and white space stay as they are, so accented capitals are kept unless the
// caller lower-cases the text first.
std::string pt_normalize_fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](CodePoint cp) {
    if (cp.c < 0) {
      append_utf8(out, 0xFFFD);
      return;
    }
    const UChar32 folded = fold_char(cp.c);
    if (folded == kRemove) return;
    if (folded == cp.c) {
      out.append(text.substr(cp.begin, cp.end - cp.begin));
    } else {
      append_utf8(out, folded);
    }
  });
  return out;
}

std::string pt_normalize_text(std::string_view text) {
  // The fold and the white-space collapse in one pass: this runs for every matching title of a search.
  const std::string lower = unicode_lower(text);
  std::string out;
  out.reserve(lower.size());
  bool pending_blank = false;
  for_each_code_point(lower, [&](CodePoint cp) {
    if (is_space(cp.c)) {
      // A blank is only noted here and written once a kept character follows, so white space at
      // either end disappears and "a - b" becomes "a b" with a single blank. Removed punctuation
      // leaves no blank of its own: "guarda-me" becomes "guardame".
      pending_blank = !out.empty();
      return;
    }
    const UChar32 folded = cp.c < 0 ? 0xFFFD : fold_char(cp.c);
    if (folded == kRemove) return;
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    if (folded == cp.c) {
      out.append(lower, cp.begin, cp.end - cp.begin);
    } else {
      append_utf8(out, folded);
    }
  });
  return out;
}

// Rejects cheaply before normalising: the ASCII letters and digits of the text survive normalising
// in lower case and in order, so each must be found in turn in the normalised text. "Rosa" against
// "casa" fails at the r. "Sol" against "solo" passes this test, and the full comparison then
// rejects it.
bool pt_normalizes_to(std::string_view text, std::string_view normalized) {
  size_t j = 0;
  for (char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!alnum) continue;
    const auto lower = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch);
    while (j < normalized.size() && normalized[j] != lower) ++j;
    if (j == normalized.size()) return false;
    ++j;
  }
  return pt_normalize_text(text) == normalized;
}

std::string sanitize_fts_query(std::string_view text) {
  static constexpr std::string_view kSpecial = "\"()*:\\^{}";
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](CodePoint cp) {
    // Without the limit of 0x80 the cast would cut U+0122 down to 0x22, the double quote, and drop
    // a letter. Removed characters leave no blank, so "foo(bar)" becomes "foobar"; ill-formed
    // bytes are kept.
    const bool special = cp.c >= 0 && cp.c < 0x80 && kSpecial.find(static_cast<char>(cp.c)) != std::string_view::npos;
    // Control characters end or break the FTS5 query text (a NUL leaves the phrase unterminated); the white
    // space among them (tab, line feed…) still separates words.
    const bool control = cp.c >= 0 && u_charType(cp.c) == U_CONTROL_CHAR && !is_space(cp.c);
    if (!special && !control) out.append(text.substr(cp.begin, cp.end - cp.begin));
  });
  return out;
}

// Kept words retain their original case. The result is empty when every word is a stop word, so
// callers have to expect no terms.
std::vector<std::string> filter_stopwords(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  for (const auto& word : words) {
    const std::string lower = unicode_lower(word);
    bool stop = false;
    for (auto s : kStopWords) stop = stop || lower == s;
    if (!stop) kept.push_back(word);
  }
  return kept;
}

// The word sal becomes "sal"*, which matches tokens starting with sal; the quotes keep words such
// as AND or NOT from acting as operators. Nothing is escaped here, so a double quote inside a word
// would end the term early.
std::vector<std::string> fts_prefix_terms(const std::vector<std::string>& words) {
  std::vector<std::string> terms;
  terms.reserve(words.size());
  for (const auto& word : words) terms.push_back("\"" + word + "\"*");
  return terms;
}

std::string unicode_lower(std::string_view text) {
  // Fast path: ASCII text needs no case tables (titles and lyrics mostly are).
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  // The root locale's full mapping straight on UTF-8; the map is only read, so threads may share it.
  static const UCaseMap* const map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  // A failed opening is remembered, so every later non-ASCII text throws too. The search functions
  // already report bad_alloc as lack of memory.
  if (!map) throw std::bad_alloc();
  // Lower-casing can lengthen text: U+0130 takes two bytes and its lower-case form three. On
  // overflow ICU returns the full length needed, so the second attempt fits; an exact fit only
  // gives a warning about the missing terminator, which is not a failure.
  std::string out(text.size() + text.size() / 2 + 4, '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) throw std::bad_alloc();  // ICU fails here only when out of memory
    out.resize(static_cast<size_t>(n));
    return out;
  }
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim_unicode_space(std::string_view text) {
  size_t first = text.size();
  size_t last = 0;
  for_each_code_point(text, [&](CodePoint cp) {
    if (is_space(cp.c)) return;
    // first keeps the value text.size() until something other than white space is seen, which also
    // marks a blank text afterwards.
    if (first == text.size()) first = cp.begin;
    last = cp.end;
  });
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last - first);
}

std::vector<std::string> split_unicode_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  for_each_code_point(text, [&](CodePoint cp) {
    if (is_space(cp.c)) {
      // Runs of white space give no empty pieces. A moved-from string has no guaranteed content,
      // hence the clear that follows.
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(cp.begin, cp.end - cp.begin));
    }
  });
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

// Empty text is valid and so is an embedded NUL, which is why rank_matches looks for NUL
// separately.
bool is_valid_utf8(std::string_view text) {
  bool valid = true;
  for_each_code_point(text, [&](CodePoint cp) { valid = valid && cp.c >= 0; });
  return valid;
}

}  // namespace tessivo
