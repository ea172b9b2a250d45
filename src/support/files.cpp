#include "support/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace tessivo {

Result<std::string> read_file_bytes(const std::filesystem::path& path, bool no_follow) {
  // open() would stop at the NUL and read another file.
  if (path.native().find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) return err(last_os_error());
  std::string data;
  Status done = read_all_chunks(fd, [&](std::string_view chunk) {
    data.append(chunk);
    return ok_status();
  });
  ::close(fd);
  if (!done) return std::move(done).take_error();
  return data;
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

}  // namespace tessivo
