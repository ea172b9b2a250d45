#pragma once
// Copies of the stored pictures at the size a page draws them (a thumbnail, a screen), so no page decodes a
// picture whole. They live in the data folder's cache/pictures and are made again whenever missing; the
// originals are never touched.
#include <cstdint>
#include <filesystem>
#include <string>

#include "images/copy_scheduler.h"
#include "support/result.h"

namespace tessivo::images {

// Largest box a page may ask for: beyond any screen.
inline constexpr uint32_t kMaxCopySide = 8192;

// The picture at `path` (inside the data folder) fitted inside width × height pixels: the original when it
// already fits either way round, else a copy in the cache, made when missing. Looked up and made on the
// decoding threads (copy_scheduler.h) in the turn of its use; answers `done` once, from there (at once here
// for a box no page may ask for).
void picture_copy_then(const std::string& path, int64_t width, int64_t height, CopyUse use, CopyMade done);

// The same, waited for.
Result<std::filesystem::path> picture_copy(const std::string& path, int64_t width, int64_t height,
                                           CopyUse use = CopyUse::list);

// Removes the copies made of the stored picture `filename`; failures are ignored (they are a cache).
void forget_picture_copies(const std::string& filename);

}  // namespace tessivo::images
