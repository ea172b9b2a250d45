#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo {

// The whole file's bytes; the error is the system's text ("message (os error N)"). With `no_follow` a link
// in the file's place is refused instead of followed. A folder fails
// ("Is a directory"), and so does a path holding NUL.
Result<std::string> read_file_bytes(const std::filesystem::path& path, bool no_follow = false);

// Reads `fd` to its end, handing each chunk to `sink`; stops at the first failure, the system's or the
// sink's. The descriptor stays open.
Status read_all_chunks(int fd, const std::function<Status(std::string_view chunk)>& sink);

}  // namespace tessivo
