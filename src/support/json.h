#pragma once
// JSON keeps the order in which keys are written: the order of keys is part of every record's contract.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace tessivo {

using Json = nlohmann::ordered_json;

// Parses a whole text; a key that occurs twice in one object makes the text invalid.
Result<Json> parse_json_strict(std::string_view text);

// Compact text; invalid UTF-8 inside strings is replaced by U+FFFD instead of failing.
std::string to_json_text(const Json& value);
// Pretty text with two-space indentation, likewise tolerant of invalid UTF-8.
std::string to_json_pretty(const Json& value);

}  // namespace tessivo
