#include "updater/swap.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/os_error.h"

namespace tessivo::updater {

namespace {

bool exists_no_follow(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Makes the renames survive a power cut: the folder's entries reach the disk.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool no_hard_links(int e) { return e == EPERM || e == EXDEV || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK || e == ENOSYS; }

}  // namespace

Status swap_executable(const UpdaterExePaths& paths) {
  const char* exe = paths.exe_path.c_str();
  const char* bak = paths.backup_path.c_str();
  const char* neu = paths.new_path.c_str();

  struct stat st;
  if (::stat(exe, &st) != 0 || ::chmod(neu, st.st_mode & 0777) != 0) {
    const std::string reason = last_os_error();
    ::unlink(neu);
    return err(fmt::format("Erro ao copiar permissoes do executavel: {}", reason));
  }
  if (exists_no_follow(paths.backup_path) && ::unlink(bak) != 0) {
    const std::string reason = last_os_error();
    ::unlink(neu);
    return err(fmt::format("Erro ao remover backup anterior: {}", reason));
  }
  bool moved = false;
  if (::link(exe, bak) != 0) {
    if (!no_hard_links(errno) || ::rename(exe, bak) != 0) {
      const std::string reason = last_os_error();
      ::unlink(neu);
      return err(fmt::format("Erro ao renomear executavel atual para .bak: {}", reason));
    }
    moved = true;
  }
  if (::rename(neu, exe) != 0) {
    const std::string reason = last_os_error();
    if (moved) ::rename(bak, exe);
    return err(fmt::format("Erro ao renomear .new para executavel final: {}", reason));
  }
  sync_folder(paths.exe_path.parent_path());
  return ok_status();
}

}  // namespace tessivo::updater
