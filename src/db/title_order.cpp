#include "db/title_order.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "db/statement.h"

namespace tessivo {
namespace {

// Canonical decomposition and case folding are fixed for every assigned character by Unicode's stability
// rules, so an index ordered by this comparison stays ordered under a later ICU.

unsigned char ascii_lower(unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch; }

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

int sign(long long d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Both ASCII: folding is lower-casing, and there is nothing to decompose.
int compare_ascii(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = ascii_lower(static_cast<unsigned char>(a[i])) - ascii_lower(static_cast<unsigned char>(b[i]));
    if (d != 0) return sign(d);
  }
  return sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

// NFD(fold(NFD(text))), the form in which canonically equivalent texts of any case are the same, as code
// points. Ill-formed UTF-8 reads as U+FFFD.
std::u32string folded(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) throw std::bad_alloc();
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s = nfd->normalize(s, status);
  s.foldCase(U_FOLD_CASE_DEFAULT);
  s = nfd->normalize(s, status);
  if (U_FAILURE(status) || s.isBogus()) throw std::bad_alloc();
  std::u32string out;
  out.reserve(static_cast<size_t>(s.length()));
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(s.char32At(i)));
  return out;
}

bool is_accent(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

int compare_letters(const std::u32string& a, const std::u32string& b) {
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    while (i < a.size() && is_accent(a[i])) ++i;
    while (j < b.size() && is_accent(b[j])) ++j;
    if (i == a.size() || j == b.size()) return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
}

int collate(void*, int a_size, const void* a, int b_size, const void* b) {
  const std::string_view x(static_cast<const char*>(a), static_cast<size_t>(a_size));
  const std::string_view y(static_cast<const char*>(b), static_cast<size_t>(b_size));
  try {
    return compare_titles(x, y);
  } catch (const std::bad_alloc&) {
    // Out of memory: SQLite's own order of bytes rather than an exception through its stack.
    const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    return c != 0 ? c : sign(static_cast<long long>(x.size()) - static_cast<long long>(y.size()));
  }
}

}  // namespace

int compare_titles(std::string_view a, std::string_view b) {
  // The common beginning that folds alike in ASCII decides nothing: marks after it are compared anyway.
  size_t same = 0;
  while (same < a.size() && same < b.size() && static_cast<unsigned char>(a[same]) < 0x80 &&
         ascii_lower(static_cast<unsigned char>(a[same])) == ascii_lower(static_cast<unsigned char>(b[same]))) {
    ++same;
  }
  a.remove_prefix(same);
  b.remove_prefix(same);
  if (is_ascii(a) && is_ascii(b)) return compare_ascii(a, b);
  const std::u32string x = folded(a);
  const std::u32string y = folded(b);
  if (const int letters = compare_letters(x, y); letters != 0) return letters;
  return x == y ? 0 : (x < y ? -1 : 1);
}

Status register_title_collation(sqlite3* db) {
  if (sqlite3_create_collation_v2(db, kTitleCollation, SQLITE_UTF8, nullptr, collate, nullptr) != SQLITE_OK) {
    return err(db_error_text(db));
  }
  return ok_status();
}

}  // namespace tessivo
