#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "support/os_error.h"

namespace tessivo {

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    size = other.size;
    other.fd = -1;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd >= 0) ::close(fd);
}

int RegularFile::release() {
  const int out = fd;
  fd = -1;
  return out;
}

bool is_symbolic_link(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string link_refused_text(const std::filesystem::path& path) {
  return fmt::format("'{}' é um link simbólico: o programa não segue links na sua pasta de dados", path.string());
}

Status ensure_real_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return err(last_os_error());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return err(os_error_text(ec));
    if (::lstat(folder.c_str(), &st) != 0) return err(last_os_error());
  }
  if (S_ISLNK(st.st_mode)) return err(link_refused_text(folder));
  if (!S_ISDIR(st.st_mode)) return err(fmt::format("'{}' não é uma pasta", folder.string()));
  return ok_status();
}

Result<RegularFile> open_regular_file(const std::filesystem::path& path, bool no_follow) {
  // open() would stop at the NUL and read another file.
  if (path.native().find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return err(last_os_error());
  RegularFile file(fd, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(last_os_error());
  // A folder keeps the system's own answer, as read() would give it.
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(kNotRegularFile);
  file.size = static_cast<uint64_t>(st.st_size);
  return file;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path, bool no_follow) {
  Result<RegularFile> file = open_regular_file(path, no_follow);
  if (!file) return std::move(file).take_error();
  return read_file_bytes(*file);
}

Result<std::string> read_file_bytes(const RegularFile& file) {
  std::string data;
  data.reserve(file.size);
  Status done = read_file_chunks(file, [&](std::string_view chunk) {
    data.append(chunk);
    return ok_status();
  });
  if (!done) return std::move(done).take_error();
  return data;
}

Status read_file_chunks(const RegularFile& file, const std::function<Status(std::string_view)>& sink) {
  char buffer[1 << 16];
  uint64_t left = file.size;
  while (left > 0) {
    const ssize_t n = ::read(file.fd, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, left)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(last_os_error());
    if (n == 0) return ok_status();
    left -= static_cast<uint64_t>(n);
    if (Status s = sink(std::string_view(buffer, static_cast<size_t>(n))); !s) return s;
  }
  return ok_status();
}

Status read_all_chunks(int fd, const std::function<Status(std::string_view)>& sink) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(last_os_error());
    if (n == 0) return ok_status();
    if (Status s = sink(std::string_view(buffer, static_cast<size_t>(n))); !s) return s;
  }
}

bool exists_no_follow(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tessivo
