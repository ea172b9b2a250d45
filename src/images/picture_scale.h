#pragma once
// Decoding a picture at a smaller size. gdk-pixbuf (no display needed) for JPEG and PNG: its loader decodes a
// JPEG at a fraction of its size and it turns a photo upright from its EXIF orientation; libwebp for WebP,
// which decodes scaled as well. Kept here, behind one plain function.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/files.h"
#include "support/result.h"

namespace tessivo::images {

// What a decode may take of the decoding thread's processor time, checked between the pieces of the file
// handed to the decoder; past it the decode is stopped. A backstop: the work a file may ask for is bounded
// before it is decoded (check_decode_work), so a picture that is accepted takes a small part of this.
inline constexpr std::chrono::milliseconds kDecodeCpuBudget{10'000};

// The error of a decode stopped past its budget, after "a decodificação passou de N s de processador".
bool decode_was_stopped(std::string_view error);

// Decodes `source` (opened, at its start) turned upright and fitted inside width × height, never enlarged,
// and writes it to the file `target` as JPEG when opaque and PNG with transparency; answers the extension
// that fits what was written ("jpg" or "png"). The error is the decoder's or the system's text, or that of
// a decode stopped past `cpu_budget`.
Result<std::string> write_fitted_picture(const RegularFile& source, uint32_t width, uint32_t height,
                                         const std::filesystem::path& target,
                                         std::chrono::nanoseconds cpu_budget = kDecodeCpuBudget);

}  // namespace tessivo::images
