#include "images/copy_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <regex>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "images/image_files.h"
#include "images/picture_header.h"
#include "support/data_dir.h"
#include "support/files.h"
#include "support/log.h"
#include "support/os_error.h"
#include "support/temp_file.h"

namespace tessivo::images {

namespace fs = std::filesystem;

namespace {

OpenFolder open_folder_no_follow(const fs::path& folder) {
  return OpenFolder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in an open folder, "." and ".." left out.
std::vector<std::string> names_in(const OpenFolder& folder) {
  std::vector<std::string> names;
  const int fd = ::fcntl(folder.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return names;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

// Our copies are one picture, PNG or JPEG as their name says, no larger than their box either way.
bool is_our_copy(int fd, std::string_view extension, uint32_t width, uint32_t height) {
  char head[8] = {0};
  if (::pread(fd, head, sizeof head, 0) != sizeof head) return false;
  const std::string_view first(head, sizeof head);
  const bool format_fits = extension == ".png" ? first == std::string_view("\x89PNG\r\n\x1a\n", 8)
                                               : first.starts_with(std::string_view("\xff\xd8\xff", 3));
  if (!format_fits) return false;
  const std::optional<PictureSize> size = read_picture_size(fd);
  return size && size->frames == 1 && size->width >= 1 && size->height >= 1 && size->width <= width &&
         size->height <= height;
}

// Removes what stands under a copy's name and failed its check; an empty folder goes too.
Status remove_entry(const OpenFolder& folder, const std::string& name, const fs::path& shown, bool is_folder) {
  if (::unlinkat(folder.fd, name.c_str(), is_folder ? AT_REMOVEDIR : 0) == 0) return ok_status();
  if (errno == ENOENT) return ok_status();
  return err(fmt::format("Erro ao refazer a cópia '{}': {}", shown.string(), last_os_error()));
}

struct Entry {
  struct timespec written;
  uint64_t bytes;
  std::string name;
};

// The copies of the folder, oldest first; temporaries and anything that is no regular file left out.
std::vector<Entry> copies_in(const OpenFolder& folder) {
  std::vector<Entry> out;
  for (std::string& name : names_in(folder)) {
    if (name.starts_with('.')) continue;
    struct stat st {};
    if (::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back(Entry{st.st_mtim, static_cast<uint64_t>(st.st_size), std::move(name)});
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return a.written.tv_sec != b.written.tv_sec ? a.written.tv_sec < b.written.tv_sec
                                                : a.written.tv_nsec < b.written.tv_nsec;
  });
  return out;
}

// What the cache holds, known after its first listing and kept as copies are added, so a new copy does not
// list the whole folder.
struct Tally {
  std::mutex mutex;
  fs::path folder;
  bool known = false;
  CacheTally held;
} g_tally;

// A name for what `fd` holds open, whatever has become of the names that led to it.
fs::path held_path(int fd) { return fs::path("/proc/self/fd") / std::to_string(fd); }

// The cache folder, walked from the data folder through no link.
Result<OpenFolder> open_cache_folder(const fs::path& folder) {
  Result<fs::path> data_dir = app_data_dir();
  if (!data_dir) return std::move(data_dir).take_error();
  const fs::path relative = folder.lexically_relative(*data_dir);
  if (relative.empty() || *relative.begin() == "..") return err(fmt::format("'{}' fora da pasta de dados", folder.string()));
  const OpenFolder data(::open(data_dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (data.fd < 0) return err(last_os_error());
  return open_folder_beneath(data, relative, *data_dir);
}

// A copy of `filename` is named "{filename}.{bytes}-{time}.{width}x{height}.{jpg|png}" (picture_copy.cpp): the
// name alone does not tell, since another picture may be called "{filename}.png".
bool is_copy_of(const std::string& name, const std::string& filename) {
  static const std::regex kRest(R"(\d+--?\d+\.\d+x\d+\.(jpg|png))");
  return name.size() > filename.size() + 1 && name.starts_with(filename) && name[filename.size()] == '.' &&
         std::regex_match(name.begin() + static_cast<std::ptrdiff_t>(filename.size() + 1), name.end(), kRest);
}

// The folder's name still leads to the folder held (a link or another folder put there since: no).
bool still_there(const OpenFolder& held, const fs::path& folder) {
  struct stat now {}, then {};
  return ::fstat(held.fd, &then) == 0 && ::lstat(folder.c_str(), &now) == 0 && then.st_dev == now.st_dev &&
         then.st_ino == now.st_ino;
}

}  // namespace

Result<std::optional<fs::path>> existing_copy(const fs::path& stem, uint32_t width, uint32_t height) {
  const OpenFolder folder = open_folder_no_follow(stem.parent_path());
  if (folder.fd < 0) return std::optional<fs::path>();
  for (const char* extension : {".jpg", ".png"}) {
    const std::string name = stem.filename().string() + extension;
    const fs::path path = stem.parent_path() / name;
    struct stat st {};
    if (::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      const int fd = ::openat(folder.fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
      const RegularFile opened(fd, 0);
      if (fd >= 0 && is_our_copy(fd, extension, width, height)) return std::optional<fs::path>(path);
    }
    // Something else took the copy's place (a link, a folder, another picture, a text): made again.
    log_err(fmt::format("[images] Cópia inválida refeita a partir do original: {}", path.string()));
    if (Status removed = remove_entry(folder, name, path, S_ISDIR(st.st_mode)); !removed)
      return std::move(removed).take_error();
  }
  return std::optional<fs::path>();
}

Result<fs::path> store_copy(const fs::path& stem, const std::function<Result<std::string>(const fs::path&)>& write,
                            CacheBounds bounds) {
  const fs::path folder = stem.parent_path();
  Result<OpenFolder> held = open_cache_folder(folder);
  if (!held) return std::move(held).take_error();
  // Everything below goes through the held folder and the temporary's own descriptor: a link put in the
  // cache's place while a picture decodes (seconds) never leads the copy out of the data folder.
  const fs::path at = held_path(held->fd);
  Result<TempFile> temp = create_temp_file(at / new_image_temporary(folder).filename());
  if (!temp) return std::move(temp).take_error();
  Result<std::string> extension = write(held_path(temp->fd));
  if (!extension) {
    discard_temp_file(*temp);
    return std::move(extension).take_error();
  }
  struct stat st {};
  const uint64_t bytes = ::fstat(temp->fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  fs::path copy = stem;
  copy += "." + *extension;
  if (Status placed = commit_temp_file(*temp, at / copy.filename()); !placed) return std::move(placed).take_error();
  if (!still_there(*held, folder)) {
    const std::string refusal = link_refused_text(folder);
    log_err(fmt::format("[images] Pasta de cópias trocada durante a cópia: {}", refusal));
    return err(refusal);
  }

  std::lock_guard lock(g_tally.mutex);
  if (!g_tally.known || g_tally.folder != folder) {
    g_tally.held = trim_copies(folder, {UINT64_MAX, UINT64_MAX});
    g_tally.folder = folder;
    g_tally.known = true;
  } else {
    g_tally.held.bytes += bytes;
    g_tally.held.copies += 1;
  }
  if (g_tally.held.bytes > bounds.bytes || g_tally.held.copies > bounds.copies) {
    g_tally.held = trim_copies(folder, {bounds.bytes / 10 * 9, bounds.copies / 10 * 9});
    log_out(fmt::format("[images] Cache de cópias reduzido a {} cópias ({} bytes): as {} mais antigas removidas",
                        g_tally.held.copies, g_tally.held.bytes, g_tally.held.removed));
  }
  return copy;
}

CacheTally trim_copies(const fs::path& folder, CacheBounds within) {
  CacheTally tally;
  const OpenFolder open = open_folder_no_follow(folder);
  if (open.fd < 0) return tally;
  const std::vector<Entry> copies = copies_in(open);
  for (const Entry& e : copies) tally.bytes += e.bytes;
  tally.copies = copies.size();
  for (const Entry& e : copies) {
    if (tally.bytes <= within.bytes && tally.copies <= within.copies) break;
    if (::unlinkat(open.fd, e.name.c_str(), 0) != 0) continue;
    tally.bytes -= e.bytes;
    tally.copies -= 1;
    tally.removed += 1;
  }
  return tally;
}

void forget_picture_copies(const std::string& filename) {
  Result<fs::path> data_dir = app_data_dir();
  if (!data_dir || filename.empty()) return;
  const OpenFolder data(::open(data_dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (data.fd < 0) return;
  // Walked through no link: what is removed is in the cache folder, never where a link would lead.
  Result<OpenFolder> folder = open_folder_beneath(data, fs::path("cache") / "pictures", *data_dir);
  if (!folder) {
    if (folder.error().find("link simbólico") != std::string::npos)
      log_err(fmt::format("[images] Cópias não removidas: {}", folder.error()));
    return;
  }
  for (const std::string& name : names_in(*folder))
    if (is_copy_of(name, filename)) ::unlinkat(folder->fd, name.c_str(), 0);
}

}  // namespace tessivo::images
