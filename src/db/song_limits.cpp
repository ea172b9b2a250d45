#include "db/song_limits.h"

#include <fmt/format.h>

namespace tessivo {

const std::size_t kMaxSongTextBytes = TESSIVO_MAX_SONG_TEXT_BYTES;

std::size_t song_text_bytes(std::string_view title, std::string_view content) { return title.size() + content.size(); }

std::string song_too_long_text(std::size_t bytes) {
  // Rounded up: a song one byte over the limit never reads as the limit itself.
  return fmt::format("Louvor grande demais: {} KB de título e letra; o máximo é {} KB", (bytes + 1023) / 1024,
                     kMaxSongTextBytes / 1024);
}

}  // namespace tessivo
