#pragma once
#include <string_view>

namespace tessivo {

// Cuts Unicode white space (ASCII blanks and controls, no-break and other Unicode spaces) at both ends of
// UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace tessivo
