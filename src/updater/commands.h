#pragma once
// The synchronous updater commands, and the leftover clean-up of the setup step.
#include <string>

#include "support/json.h"
#include "support/result.h"
#include "updater/settings.h"

namespace tessivo::updater {

// Starts the program's own executable again and ends this process with exit code 0; never returns on
// success. Only the path of the running executable (the one a swap installed) is accepted, so a page cannot
// start any other program. The new process waits until this one has gone, so it does not meet this
// instance's single-instance lock. Error: "Erro ao iniciar novo executavel: {}"; this process goes on.
Status launch_and_exit(const UpdaterSettings& settings, const std::string& exe_path);

// Deletes the backup and the download beside the executable, ignoring failures; answers null.
// Error: "Erro ao obter caminho do executavel: {}".
Result<Json> cleanup_old_exe(const UpdaterSettings& settings);

// Disk images are a macOS matter: always "mount_and_open_dmg disponivel apenas no macOS".
Status mount_and_open_dmg(const std::string& path);

// The setup step's first work: removes the leftovers of an earlier update and says so on standard output.
void remove_update_leftovers(const UpdaterSettings& settings);

}  // namespace tessivo::updater
