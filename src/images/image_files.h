#pragma once
// Building blocks of the image library: the format test, the stored extension and the copy rules.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/files.h"
#include "support/result.h"

namespace tessivo::images {

// Gallery images and projection backgrounds; the clock background has no limit.
inline constexpr uint64_t kMaxImageBytes = 20ull * 1024 * 1024;

// The whole path, lower-cased, ends in .jpg, .jpeg, .png or .webp (a suffix test on the text only).
bool is_supported_image(std::string_view path);

// The file name's extension, lower-cased; "jpg" when it has none.
std::string image_extension(const std::filesystem::path& path);

// A gallery entry: its own extension, lower-cased, is exactly jpg, jpeg, png or webp.
bool is_gallery_name(const std::filesystem::path& name);

// Copies the whole of `from` (opened and checked by the caller) under a hidden temporary name beside `to` (see is_image_temporary) and renames it to
// `to` when whole: a failure, a full disk or a kill never leaves part of a picture under a gallery name.
// The error is the system's text.
Status copy_file_into_place(const RegularFile& from, const std::filesystem::path& to);

// The temporary of a copy that has not reached its name yet: "." + a new uuid + ".part".
std::filesystem::path new_image_temporary(const std::filesystem::path& folder);
bool is_image_temporary(std::string_view name);

// Deletes a file (never a folder); the error is the system's text.
Status remove_file(const std::filesystem::path& path);

// "<new uuid>.<extension of source>".
std::string new_stored_name(const std::filesystem::path& source);

}  // namespace tessivo::images
