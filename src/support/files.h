#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo {

// Answered for a FIFO, a device, a socket or a folder where a file was expected.
inline constexpr const char* kNotRegularFile = "Não é um arquivo regular";

// A folder of the program's own inside its data folder (images, backgrounds, the audio cache): created when
// missing, with the folders above it, and answered only when it is a real folder. A link in its place is
// refused, never followed, so that no read, write or delete leaves the data folder through it. The error is
// the system's text, or says that the path is a link or no folder (naming the path).
Status ensure_real_folder(const std::filesystem::path& folder);

// `path` itself (not what it points to) is a symbolic link.
bool is_symbolic_link(const std::filesystem::path& path);

// "'{path}' é um link simbólico: o programa não segue links na sua pasta de dados".
std::string link_refused_text(const std::filesystem::path& path);

// A regular file opened for reading; closed when it goes. `size` is the size its descriptor had when
// opened: readers go no further, so a file that grows (or a device posing as one) is never read without end.
struct RegularFile {
  int fd = -1;
  uint64_t size = 0;

  RegularFile() = default;
  RegularFile(int fd, uint64_t size) : fd(fd), size(size) {}
  RegularFile(RegularFile&& other) noexcept : fd(other.fd), size(other.size) { other.fd = -1; }
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();
  // Hands the descriptor over; the record no longer closes it.
  int release();
};

// A folder held open, so that what is done in it (openat, unlinkat, renameat, a listing) happens in the
// folder that was checked, whatever replaces its path meanwhile. Closed when it goes.
struct OpenFolder {
  int fd = -1;

  OpenFolder() = default;
  explicit OpenFolder(int fd) : fd(fd) {}
  OpenFolder(OpenFolder&& other) noexcept : fd(other.fd) { other.fd = -1; }
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();
};

// The folder `relative` below the open `base`, walked one name at a time without following any link: a
// link anywhere on the way is refused (link_refused_text, naming `shown` joined with the names walked), as
// is anything that is no folder. With `create`, missing folders are made on the way. A name ".." or an
// absolute `relative` is refused. Other errors are the system's text.
Result<OpenFolder> open_folder_beneath(const OpenFolder& base, const std::filesystem::path& relative,
                                       const std::filesystem::path& shown, bool create = false);

// The regular file `relative` below the open `base`, walked the same way; opened as open_regular_file
// opens a file (never waiting for a FIFO, never a device or a folder).
Result<RegularFile> open_regular_file_beneath(const OpenFolder& base, const std::filesystem::path& relative,
                                              const std::filesystem::path& shown);

// The same for an absolute path walked from "/": for a canonical path, one that holds no link. Whatever
// was checked on that path is then what is opened; a link put anywhere on it since is refused.
Result<RegularFile> open_regular_file_no_links(const std::filesystem::path& absolute);

// Opens `path` without waiting (a FIFO without a writer would hold open() forever), never as a controlling
// terminal and closed on exec, and answers it only when the opened descriptor is a regular file. With
// `no_follow` a link in the file's place is refused instead of followed. A path holding NUL fails. The error
// is the system's text ("message (os error N)") or kNotRegularFile.
Result<RegularFile> open_regular_file(const std::filesystem::path& path, bool no_follow = false);

// The whole file's bytes, read as open_regular_file opens it and no further than its size then.
Result<std::string> read_file_bytes(const std::filesystem::path& path, bool no_follow = false);

// The bytes of an opened file from its current offset, no further than its size when opened.
Result<std::string> read_file_bytes(const RegularFile& file);

// Reads `file` from its current offset up to its size, handing each chunk to `sink`; stops at the first
// failure, the system's or the sink's, or early at the end of the file.
Status read_file_chunks(const RegularFile& file, const std::function<Status(std::string_view chunk)>& sink);

// Reads `fd` to its end, handing each chunk to `sink`; stops at the first failure, the system's or the
// sink's. The descriptor stays open. For files of our own; outside files go through RegularFile.
Status read_all_chunks(int fd, const std::function<Status(std::string_view chunk)>& sink);

// True when something is at `path`, a link counting as itself (a dangling link is there too).
bool exists_no_follow(const std::filesystem::path& path);

}  // namespace tessivo
