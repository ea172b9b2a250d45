#pragma once
// Decoding a picture at a smaller size. gdk-pixbuf (no display needed) for JPEG and PNG: its loader decodes a
// JPEG at a fraction of its size and it turns a photo upright from its EXIF orientation; libwebp for WebP,
// which decodes scaled as well. Kept here, behind one plain function.
#include <cstdint>
#include <filesystem>

#include "support/files.h"
#include "support/result.h"

namespace tessivo::images {

// Decodes `source` (opened, at its start) turned upright and fitted inside width × height, never enlarged,
// and writes it to the file `target` as JPEG when opaque and PNG with transparency; answers the extension
// that fits what was written ("jpg" or "png"). The error is the decoder's or the system's text.
Result<std::string> write_fitted_picture(const RegularFile& source, uint32_t width, uint32_t height,
                                         const std::filesystem::path& target);

}  // namespace tessivo::images
