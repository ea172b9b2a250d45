#pragma once
// Where the running executable lives, and the two files an update keeps beside it.
#include <filesystem>

#include "support/result.h"

namespace tessivo::updater {

struct UpdaterExePaths {
  std::filesystem::path exe_path;     // the running executable
  std::filesystem::path backup_path;  // extension replaced by "exe.bak" (added when there is none)
  std::filesystem::path new_path;     // extension replaced by "exe.new": the download target
};

// Takes the running executable's path once; `run` calls it first. On Linux /proc/self/exe follows the file
// when it is renamed, so after a swap it would name the backup: the path must be taken before any update.
void remember_exe_path();

// The path taken by remember_exe_path (taken now when it was never called).
// Error: "Erro ao obter caminho do executavel: {}".
Result<std::filesystem::path> running_exe_path();

UpdaterExePaths exe_paths_for(const std::filesystem::path& exe);

}  // namespace tessivo::updater
