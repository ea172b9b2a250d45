#pragma once
// The SQL functions the song search registers on its connection: `pt_normalize` and `song_bm25`, the FTS5
// bm25 score with the search's column weights, which takes the row's size record from the query instead of
// reading it with a statement of its own for every row.
#include <sqlite3.h>

#include "support/result.h"

namespace tessivo {

// Registers (or replaces) the SQL function pt_normalize(text) on the connection.
Status register_pt_normalize(sqlite3* db);

// Registers the FTS5 auxiliary function song_bm25(songs_fts, songs_fts_docsize.sz) once per connection.
// Its value is bit for bit that of bm25(songs_fts, 25.0, 1.0) for the same row.
Status register_song_bm25(sqlite3* db);

}  // namespace tessivo
