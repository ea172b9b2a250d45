#pragma once
#include <chrono>
#include <string>

namespace tessivo {

// RFC 3339 in UTC with the offset "+00:00" (never "Z"); the fraction of a second is left out when zero,
// else written with 3, 6 or 9 digits, the fewest that hold it exactly.
std::string format_rfc3339(std::chrono::system_clock::time_point when);
std::string format_rfc3339();  // now

}  // namespace tessivo
