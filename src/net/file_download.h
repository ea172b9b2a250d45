#pragma once
// A response body streamed into a new temporary file (support/temp_file.h): the downloads too large to hold
// in memory (recordings, updates) all go through here.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "net/http.h"
#include "support/temp_file.h"

namespace tessivo::net {

// Where a download to a file stopped; each caller words its own message.
enum class FileDownloadFault { none, request, status, create, write, body, no_body };

struct FileDownload {
  FileDownloadFault fault = FileDownloadFault::none;
  std::string error;      // the client's or the system's text (request, create, write, body)
  int status = 0;         // the final response's status, when one arrived
  bool had_file = false;  // the file had been created: a request fault then came in the middle of the body
  std::optional<TempFile> file;  // the whole body, still open, only without a fault (else removed)
};

struct FileDownloadOptions {
  mode_t mode = 0644;
  const FileCalls* calls = &system_file_calls();  // the calls the file is written and put in place with
  // Removes what holds the name before creating it; a file that cannot be removed stays, and the creation fails.
  bool replace = false;
  std::function<void(const Response& head)> on_start;                    // once the file is created
  std::function<void(uint64_t chunk_bytes, uint64_t written)> on_chunk;  // after each chunk is written
};

// Sends `request` through `client`; a successful head creates the file at `path` (new, never through a link)
// and the body is written into it as it arrives.
FileDownload download_to_temp_file(Client& client, const Request& request, const std::filesystem::path& path,
                                   const FileDownloadOptions& options = {});

}  // namespace tessivo::net
