#pragma once
// Files written under a temporary name and renamed into place when whole, so a kill or a full disk never
// leaves a partial file under the real name. While its writer has it open a temporary holds an advisory
// lock: that is how the start-up sweep tells a file someone is still writing from one a dead process left.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "support/files.h"
#include "support/result.h"

namespace tessivo {

// The system calls that put a written file in place; tests replace them to see their order or fail one.
struct FileCalls {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*open_folder)(const char* path);
};

const FileCalls& system_file_calls();

// Makes the renames in `folder` survive a power cut: its entries reach the disk. Failures are ignored.
void sync_folder(const std::filesystem::path& folder, const FileCalls& calls = system_file_calls());

struct TempFile {
  int fd = -1;
  std::filesystem::path path;
  const FileCalls* calls = &system_file_calls();
};

// Creates `path` new (never through a link) and takes its lock. The error is the system's text.
Result<TempFile> create_temp_file(const std::filesystem::path& path, mode_t mode = 0644,
                                  const FileCalls& calls = system_file_calls());
// Writes all of `data`; the error is the system's text.
Status write_temp_file(TempFile& file, std::string_view data);
// Copies the regular file at `from` into the temporary, no further than its size when opened.
Status copy_into_temp_file(TempFile& file, const std::filesystem::path& from);
// The same from a file already opened (and checked) by the caller.
Status copy_into_temp_file(TempFile& file, const RegularFile& from);
// On the disk, then renamed to `target` (replacing it), the folder flushed, and closed. On failure the
// temporary is removed.
Status commit_temp_file(TempFile& file, const std::filesystem::path& target);
// Closes and removes the temporary; for failure paths (nothing is reported).
void discard_temp_file(TempFile& file);

// When this process started (taken before main runs).
std::filesystem::file_time_type process_start_time();

// Removes, in `folder` only, the regular files whose name `is_ours` accepts, that were last changed before
// `changed_before` and whose lock no one holds. Answers how many were removed.
size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                const std::function<bool(std::string_view name)>& is_ours,
                                std::filesystem::file_time_type changed_before);

}  // namespace tessivo
