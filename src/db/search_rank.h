#pragma once
// The SQL functions the song search registers on its connection: `pt_normalize`; `song_bm25`, the FTS5
// bm25 score with the search's column weights, which takes the row's size record from the query instead of
// reading it with a statement of its own for every row; and `song_title_holds_all`, whether every term of
// the query occurs in the row's title, read from the row's matches instead of a second FTS5 query.
#include <sqlite3.h>

#include "support/result.h"

namespace tessivo {

// Registers (or replaces) the SQL function pt_normalize(text) on the connection.
Status register_pt_normalize(sqlite3* db);

// Registers the FTS5 auxiliary functions once per connection: song_bm25(songs_fts, songs_fts_docsize.sz),
// bit for bit the value of bm25(songs_fts, 25.0, 1.0) for the same row, and song_title_holds_all(songs_fts),
// 1 exactly when the row is also a match of the same terms restricted to the title, else 0; and the scalar
// pt_title_equals(title, normalized), the value of pt_normalize(title) = normalized, with its errors; and
// song_match_keys(songs_fts, sz), both FTS5 values of a row in one blob: the score's 8 bytes (host order),
// then 1 or 0 for the title.
Status register_rank_functions(sqlite3* db);

}  // namespace tessivo
