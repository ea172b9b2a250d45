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
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string reason = last_os_error();
      ::close(fd);
      return err(reason);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace tessivo
