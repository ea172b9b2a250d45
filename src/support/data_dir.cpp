#include "support/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessivo {

namespace {

// GLib's rule for the home folder: $HOME when set, else the password database.
std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

}  // namespace

Result<std::filesystem::path> user_data_dir() {
  // Not g_get_user_data_dir(): GLib caches its first answer, and tests point the folder elsewhere per case.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] != '\0') return std::filesystem::path(xdg);
  const std::string home = home_dir();
  if (home.empty()) return err("Não foi possível determinar a pasta de dados do usuário (XDG_DATA_HOME ou HOME)");
  return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> app_data_dir() {
  auto base = user_data_dir();
  if (!base) return std::move(base).take_error();
  return *base / "tessivo";
}

Result<std::filesystem::path> database_path() {
  auto dir = app_data_dir();
  if (!dir) return std::move(dir).take_error();
  return *dir / "zorvane.db";
}

}  // namespace tessivo
