#pragma once
// Projection backgrounds (kept in `backgrounds`, never removed) and the one clock background (`clock-bg.<ext>`
// in the data folder itself).
#include <filesystem>
#include <string>

#include "support/result.h"

namespace tessivo::images {

// The clock background's temporary in the data folder: this prefix, a uuid, ".tmp".
inline constexpr const char* kClockTemporaryPrefix = ".clock-bg-";

// Copies the picture into `backgrounds` under a new name; answers the copy's full path.
Result<std::string> save_projection_background(const std::string& path);

// Replaces the clock background with a copy of the picture; answers the copy's full path.
Result<std::string> save_clock_background(const std::string& path);

Status delete_clock_background();

// Deletes `clock-bg` with each picture extension where present, keeping `keep` (if given).
Status remove_clock_backgrounds(const std::filesystem::path& folder, const std::filesystem::path& keep = {});

}  // namespace tessivo::images
