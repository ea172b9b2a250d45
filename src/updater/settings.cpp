/*
 * Fills the updater's settings from the build's values and the running system; limits and timeouts
 * keep their defaults.
 */
#include "updater/settings.h"

#include "support/build_settings.h"
#include "updater/exe_paths.h"

namespace tessivo::updater {

UpdaterSettings updater_settings() {
  const auto& build = build_settings();
  UpdaterSettings s;
  s.releases_prefix = std::string(build.releases_prefix);
  s.pubkey = std::string(build.updater_pubkey);
  s.endpoints = {std::string(build.updater_endpoint)};
  s.current_version = TESSIVO_VERSION;
  s.platform = "linux-x86_64";
  s.exe_path = running_exe_path();
  // With an error code the lookup reports failure instead of throwing, and `/tmp` takes over.
  std::error_code ec;
  s.temp_dir = std::filesystem::temp_directory_path(ec);
  if (ec) s.temp_dir = "/tmp";
  return s;
}

}  // namespace tessivo::updater
