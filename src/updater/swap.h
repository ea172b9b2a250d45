#pragma once
#include "support/result.h"
#include "support/temp_file.h"
#include "updater/exe_paths.h"

namespace tessivo::updater {

// Puts the verified `new_path` in place of the running executable and keeps the old one as `backup_path`.
// The new file takes the executable's permission bits first. At no moment is there no file at `exe_path`:
// the backup is a second name of the old file, and the new file replaces `exe_path` in one rename (where
// the file system has no hard links, the old file is renamed and renamed back when the final rename fails).
// Errors: "Erro ao copiar permissoes do executavel: {}", "Erro ao remover backup anterior: {}",
// "Erro ao renomear executavel atual para .bak: {}", "Erro ao renomear .new para executavel final: {}".
Status swap_executable(const UpdaterExePaths& paths, const FileCalls& calls = system_file_calls());

}  // namespace tessivo::updater
