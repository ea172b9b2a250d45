#pragma once
// How much text one song may hold: far above any real song, so that a song planted by the songs API or
// pasted by mistake can neither fill the memory nor freeze the console. The figure comes from
// config/song_limits.json, which the pages read too.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessivo {

extern const std::size_t kMaxSongTextBytes;

// The bytes of title and lyrics, as UTF-8: what the editor's limit counts. The catalogue sync counts every
// text a record stores besides.
std::size_t song_text_bytes(std::string_view title, std::string_view content);

// The refusal of a song of `bytes` bytes.
std::string song_too_long_text(std::size_t bytes);

}  // namespace tessivo
