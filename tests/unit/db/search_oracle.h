/*
 * Turns a typed query into the ReferenceQuery that the reference search runs, and supplies the
 * text normalization and title order its SQL calls by name. The text functions all work on the
 * code points that decode yields, so malformed bytes are handled in one place. prepare trims,
 * recognises numbers, strips syntax, splits and drops stop words. register_rules must have run on
 * a connection before SQL built from kRules is prepared on it.
 */
#pragma once
// The differential search test's own reading of a query and its own Portuguese order of titles: plain rules
// and literal tables, written apart from the program's text rules so that a fault in those (a fold dropped,
// a blank kept, a syntax character left in) makes the two searches differ.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/search_reference.h"

namespace tessivo::testing::oracle {

// A code point (-1 for a byte that does not start a well-formed sequence) and its bytes.
struct Unit {
  std::int32_t c;
  // A view into the text given to decode, so that text has to outlive the units.
  std::string_view bytes;
};

// Splits text into code points without ever failing. The bytes C3 81 give (0x03 << 6) | 0x01 =
// 0xC1, which is Á.
inline std::vector<Unit> decode(std::string_view text) {
  std::vector<Unit> out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    std::int32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = n != 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + k]);
      ok = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n. It refuses overlong forms: E0 80
    // 80 decodes to 0, below 0x800. Surrogates and values past 0x10FFFF are refused too.
    const std::int32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && c >= least[n] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    // A bad sequence uses up one byte only, so decoding resumes at the next one: E2 41 gives -1
    // and then 'A'.
    const size_t used = ok ? n : 1;
    out.push_back({ok ? c : -1, text.substr(i, used)});
    i += used;
  }
  return out;
}

// Appends c as UTF-8. A negative value, decode's mark for a bad byte, becomes U+FFFD.
inline void encode(std::string& out, std::int32_t c) {
  if (c < 0) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Unicode's White_Space characters.
inline bool is_blank(std::int32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The letters of Portuguese text with accents: lower case, upper case, plain letter, accent as the
// combining mark that follows the letter in its decomposed form.
struct Accented {
  std::int32_t lower;
  std::int32_t upper;
  char letter;
  std::int32_t mark;
};
inline constexpr Accented kAccented[] = {
    {0xE0, 0xC0, 'a', 0x300}, {0xE1, 0xC1, 'a', 0x301}, {0xE2, 0xC2, 'a', 0x302}, {0xE3, 0xC3, 'a', 0x303},
    {0xE4, 0xC4, 'a', 0x308}, {0xE7, 0xC7, 'c', 0x327}, {0xE8, 0xC8, 'e', 0x300}, {0xE9, 0xC9, 'e', 0x301},
    {0xEA, 0xCA, 'e', 0x302}, {0xEB, 0xCB, 'e', 0x308}, {0xEC, 0xCC, 'i', 0x300}, {0xED, 0xCD, 'i', 0x301},
    {0xEE, 0xCE, 'i', 0x302}, {0xEF, 0xCF, 'i', 0x308}, {0xF1, 0xD1, 'n', 0x303}, {0xF2, 0xD2, 'o', 0x300},
    {0xF3, 0xD3, 'o', 0x301}, {0xF4, 0xD4, 'o', 0x302}, {0xF5, 0xD5, 'o', 0x303}, {0xF6, 0xD6, 'o', 0x308},
    {0xF9, 0xD9, 'u', 0x300}, {0xFA, 0xDA, 'u', 0x301}, {0xFB, 0xDB, 'u', 0x302}, {0xFC, 0xDC, 'u', 0x308},
};

// Finds the entry by either case; null means that c is not in the table and is treated as its own
// letter.
inline const Accented* accented(std::int32_t c) {
  for (const auto& a : kAccented) {
    if (a.lower == c || a.upper == c) return &a;
  }
  return nullptr;
}

inline std::int32_t lower(std::int32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (const Accented* a = accented(c)) return a->lower;
  return c;
}

inline std::string lower_text(std::string_view text) {
  std::string out;
  for (const Unit& u : decode(text)) encode(out, u.c < 0 ? u.c : lower(u.c));
  return out;
}

inline std::string trim(std::string_view text) {
  const auto units = decode(text);
  size_t first = 0;
  size_t last = units.size();
  while (first < last && is_blank(units[first].c)) ++first;
  while (last > first && is_blank(units[last - 1].c)) --last;
  std::string out;
  // Copies the original bytes instead of encoding again, so malformed bytes pass through
  // unchanged. They are not blank and stop the trimming.
  for (size_t i = first; i < last; ++i) out += units[i].bytes;
  return out;
}

// FTS5 syntax characters and control characters out; the blanks among the controls stay.
inline std::string sanitize(std::string_view text) {
  std::string out;
  for (const Unit& u : decode(text)) {
    const bool syntax =
        u.c >= 0 && u.c < 0x80 && std::string_view("\"()*:\\^{}").find(static_cast<char>(u.c)) != std::string_view::npos;
    const bool control = (u.c >= 0 && u.c <= 0x1F) || (u.c >= 0x7F && u.c <= 0x9F);
    // A tab is both control and blank and stays, so that split still sees two words in 'a<tab>b'.
    // Other removed characters join their neighbours: 'a:b' becomes 'ab'.
    if (!syntax && !(control && !is_blank(u.c))) out += u.bytes;
  }
  return out;
}

inline std::vector<std::string> split(std::string_view text) {
  // The last element is the word being built. A blank opens a new one only if that word has
  // content, so runs of blanks add no empty words, and a trailing empty one is popped at the end.
  std::vector<std::string> words(1);
  for (const Unit& u : decode(text)) {
    if (!is_blank(u.c)) {
      words.back() += u.bytes;
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// Ignores case but not accents: 'É' matches the entry 'é', while 'á' is no stop word although 'a'
// and 'à' are.
inline bool is_stop_word(std::string_view word) {
  static const char* const kStop[] = {"a",   "o",   "os",   "as",  "de",  "do",  "da",   "dos", "das",
                                      "em",  "no",  "na",   "nos", "nas", "com", "para", "por", "um",
                                      "uma", "uns", "umas", "e",   "ou",  "que", "se",   "à",   "às",
                                      "é",   "num", "numa", "pra", "pelo", "pela", "ao",  "aos"};
  const std::string lowered = lower_text(word);
  for (const char* stop : kStop) {
    if (lowered == stop) return true;
  }
  return false;
}

// Lower case, accents off, the punctuation !"'(),-.:;? out, blanks to one between words.
inline std::string normalize(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const Unit& u : decode(text)) {
    const std::int32_t c = u.c;
    if (is_blank(c)) {
      // A blank is only remembered here and written before the next kept character, so leading and
      // trailing blanks vanish. Skipped punctuation leaves the flag alone: 'Santo - Deus' gives
      // 'santo deus', and 'guarda-chuva' gives 'guardachuva'.
      blank = !out.empty();
      continue;
    }
    if (c >= 0 && c < 0x80 && std::string_view("!\"'(),-.:;?").find(static_cast<char>(c)) != std::string_view::npos) {
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    if (const Accented* a = accented(c)) {
      out += a->letter;
    } else {
      encode(out, c < 0 ? c : lower(c));
    }
  }
  return out;
}

// A title as letters and, after each accented letter, its mark.
inline std::vector<std::int32_t> title_letters(std::string_view title) {
  std::vector<std::int32_t> out;
  for (const Unit& u : decode(title)) {
    const std::int32_t c = u.c;
    if (const Accented* a = accented(c)) {
      out.push_back(a->letter);
      out.push_back(a->mark);
    } else {
      // A combining mark already in the text passes through as it is, so 'A' followed by U+0301
      // yields the same sequence as the single character 'Á'.
      out.push_back(c < 0 ? 0xFFFD : lower(c));
    }
  }
  return out;
}

// Letters first, accents only where the letters are the same.
inline int compare_titles(std::string_view a, std::string_view b) {
  const auto x = title_letters(a);
  const auto y = title_letters(b);
  auto is_mark = [](std::int32_t c) { return c >= 0x300 && c < 0x370; };
  std::vector<std::int32_t> px;
  std::vector<std::int32_t> py;
  for (auto c : x) if (!is_mark(c)) px.push_back(c);
  for (auto c : y) if (!is_mark(c)) py.push_back(c);
  // 'Água' sorts before 'Aguia' because the plain letters decide first. Against 'agua' the letters
  // tie and the full sequences are compared, where the mark 0x301 is greater than 'g', so the
  // accented title comes second.
  if (px != py) return px < py ? -1 : 1;
  return x == y ? 0 : (x < y ? -1 : 1);
}

inline reference::ReferenceQuery prepare(std::string_view query) {
  reference::ReferenceQuery q;
  q.typed = trim(query);
  if (q.typed.empty()) return q;
  if (q.typed.find_first_not_of("0123456789") == std::string::npos) {
    q.mode = reference::ReferenceQuery::Mode::number;
    for (char d : q.typed) {
      // Tests for overflow before multiplying. 9223372036854775807 still fits; with a final 8 the
      // limit falls to 922337203685477579, the check trips and the number becomes 0 while the mode
      // stays number.
      if (q.number > (INT64_MAX - (d - '0')) / 10) {
        q.number = 0;
        break;
      }
      q.number = q.number * 10 + (d - '0');
    }
    return q;
  }
  const std::vector<std::string> words = split(sanitize(q.typed));
  // Nothing but syntax characters was typed: typed is set, but there are no terms and the mode
  // keeps its default.
  if (words.empty()) return q;
  std::vector<std::string> kept;
  for (const auto& w : words) {
    if (!is_stop_word(w)) kept.push_back(w);
  }
  // A query made of stop words alone, such as 'o que', keeps them all, or it would have no terms.
  if (kept.empty()) kept = words;
  q.mode = reference::ReferenceQuery::Mode::full_text;
  // 'Castelo de Deus' becomes "Castelo"* "Deus"*: quoted prefix terms that FTS5 joins with an
  // implicit AND. sanitize has already removed quotes from the words, so none can end a term
  // early.
  for (const auto& w : kept) q.terms += (q.terms.empty() ? "\"" : " \"") + w + "\"*";
  return q;
}

// Both names must match those given to SQLite in register_rules, and the songs table must have the
// alias s in the query that uses them. The id settles equal titles.
inline const reference::ReferenceRules kRules{"oracle_normalize", "s.title COLLATE oracle_title ASC, s.id"};

inline void normalize_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL, numbers and blobs are errors here, not converted to text.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_error(ctx, "pt_normalize: o argumento não é texto", -1);
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string_view text(bytes, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  // Malformed text is refused before normalize sees it, since normalize would quietly replace the
  // bad bytes with U+FFFD.
  for (const Unit& u : decode(text)) {
    if (u.c < 0) {
      sqlite3_result_error(ctx, "pt_normalize: o argumento não é UTF-8 válido", -1);
      return;
    }
  }
  const std::string out = normalize(text);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because out is destroyed on
  // return.
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// SQLite passes lengths in bytes and no terminator, hence the views built from pointer and size.
inline int collate(void*, int an, const void* a, int bn, const void* b) {
  return compare_titles(std::string_view(static_cast<const char*>(a), static_cast<size_t>(an)),
                        std::string_view(static_cast<const char*>(b), static_cast<size_t>(bn)));
}

// Registration belongs to one connection, so each connection that runs the reference SQL needs its
// own call. False means that at least one of the two is missing; the collation is not tried if the
// function fails.
inline bool register_rules(sqlite3* db) {
  return sqlite3_create_function(db, "oracle_normalize", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 normalize_sql, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_create_collation(db, "oracle_title", SQLITE_UTF8, nullptr, collate) == SQLITE_OK;
}

}  // namespace tessivo::testing::oracle
