/*
 * Swaps the executable in a fixed order: permissions, removal of the old backup, the new backup,
 * then the final rename, with each step returning its own error before the next one begins.
 */
#include "updater/swap.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/files.h"
#include "support/os_error.h"
#include "support/temp_file.h"

namespace tessivo::updater {

namespace {

// Errors that mean a hard link cannot be made here; only these lead to the rename fallback.
bool no_hard_links(int e) { return e == EPERM || e == EXDEV || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK || e == ENOSYS; }

}  // namespace

Status swap_executable(const UpdaterExePaths& paths, const FileCalls& calls) {
  const char* exe = paths.exe_path.c_str();
  const char* bak = paths.backup_path.c_str();
  const char* neu = paths.new_path.c_str();

  struct stat st;
  if (::stat(exe, &st) != 0 || ::chmod(neu, st.st_mode & 0777) != 0) {
    const std::string reason = last_os_error();
    ::unlink(neu);
    return err(fmt::format("Erro ao copiar permissoes do executavel: {}", reason));
  }
  // `link` fails when the target name exists, so an earlier backup has to go first.
  if (exists_no_follow(paths.backup_path) && ::unlink(bak) != 0) {
    const std::string reason = last_os_error();
    ::unlink(neu);
    return err(fmt::format("Erro ao remover backup anterior: {}", reason));
  }
  bool moved = false;
  if (calls.link(exe, bak) != 0) {
    if (!no_hard_links(errno) || calls.rename(exe, bak) != 0) {
      const std::string reason = last_os_error();
      ::unlink(neu);
      return err(fmt::format("Erro ao renomear executavel atual para .bak: {}", reason));
    }
    moved = true;
  }
  if (calls.rename(neu, exe) != 0) {
    const std::string reason = last_os_error();
    // Only needed after the fallback: with a hard link, `exe` still names the old file.
    if (moved) calls.rename(bak, exe);
    return err(fmt::format("Erro ao renomear .new para executavel final: {}", reason));
  }
  sync_folder(paths.exe_path.parent_path(), calls);
  return ok_status();
}

}  // namespace tessivo::updater
