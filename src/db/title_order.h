#pragma once
// Song titles in the order a Portuguese reader expects: accented letters with their plain letters, case
// ignored. The SQL collation `pt_title` (the title column's own) and the in-memory ranking both use it.
#include <sqlite3.h>

#include <string_view>

#include "support/result.h"

namespace tessivo {

inline constexpr const char* kTitleCollation = "pt_title";

// < 0, 0 or > 0. First the letters without accents or case (canonically decomposed, full case folding,
// non-spacing marks dropped), code point by code point, a title before any longer one it begins; then, when
// only accents differ, the decomposed folded forms the same way, so at the first letter that differs the
// plain one comes first ("Ester" < "Éster"). Titles that differ only in case, or only in how their accents
// are encoded, are equal: the same title for the uniqueness of titles in a collection.
int compare_titles(std::string_view a, std::string_view b);

// Registers the collation `pt_title` on the connection. Every connection that reads or writes the songs
// table needs it: the title column and the indexes over it are ordered by it.
Status register_title_collation(sqlite3* db);

}  // namespace tessivo
