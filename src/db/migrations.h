#pragma once
// The numbered schema migrations that bring any earlier database to the current version.
#include <sqlite3.h>

#include <cstdint>

#include "support/result.h"

namespace tessivo {

inline constexpr std::int32_t kSchemaVersion = 10;

// The stored version: 0 when the table `meta` does not exist, or when its row is missing, NULL, not text or
// not a decimal integer. Any other failure of the read is an error, never 0: a database whose version cannot
// be read must not be migrated again from 1.
Result<std::int32_t> read_schema_version(sqlite3* db);

// Applies every migration above the stored version, each with its version bump in one transaction, and
// prints the "[migrations]" lines.
Status run_migrations(sqlite3* db);

}  // namespace tessivo
