#pragma once
// JSON keeps the order in which keys are written: the order of keys is part of every record's contract.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace tessivo {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a text read from outside may have: far above any real one, and
// low enough that copying or writing the value never runs out of stack.
inline constexpr size_t kMaxJsonDepth = 128;

// The most values (keys included) a text read from outside may hold. Built, a value takes 16 bytes and a
// string or an empty array or object some 48 more: three bytes of text may cost 64 of memory (a catalogue
// of 32 MiB of empty strings took 1.3 GiB to fetch). A catalogue of songs, the largest text the program
// reads, holds 20 to 30 values a song: about a million for a library of 40,000 songs.
inline constexpr size_t kMaxJsonValues = size_t{1} << 23;

// The one reader of JSON that comes from outside the program (pages, servers, sockets, files). It never
// throws: a text that is not JSON, a number too large for a double, a raw NUL, more than kMaxJsonDepth
// levels of nesting, more than `max_values` values or a key that occurs twice in one object is an error
// text. Time and memory are linear in the text's length.
Result<Json> parse_json_strict(std::string_view text, size_t max_values = kMaxJsonValues);

// Compact text; invalid UTF-8 inside strings is replaced by U+FFFD instead of failing.
std::string to_json_text(const Json& value);
// Pretty text with two-space indentation, likewise tolerant of invalid UTF-8.
std::string to_json_pretty(const Json& value);

// The value, or null when there is none.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace tessivo
