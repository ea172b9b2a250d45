/*
 * Restarts the program after an update and clears away the files an update leaves beside the
 * executable. A restart forks: the parent exits at once, while the child polls for that exit,
 * resets its signal state, closes inherited descriptors and then executes the same path. The
 * clean-up functions derive the backup and download names from settings.exe_path and carry on when
 * a file cannot be deleted.
 */
#include "updater/commands.h"

#include <csignal>
#include <cstdio>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/files.h"
#include "support/log.h"
#include "support/os_error.h"
#include "updater/exe_paths.h"

extern char** environ;

namespace tessivo::updater {

namespace {

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void exec_after_parent_exit(pid_t parent, const char* exe, char* const argv[], char* const envp[]) {
  const timespec tick{0, 10 * 1000 * 1000};
  // getppid() changes once the parent has died. After 1000 ticks of 10 ms the child goes on even
  // if the parent is still there.
  for (int i = 0; i < 1000 && ::getppid() == parent; ++i) ::nanosleep(&tick, nullptr);  // 10 s at most
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across execve, so each is set back to its default; calls that
  // fail, as for SIGKILL, need no handling.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::close_range(3, ~0U, 0);
  ::execve(exe, argv, envp);
  ::_exit(127);
}

}  // namespace

Status launch_and_exit(const UpdaterSettings& settings, const std::string& exe_path) {
  if (!settings.exe_path) return err(fmt::format("Erro ao iniciar novo executavel: {}", settings.exe_path.error()));
  const std::filesystem::path own = settings.exe_path->lexically_normal();
  if (std::filesystem::path(exe_path).lexically_normal() != own)
    return err(fmt::format("Erro ao iniciar novo executavel: {} nao e o executavel do programa", exe_path));
  struct stat st;
  if (::stat(own.c_str(), &st) != 0 || ::access(own.c_str(), X_OK) != 0)
    return err(fmt::format("Erro ao iniciar novo executavel: {}", last_os_error()));
  if (!S_ISREG(st.st_mode)) return err(fmt::format("Erro ao iniciar novo executavel: {}", os_error_text(EACCES)));

  // Built before the fork, because allocating memory in the child of a threaded process is not
  // async-signal-safe.
  const std::string exe = own.string();
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  // _exit does not flush stdio, so output still buffered here would be lost.
  std::fflush(nullptr);
  // Read before the fork: a child asking later might already see its new parent's id and would
  // then wait the full 10 s.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return err(fmt::format("Erro ao iniciar novo executavel: {}", last_os_error()));
  if (child == 0) exec_after_parent_exit(parent, exe.c_str(), argv, environ);
  ::_exit(0);  // at once: windows, tasks and the event loop are not closed first
}

Result<Json> cleanup_old_exe(const UpdaterSettings& settings) {
  if (!settings.exe_path) return err(settings.exe_path.error());
  const auto paths = exe_paths_for(*settings.exe_path);
  std::error_code ec;
  if (exists_no_follow(paths.backup_path)) std::filesystem::remove(paths.backup_path, ec);
  if (exists_no_follow(paths.new_path)) std::filesystem::remove(paths.new_path, ec);
  return Json(nullptr);
}

Status mount_and_open_dmg(const std::string& path) {
  return err("mount_and_open_dmg disponivel apenas no macOS");
}

void remove_update_leftovers(const UpdaterSettings& settings) {
  if (!settings.exe_path) return;
  const auto paths = exe_paths_for(*settings.exe_path);
  if (exists_no_follow(paths.backup_path)) {
    std::error_code ec;
    // remove answers false with a clear ec when the file vanished after the check, hence the
    // fallback text.
    if (std::filesystem::remove(paths.backup_path, ec))
      log_out(fmt::format("[updater] Backup antigo removido: {}", paths.backup_path.string()));
    else
      log_out(fmt::format("[updater] Falha ao remover backup: {} - {}", paths.backup_path.string(),
                          ec ? os_error_text(ec) : std::string("arquivo nao encontrado")));
  }
  if (exists_no_follow(paths.new_path)) {
    std::error_code ec;
    std::filesystem::remove(paths.new_path, ec);
  }
}

}  // namespace tessivo::updater
