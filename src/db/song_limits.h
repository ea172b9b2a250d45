#pragma once
// How much text one song may hold: far above any real song, so that a song planted by the songs API or
// pasted by mistake can neither fill the memory nor freeze the console. The figure comes from
// config/song_limits.json, which the pages read too.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

extern const std::size_t kMaxSongTextBytes;

// The bytes the limit counts: title, lyrics and subtitle blocks, as UTF-8.
std::size_t song_text_bytes(std::string_view title, std::string_view content,
                            const std::vector<std::string>* subtitle = nullptr);

// The refusal of a song of `bytes` bytes.
std::string song_too_long_text(std::size_t bytes);

}  // namespace tessivo
