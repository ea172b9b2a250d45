/*
 * Carries a temporary file from creation to its final name. create_temp_file makes and locks it,
 * write_temp_file or copy_into_temp_file fills it, and commit_temp_file flushes, renames and
 * closes it. A failed write leaves the file in place, so the caller then has to call
 * discard_temp_file. The open descriptor holds the lock throughout, which is how
 * remove_stale_temporaries spares files in use. Writing, flushing and renaming go through the
 * FileCalls table kept in the TempFile.
 */
#include "support/temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>

#include "support/files.h"
#include "support/os_error.h"

namespace tessivo {

namespace fs = std::filesystem;

namespace {

const fs::file_time_type g_process_start = fs::file_time_type::clock::now();

int open_folder(const char* path) { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

const FileCalls g_system_calls{::write, ::fsync, ::rename, ::link, open_folder};

void close_fd(TempFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

}  // namespace

const FileCalls& system_file_calls() { return g_system_calls; }

void sync_folder(const fs::path& folder, const FileCalls& calls) {
  const int fd = calls.open_folder(folder.empty() ? "." : folder.c_str());
  if (fd < 0) return;
  calls.fsync(fd);
  ::close(fd);
}

Result<TempFile> create_temp_file(const fs::path& path, mode_t mode, const FileCalls& calls) {
  // c_str() would end at an embedded NUL and so name a different, shorter path.
  if (path.native().find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return err(last_os_error());
  // Only this new file's own descriptor can hold its lock yet, so this does not wait.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const std::string reason = last_os_error();
    ::close(fd);
    ::unlink(path.c_str());
    return err(reason);
  }
  // Only the address of the table is kept, so `calls` must outlive the TempFile.
  return TempFile{fd, path, &calls};
}

Status write_temp_file(TempFile& file, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = file.calls->write(file.fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(last_os_error());
    // Zero bytes written for a non-empty request counts as an I/O error; retrying could loop
    // forever.
    if (n == 0) return err(os_error_text(EIO));
    // A write may take only part of the data: after 4096 of 10000 bytes the loop goes on with the
    // remaining 5904.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

Status copy_into_temp_file(TempFile& file, const fs::path& from) {
  Result<RegularFile> source = open_regular_file(from);
  if (!source) return std::move(source).take_error();
  return copy_into_temp_file(file, *source);
}

Status copy_into_temp_file(TempFile& file, const RegularFile& from) {
  return read_file_chunks(from, [&](std::string_view chunk) { return write_temp_file(file, chunk); });
}

Status commit_temp_file(TempFile& file, const fs::path& target) {
  // Flushed before the rename: after a power cut the name holds the whole file or the old one.
  if (file.calls->fsync(file.fd) != 0 || file.calls->rename(file.path.c_str(), target.c_str()) != 0) {
    // Read before the cleanup, whose close and unlink may overwrite errno.
    const std::string reason = last_os_error();
    discard_temp_file(file);
    return err(reason);
  }
  // Closed only after the rename, so the lock covers the file for as long as it has its temporary
  // name.
  close_fd(file);
  sync_folder(target.parent_path(), *file.calls);
  return ok_status();
}

void discard_temp_file(TempFile& file) {
  close_fd(file);
  if (!file.path.empty()) ::unlink(file.path.c_str());
}

fs::file_time_type process_start_time() { return g_process_start; }

size_t remove_stale_temporaries(const fs::path& folder, const std::function<bool(std::string_view)>& is_ours,
                                fs::file_time_type changed_before) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (!is_ours(path.filename().native())) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const auto changed = fs::last_write_time(path, entry_ec);
    // A file changed exactly at the limit is kept, as is one whose time cannot be read.
    if (entry_ec || changed >= changed_before) continue;
    // A writer that is alive holds the lock; a killed one's lock went with its process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // The lock is still held during the unlink; the close below releases it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace tessivo
