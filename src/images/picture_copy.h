#pragma once
// Copies of the stored pictures at the size a page draws them (a thumbnail, a screen), so no page decodes a
// picture whole. They live in the data folder's cache/pictures and are made again whenever missing; the
// originals are never touched.
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/result.h"

namespace tessivo::images {

// Largest box a page may ask for: beyond any screen.
inline constexpr uint32_t kMaxCopySide = 8192;

// The picture at `path` (inside the data folder) fitted inside width × height pixels: the original when it
// already fits either way round, else a copy made now (or earlier) in the cache. At most two pictures are
// decoded at once.
Result<std::filesystem::path> picture_copy(const std::string& path, int64_t width, int64_t height);

// Removes the copies made of the stored picture `filename`; failures are ignored (they are a cache).
void forget_picture_copies(const std::string& filename);

}  // namespace tessivo::images
