/*
 * Adds the search's own functions to an SQLite connection: scalar ones that normalise text or
 * compare a title with a normalised query, and FTS5 auxiliary ones that score a match and tell
 * whether its title holds every phrase. score_row gets the score and the title flag from a single
 * walk over the row's phrase instances. The figures that hold for the whole query are worked out
 * at the first row and left with FTS5 for the rows that follow. SQLite calls these functions from
 * C, so allocation failures are caught inside them and reported as result codes.
 */
#include "db/search_rank.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "db/search_text.h"
#include "db/statement.h"

namespace tessivo {
namespace {

void pt_normalize_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* arg = argv[0];
  // NULL, numbers and blobs raise an error rather than giving NULL, so one such row fails the
  // whole statement.
  if (sqlite3_value_type(arg) != SQLITE_TEXT) {
    sqlite3_result_error(ctx, "pt_normalize: o argumento não é texto", -1);
    return;
  }
  // The text is fetched before its size, because fetching it may convert the value and change the
  // byte count.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arg));
  const std::string_view text(bytes ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(arg)));
  if (!is_valid_utf8(text)) {
    sqlite3_result_error(ctx, "pt_normalize: o argumento não é UTF-8 válido", -1);
    return;
  }
  try {
    const std::string normalized = pt_normalize_text(text);
    // The string ends with this block, so SQLITE_TRANSIENT has SQLite take its own copy.
    sqlite3_result_text64(ctx, normalized.data(), normalized.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

// pt_title_equals(title, normalized query): pt_normalize(title) = the already normalised query, with the
// same errors for a title that is not valid text, without normalising titles that cannot match.
void pt_title_equals_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_error(ctx, "pt_normalize: o argumento não é texto", -1);
    return;
  }
  const auto* title_bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string_view title(title_bytes ? title_bytes : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  // The second argument is compared as given and must already be normalised: a raw "Ave" would
  // equal no title, since the title side is lower-cased.
  const auto* query_bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const std::string_view query(query_bytes ? query_bytes : "", static_cast<size_t>(sqlite3_value_bytes(argv[1])));
  if (!is_valid_utf8(title)) {
    sqlite3_result_error(ctx, "pt_normalize: o argumento não é UTF-8 válido", -1);
    return;
  }
  try {
    sqlite3_result_int(ctx, pt_normalizes_to(title, query) ? 1 : 0);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

// bm25 as SQLite's FTS5 computes it (same constants, same operations in the same order, so the same
// doubles), with the weights 25.0 for the title and 1.0 for the lyrics. What differs is only where the
// row's token count comes from: the `sz` record of songs_fts_docsize, passed in by the query.
constexpr double kWeights[] = {25.0, 1.0};
// Bounds both the index into kWeights and the number of varints expected in a size record, so it
// has to follow the columns of the index.
constexpr int kColumns = 2;

// Query-wide figures (avgdl, idf) beside per-row scratch space (freq, in_title), which score_row
// clears for each row. Each vector has one entry per phrase, so scoring a later row allocates
// nothing here.
struct Bm25Data {
  int phrases = 0;
  double avgdl = 0.0;
  std::vector<double> idf;
  std::vector<double> freq;
  std::vector<char> in_title;
};

// xQueryPhrase calls this once for each row that holds the phrase; any result but SQLITE_OK would
// end the count early.
int count_row(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<sqlite3_int64*>(user);
  return SQLITE_OK;
}

// The destructor handed to xSetAuxdata; from that call on FTS5 owns the data.
void delete_bm25_data(void* data) { delete static_cast<Bm25Data*>(data); }

int bm25_data(const Fts5ExtensionApi* api, Fts5Context* fts, Bm25Data** out) {
  // The 0 leaves the pointer registered with FTS5; otherwise the next row would have to compute
  // everything again.
  if (auto* known = static_cast<Bm25Data*>(api->xGetAuxdata(fts, 0))) {
    *out = known;
    return SQLITE_OK;
  }
  auto* data = new (std::nothrow) Bm25Data;
  if (!data) return SQLITE_NOMEM;
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = SQLITE_OK;
  try {
    data->phrases = api->xPhraseCount(fts);
    data->idf.assign(static_cast<size_t>(data->phrases), 0.0);
    data->freq.assign(static_cast<size_t>(data->phrases), 0.0);
    data->in_title.assign(static_cast<size_t>(data->phrases), 0);
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
  }
  if (rc == SQLITE_OK) rc = api->xRowCount(fts, &rows);
  // Column -1 asks for the tokens of all columns together: 3000 tokens in 20 rows give an average
  // length of 150.
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  for (int i = 0; rc == SQLITE_OK && i < data->phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc == SQLITE_OK) {
      // With 100 rows, a phrase found in 10 weighs log(90.5 / 10.5), about 2.15. One found in 60
      // gives log(40.5 / 60.5), which is negative, and is raised to 1e-6 so that a common phrase
      // never counts against a row.
      double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
      if (idf <= 0.0) idf = 1e-6;
      data->idf[static_cast<size_t>(i)] = idf;
    }
  }
  // FTS5 does not have the data yet, so it must be freed here.
  if (rc != SQLITE_OK) {
    delete data;
    return rc;
  }
  rc = api->xSetAuxdata(fts, data, delete_bm25_data);  // frees data itself when it fails
  if (rc == SQLITE_OK) *out = data;
  return rc;
}

// The sum of the column sizes in an FTS5 size record: one SQLite varint per column, nothing after them.
bool total_tokens(sqlite3_value* record, int* total) {
  // A match without a size record arrives as NULL and is refused here; score_row turns that into a
  // corruption error.
  if (sqlite3_value_type(record) != SQLITE_BLOB) return false;
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(record));
  const int size = sqlite3_value_bytes(record);
  int offset = 0;
  std::uint32_t sum = 0;
  for (int column = 0; column < kColumns; ++column) {
    if (offset >= size) return false;
    std::uint64_t value = 0;
    int i = 0;
    // Each byte gives seven bits, the highest group first, and a set top bit means that more
    // follow: 0x81 0x10 reads as (1 << 7) | 16 = 144.
    for (; i < 8 && offset + i < size; ++i) {
      value = (value << 7) | (bytes[offset + i] & 0x7F);
      if ((bytes[offset + i] & 0x80) == 0) break;
    }
    // A ninth byte gives all its eight bits and has no continuation bit.
    if (i == 8 && offset + i < size) value = (value << 8) | bytes[offset + i];
    // After a break, i is the index of the number's last byte. A number cut off by the end of the
    // record puts offset at size + 1, so it fails one of the checks below or at the top of the
    // loop.
    offset += i + 1;
    sum += static_cast<std::uint32_t>(value);
  }
  if (offset != size) return false;
  *total = static_cast<int>(sum);
  return true;
}

// One pass over the row's instances: the bm25 score and whether every phrase occurs in the title.
int score_row(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_value* size_record, double* score,
              bool* in_title) {
  const double k1 = 1.2;
  const double b = 0.75;
  Bm25Data* data = nullptr;
  int rc = bm25_data(api, fts, &data);
  int instances = 0;
  if (rc == SQLITE_OK) {
    // The data is shared by all rows of the query, so the previous row's counts have to go first.
    std::fill(data->freq.begin(), data->freq.end(), 0.0);
    std::fill(data->in_title.begin(), data->in_title.end(), 0);
    rc = api->xInstCount(fts, &instances);
  }
  int phrases_in_title = 0;
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0;
    int column = 0;
    int offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc != SQLITE_OK) break;
    const auto p = static_cast<size_t>(phrase);
    // The frequency is weighted by column: once in the title and twice in the lyrics makes 25 + 2
    // = 27.
    data->freq[p] += column < kColumns ? kWeights[column] : 1.0;
    // A phrase repeated in the title is counted once, so the counter can be compared with the
    // number of phrases at the end.
    if (column == 0 && !data->in_title[p]) {
      data->in_title[p] = 1;
      ++phrases_in_title;
    }
  }
  int tokens = 0;
  // A call without the size argument ends here too, with the same error.
  if (rc == SQLITE_OK && (!size_record || !total_tokens(size_record, &tokens))) rc = SQLITE_CORRUPT_VTAB;
  if (rc != SQLITE_OK) return rc;
  const double D = static_cast<double>(tokens);
  double sum = 0.0;
  for (int i = 0; i < data->phrases; ++i) {
    const double f = data->freq[static_cast<size_t>(i)];
    // In a row of average length the inner bracket is 1, so f = 27 gives 27 * 2.2 / 28.2, about
    // 2.11, times the idf. The factor stays below 2.2 however often the phrase occurs, and a
    // longer row gets less. The sum is negated afterwards, so ascending order puts the best row
    // first.
    sum += data->idf[static_cast<size_t>(i)] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * D / data->avgdl)));
  }
  *score = -1.0 * sum;
  *in_title = phrases_in_title == data->phrases;
  return SQLITE_OK;
}

void song_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  double score = 0.0;
  bool in_title = false;
  if (const int rc = score_row(api, fts, argc > 0 ? argv[0] : nullptr, &score, &in_title); rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sqlite3_result_double(ctx, score);
}

// song_match_keys(songs_fts, sz): both at once, as a blob of the score's 8 bytes and a 0/1 byte.
void song_match_keys(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                     sqlite3_value** argv) {
  double score = 0.0;
  bool in_title = false;
  if (const int rc = score_row(api, fts, argc > 0 ? argv[0] : nullptr, &score, &in_title); rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  // read_fts_matches checks this length and takes the bytes apart again, so the two have to change
  // together.
  unsigned char keys[sizeof score + 1];
  std::memcpy(keys, &score, sizeof score);
  keys[sizeof score] = in_title ? 1 : 0;
  sqlite3_result_blob(ctx, keys, sizeof keys, SQLITE_TRANSIENT);
}

// 1 when every phrase of the query occurs in the title (what MATCH 'title: (...)' selects among the row's
// matches), else 0.
void song_title_holds_all(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int,
                          sqlite3_value**) {
  const int phrases = api->xPhraseCount(fts);
  int instances = 0;
  int rc = api->xInstCount(fts, &instances);
  std::vector<bool> in_title;
  try {
    in_title.assign(static_cast<size_t>(phrases), false);
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
  }
  int found = 0;
  // Stops once every phrase has been seen in the title. A row with one phrase only in the lyrics
  // is walked to its end and gives 0.
  for (int i = 0; rc == SQLITE_OK && i < instances && found < phrases; ++i) {
    int phrase = 0;
    int column = 0;
    int offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK && column == 0 && !in_title[static_cast<size_t>(phrase)]) {
      in_title[static_cast<size_t>(phrase)] = true;
      ++found;
    }
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sqlite3_result_int(ctx, found == phrases ? 1 : 0);
}

// FTS5 hands out its API through SQL: the call writes the pointer into the variable bound under
// the type name "fts5_api_ptr". That variable is local, so the statement has to be stepped before
// this function returns. It starts as null, which tells afterwards whether anything was written.
Result<fts5_api*> fts5_of(sqlite3* db) {
  auto stmt = prepare_statement(db, "SELECT fts5(?1)");
  if (!stmt) return std::move(stmt).take_error();
  fts5_api* api = nullptr;
  if (sqlite3_bind_pointer(stmt->get(), 1, &api, "fts5_api_ptr", nullptr) != SQLITE_OK) return err(db_error_text(db));
  if (auto row = step_row(db, stmt->get()); !row) return std::move(row).take_error();
  if (!api) return err("FTS5 indisponível");
  return api;
}

}  // namespace

// SQLITE_DETERMINISTIC allows SQLite to reuse a result for the same argument, which holds because
// the function depends on nothing else.
Status register_pt_normalize(sqlite3* db) {
  const int rc = sqlite3_create_function_v2(db, "pt_normalize", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                            pt_normalize_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return err(db_error_text(db));
  return ok_status();
}

Status register_rank_functions(sqlite3* db) {
  // FTS5 declares every auxiliary function as an SQL function too: once it prepares, it is registered.
  if (sqlite3_stmt* probe = nullptr;
      sqlite3_prepare_v2(db, "SELECT song_bm25(0), song_title_holds_all(0), song_match_keys(0), "
                         "pt_title_equals('', '')", -1, &probe, nullptr) == SQLITE_OK) {
    sqlite3_finalize(probe);
    return ok_status();
  }
  // One missing function is enough to fail the probe, and then all four are registered. A failed
  // prepare leaves the probe null, so nothing needs finalizing on this path.
  if (sqlite3_create_function_v2(db, "pt_title_equals", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 pt_title_equals_sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return err(db_error_text(db));
  }
  auto api = fts5_of(db);
  if (!api) return std::move(api).take_error();
  int rc = (*api)->xCreateFunction(*api, "song_bm25", nullptr, song_bm25, nullptr);
  if (rc == SQLITE_OK) rc = (*api)->xCreateFunction(*api, "song_title_holds_all", nullptr, song_title_holds_all, nullptr);
  if (rc == SQLITE_OK) rc = (*api)->xCreateFunction(*api, "song_match_keys", nullptr, song_match_keys, nullptr);
  // The code comes from the FTS5 API, so the message is taken from the code and not from the
  // connection.
  if (rc != SQLITE_OK) return err(sqlite3_errstr(rc));
  return ok_status();
}

}  // namespace tessivo
