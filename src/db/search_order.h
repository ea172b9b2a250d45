#pragma once
// The full-text order taken in memory: the matches are read once, in the order the index gives them, and
// the page is picked by the same keys as the ranking statement (tier, score, numbered first, number, title
// in the pt_title order, id), without SQLite copying every match into a temporary table and sorting it.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tessivo {

struct RankedPage {
  std::vector<std::int64_t> ids;
  std::int64_t total = 0;
};

// One page of the full-text order of `terms` (FTS5 query text) for the typed text and the category
// (std::nullopt for every collection). Answers std::nullopt, having read nothing into the page, when a
// match holds a value these keys cannot order as SQLite would (a number that is not an integer, a title
// that is not text or holds NUL): the caller then ranks with the statement.
Result<std::optional<RankedPage>> rank_full_text_in_memory(sqlite3* db, std::string_view terms,
                                                           std::string_view typed,
                                                           std::optional<std::string_view> category,
                                                           std::int64_t limit, std::int64_t offset);

}  // namespace tessivo
