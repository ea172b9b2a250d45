#pragma once
// The cache of song recordings: one file per recording address in the data folder's `audio_cache`.
// A file that exists counts as cached; downloads land under a temporary name first, so a cut download
// never leaves a file that would count.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo {

// The file name of an address: the first 16 hex digits of the SHA-256 of its text, a dot and the
// extension of its last segment cut at the first "?" ("mp3" when it has none).
std::string audio_cache_file_name(std::string_view audio_url);

// The cache folder, created with its parents when missing.
Result<std::filesystem::path> audio_cache_dir();
Result<std::filesystem::path> audio_cache_path(std::string_view audio_url);

// A recording is a few megabytes; a body past this (announced or as it arrives) is a server that never
// ends, which would fill the disk.
inline constexpr std::uint64_t kMaxRecordingBytes = 512ull * 1024 * 1024;

// Commands.
Result<std::optional<std::string>> get_cached_audio_path(const std::string& audio_url);
Result<std::string> download_audio(const std::string& audio_url, std::uint64_t max_bytes = kMaxRecordingBytes);

}  // namespace tessivo
