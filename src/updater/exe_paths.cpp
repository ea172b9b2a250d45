/*
 * Takes the running executable's path from /proc/self/exe once, keeps it under a mutex for the
 * rest of the process, and derives the update file names from it.
 */
#include "updater/exe_paths.h"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "support/os_error.h"

namespace tessivo::updater {

namespace {

struct Remembered {
  std::mutex mutex;
  std::optional<Result<std::filesystem::path>> path;
};

Remembered& remembered() {
  static Remembered r;
  return r;
}

Result<std::filesystem::path> read_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err(fmt::format("Erro ao obter caminho do executavel: {}", os_error_text(ec)));
  return path;
}

}  // namespace

void remember_exe_path() {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  // A failure is stored too, so later calls repeat the same error instead of trying again.
  if (!r.path) r.path = read_exe_path();
}

Result<std::filesystem::path> running_exe_path() {
  remember_exe_path();
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  return *r.path;
}

UpdaterExePaths exe_paths_for(const std::filesystem::path& exe) {
  UpdaterExePaths paths{exe, exe, exe};
  // Only the last extension goes: tool becomes tool.exe.bak, and tool.bin does too.
  paths.backup_path.replace_extension("exe.bak");
  paths.new_path.replace_extension("exe.new");
  return paths;
}

}  // namespace tessivo::updater
