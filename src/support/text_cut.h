#pragma once
// Long texts kept or written by the program cut to a bound, at a character's start and marked with "…".
#include <cstddef>
#include <string>
#include <string_view>

namespace tessivo {

// Cuts `text` to at most `bytes` (then "…" after it) when it is longer.
void cut_text(std::string& text, size_t bytes);

// The same as a new text, copying no more of `text` than is kept.
std::string cut_copy(std::string_view text, size_t bytes);

}  // namespace tessivo
