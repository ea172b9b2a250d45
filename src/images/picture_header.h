#pragma once
// The pixel size a picture's header declares (PNG IHDR, JPEG SOFn, WebP VP8, VP8L and VP8X), read without
// decoding anything: a file of a few kilobytes may declare a picture that takes gigabytes once decoded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo::images {

inline constexpr uint64_t kMaxPicturePixels = 120'000'000;

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Read with pread, so the descriptor's offset stays where it was. None when the file is none of these
// formats or its header ends before the size.
std::optional<PictureSize> read_picture_size(int fd);

// "Imagem muito grande: W × H pixels. Máximo 120 megapixels.", with `name` after the colon when given.
std::string picture_too_large_text(const PictureSize& size, std::string_view name = {});

// Refuses a header that declares more than kMaxPicturePixels; a header that cannot be read passes.
Status check_picture_pixels(int fd, std::string_view name = {});

}  // namespace tessivo::images
