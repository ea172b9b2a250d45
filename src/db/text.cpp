/*
 * Trims through the song search's helper, so both cut alike.
 */
#include "db/text.h"

#include "db/search_text.h"

namespace tessivo {

std::string_view trim_white_space(std::string_view text) { return trim_unicode_space(text); }

}  // namespace tessivo
