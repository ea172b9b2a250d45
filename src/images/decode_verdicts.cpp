/*
 * Keeps outcomes of the decode check in one map for the whole process, from a file's identity to a
 * refusal text, or none when accepted. The check walks a picture only when the map has no entry; a
 * refusal met later replaces the entry, so the next check refuses too. When the identity cannot be
 * read, nothing is stored or looked up.
 */
#include "images/decode_verdicts.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

#include "images/picture_header.h"

namespace tessivo::images {

namespace {

using Identity = std::tuple<dev_t, ino_t, off_t, int64_t, int64_t>;

// More files than any gallery holds; past it the verdicts start over.
constexpr size_t kMaxVerdicts = 50'000;

std::optional<Identity> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2,000,000,005.
  const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return Identity{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

struct Verdicts {
  std::mutex mutex;
  std::map<Identity, std::optional<std::string>> found;  // none: accepted

  void put(const Identity& file, std::optional<std::string> why) {
    std::lock_guard lock(mutex);
    if (found.size() >= kMaxVerdicts) found.clear();
    found[file] = std::move(why);
  }
  // The outer optional is empty for an unknown file, the inner one for a file known and accepted.
  std::optional<std::optional<std::string>> get(const Identity& file) {
    std::lock_guard lock(mutex);
    const auto at = found.find(file);
    if (at == found.end()) return std::nullopt;
    return at->second;
  }
};

Verdicts& verdicts() {
  static Verdicts* held = new Verdicts();
  return *held;
}

}  // namespace

Status check_decode_work_once(int fd) {
  const std::optional<Identity> file = identity_of(fd);
  if (!file) return check_decode_work(fd);
  if (auto known = verdicts().get(*file)) {
    if (*known) return err(**known);
    return ok_status();
  }
  Status checked = check_decode_work(fd);
  verdicts().put(*file, checked ? std::nullopt : std::optional(checked.error()));
  return checked;
}

void remember_decode_refusal(int fd, const std::string& why) {
  if (const std::optional<Identity> file = identity_of(fd)) verdicts().put(*file, why);
}

std::optional<std::string> remembered_decode_refusal(int fd) {
  const std::optional<Identity> file = identity_of(fd);
  if (!file) return std::nullopt;
  // An accepted file answers none, just like an unknown one.
  if (auto known = verdicts().get(*file)) return *known;
  return std::nullopt;
}

}  // namespace tessivo::images
