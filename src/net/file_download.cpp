/*
 * Streams a response body into a new file and folds the ways this can fail into one fault value.
 * The head handler creates the file, the chunk handler fills it, and the code after the transfer
 * settles the fault and discards the file if there is one.
 */
#include "net/file_download.h"

#include <unistd.h>

namespace tessivo::net {

FileDownload download_to_temp_file(Client& client, const Request& request, const std::filesystem::path& path,
                                   const FileDownloadOptions& options) {
  FileDownload out;
  uint64_t written = 0;
  StreamHandlers handlers;
  handlers.on_head = [&](const Response& head) {
    out.status = head.status;
    if (!head.success()) {
      out.fault = FileDownloadFault::status;
      return false;
    }
    if (options.replace) ::unlink(path.c_str());
    auto created = create_temp_file(path, options.mode, *options.calls);
    if (!created) {
      out.fault = FileDownloadFault::create;
      out.error = created.error();
      return false;
    }
    out.file = std::move(*created);
    out.had_file = true;
    if (options.on_start) options.on_start(head);
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    if (Status done = write_temp_file(*out.file, chunk); !done) {
      out.fault = FileDownloadFault::write;
      out.error = done.error();
      return false;
    }
    // Counted only once the write has succeeded: chunks of 100 and 50 bytes report totals of 100
    // and 150.
    written += chunk.size();
    if (options.on_chunk) options.on_chunk(chunk.size(), written);
    return true;
  };
  auto response = client.stream(request, handlers);
  if (!response) {
    out.fault = FileDownloadFault::request;
    out.error = response.error();
  } else if (!response->success()) {
    out.fault = FileDownloadFault::status;
    out.status = response->status;
  } else if (out.fault == FileDownloadFault::none && !response->body_error.empty()) {
    out.fault = FileDownloadFault::body;
    out.error = response->body_error;
  } else if (out.fault == FileDownloadFault::none && !out.file) {
    // A successful head either creates the file or sets a fault, so neither being there means the
    // head handler never ran.
    out.fault = FileDownloadFault::no_body;
  }
  if (out.fault != FileDownloadFault::none && out.file) {
    discard_temp_file(*out.file);
    // `had_file` stays true, so the caller can still tell that the file had been created.
    out.file.reset();
  }
  return out;
}

}  // namespace tessivo::net
