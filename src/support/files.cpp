/*
 * Turns paths into owned descriptors and judges a file by its open descriptor, so replacing the
 * path afterwards changes nothing. For a path below a base, path_names splits it, walk_folders
 * opens each folder from the descriptor of the one before, and the last name is opened from there;
 * regular_from then accepts the result or closes it. Reading works on an accepted RegularFile,
 * bounded by the size taken at that moment. The lstat helpers, by contrast, describe a path only
 * at the instant of the call.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "support/os_error.h"

namespace tessivo {

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken, hence the self-assignment test:
    // without it the object would close the descriptor it keeps.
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

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd >= 0) ::close(fd);
}

namespace {

constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The names of a relative path, "." dropped; none for "..", which would climb out of the base.
std::optional<std::vector<std::string>> path_names(const std::filesystem::path& relative) {
  if (relative.is_absolute()) return std::nullopt;
  std::vector<std::string> names;
  // A trailing slash yields an empty last part, so "a/./b/" gives "a" and "b". An empty path gives
  // an empty list, which is not a refusal.
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == ".." || name.find('\0') != std::string::npos) return std::nullopt;
    names.push_back(name);
  }
  return names;
}

// Why `name` in `folder` could not be opened: a link is named as one, anything else keeps the system's text.
std::string open_failure(int folder, const std::string& name, const std::filesystem::path& shown, int code) {
  // The failed open's errno comes in as `code`, because this second look may overwrite errno.
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return link_refused_text(shown);
  return os_error_text(code);
}

// A regular file's descriptor answered as RegularFile; a folder keeps the system's answer (as read() would).
Result<RegularFile> regular_from(int fd) {
  // Ownership is taken before the checks, so each early return below closes the descriptor.
  RegularFile file(fd, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(last_os_error());
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(kNotRegularFile);
  file.size = static_cast<uint64_t>(st.st_size);
  return file;
}

// Walks `names` below `base` as folders. O_PATH: a folder one may pass through but not list still opens.
Result<OpenFolder> walk_folders(const OpenFolder& base, const std::vector<std::string>& names,
                                std::filesystem::path shown, bool create, bool listable) {
  // The walk closes each folder it leaves, so it starts from a duplicate and the caller's base
  // stays open. With no names the duplicate itself is the answer.
  OpenFolder at(::fcntl(base.fd, F_DUPFD_CLOEXEC, 0));
  if (at.fd < 0) return err(last_os_error());
  // O_PATH with O_NOFOLLOW alone would open a link itself; O_DIRECTORY makes that fail too.
  const int flags = (listable ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  for (const std::string& name : names) {
    shown /= name;
    int fd = ::openat(at.fd, name.c_str(), flags);
    // The new folder is opened with the same flags, so whatever stands there by then passes the
    // same checks.
    if (fd < 0 && errno == ENOENT && create && ::mkdirat(at.fd, name.c_str(), 0755) == 0)
      fd = ::openat(at.fd, name.c_str(), flags);
    if (fd < 0) {
      const int code = errno;
      // ENOTDIR comes back for a plain file and for a link alike; a link goes on to open_failure
      // to be named as one.
      if (code == ENOTDIR) {
        struct stat st {};
        if (::fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode))
          return err(fmt::format("'{}' não é uma pasta", shown.string()));
      }
      return err(open_failure(at.fd, name, shown, code));
    }
    // The assignment closes the parent, so the depth of a path does not add up open descriptors.
    at = OpenFolder(fd);
  }
  return at;
}

}  // namespace

Result<OpenFolder> open_folder_beneath(const OpenFolder& base, const std::filesystem::path& relative,
                                       const std::filesystem::path& shown, bool create) {
  auto names = path_names(relative);
  if (!names) return err(os_error_text(EINVAL));
  return walk_folders(base, *names, shown, create, true);
}

Result<RegularFile> open_regular_file_beneath(const OpenFolder& base, const std::filesystem::path& relative,
                                              const std::filesystem::path& shown) {
  auto names = path_names(relative);
  // A path such as "." leaves no name to open as a file.
  if (!names || names->empty()) return err(os_error_text(EINVAL));
  const std::string leaf = names->back();
  names->pop_back();
  std::filesystem::path folder_shown = shown;
  for (const auto& name : *names) folder_shown /= name;
  // The parents are opened with O_PATH, since reaching the file needs only search permission on
  // them, not read permission.
  Result<OpenFolder> folder = walk_folders(base, *names, shown, false, false);
  if (!folder) return std::move(folder).take_error();
  const int fd = ::openat(folder->fd, leaf.c_str(), kFileFlags | O_NOFOLLOW);
  if (fd < 0) return err(open_failure(folder->fd, leaf, folder_shown / leaf, errno));
  return regular_from(fd);
}

Result<RegularFile> open_regular_file_no_links(const std::filesystem::path& absolute) {
  if (!absolute.is_absolute()) return err(os_error_text(EINVAL));
  OpenFolder root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return err(last_os_error());
  // relative_path drops the root: "/a/b.txt" is walked as "a", then "b.txt", and errors show the
  // full path again.
  return open_regular_file_beneath(root, absolute.relative_path(), "/");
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
  // A dangling link is found by lstat, so it is refused below and nothing is created through it.
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return err(last_os_error());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return err(os_error_text(ec));
    // What stands there after creation is looked at again, so the link and folder tests judge the
    // current entry.
    if (::lstat(folder.c_str(), &st) != 0) return err(last_os_error());
  }
  if (S_ISLNK(st.st_mode)) return err(link_refused_text(folder));
  if (!S_ISDIR(st.st_mode)) return err(fmt::format("'{}' não é uma pasta", folder.string()));
  return ok_status();
}

Result<RegularFile> open_regular_file(const std::filesystem::path& path, bool no_follow) {
  // open() would stop at the NUL and read another file.
  if (path.native().find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  // O_NOFOLLOW concerns the last name only; links among the folders before it are still followed.
  const int fd = ::open(path.c_str(), kFileFlags | (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) return err(last_os_error());
  return regular_from(fd);
}

Result<std::string> read_file_bytes(const std::filesystem::path& path, bool no_follow) {
  Result<RegularFile> file = open_regular_file(path, no_follow);
  if (!file) return std::move(file).take_error();
  return read_file_bytes(*file);
}

Result<std::string> read_file_bytes(const RegularFile& file) {
  std::string data;
  // The size is also the reading limit, so appending never outgrows this reservation.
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
  // A file of 100,000 bytes takes at least two reads, of at most 65,536 and then 34,464 bytes. The
  // descriptor's offset moves even though `file` is const, so a second pass needs a seek first.
  uint64_t left = file.size;
  while (left > 0) {
    const ssize_t n = ::read(file.fd, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, left)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(last_os_error());
    // A file shortened since it was opened ends here as a success with fewer bytes than `size`.
    if (n == 0) return ok_status();
    left -= static_cast<uint64_t>(n);
    // The chunk points into `buffer`, which the next read overwrites: a sink that keeps the bytes
    // must copy them.
    if (Status s = sink(std::string_view(buffer, static_cast<size_t>(n))); !s) return s;
  }
  return ok_status();
}

Status read_all_chunks(int fd, const std::function<Status(std::string_view)>& sink) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read before any byte arrives is no failure; the read is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(last_os_error());
    if (n == 0) return ok_status();
    if (Status s = sink(std::string_view(buffer, static_cast<size_t>(n))); !s) return s;
  }
}

bool exists_no_follow(const std::filesystem::path& path) {
  struct stat st;
  // Any lstat failure answers false, including a folder on the way that may not be searched.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tessivo
